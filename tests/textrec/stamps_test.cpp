// Date and time stamps: their layout from a given local time, and the live clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/harness/run_process.h"
#include "textrec/stamps.h"
#include "textrec/textrec.h"

namespace {

// Builds a broken-down time from calendar values: tm_year counts from 1900 and tm_mon from 0, so
// 2026-03-05 becomes tm_year 126, tm_mon 2, tm_mday 5; every other field stays zero.
std::tm make_tm(int year, int mon, int mday, int hour = 0, int min = 0, int sec = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = mday;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  return t;
}

// The date stamp fills exactly nine bytes ("05-Mar-26") with no room for a terminator, so the
// string is built from the length, not from a null byte.
std::string date_of(const std::tm& t) {
  char out[9];
  textrec::format_date_stamp(t, out);
  return std::string(out, 9);
}

std::string time_of(const std::tm& t) {
  char out[8];
  textrec::format_time_stamp(t, out);
  return std::string(out, 8);
}

// Years 1900 through 2099 show their last two digits (1900 and 2000 both give "00"); 2100 and
// later show "**" instead.
TEST(Stamps, DateLayoutAndYearRule) {
  const struct {
    int y, m, d;
    const char* text;
  } cases[] = {
      {2026, 3, 5, "05-Mar-26"},  {2026, 12, 15, "15-Dec-26"}, {1999, 12, 31, "31-Dec-99"},
      {1900, 1, 1, "01-Jan-00"},  {1975, 2, 28, "28-Feb-75"},  {2000, 1, 1, "01-Jan-00"},
      {2009, 4, 9, "09-Apr-09"},  {2099, 7, 4, "04-Jul-99"},   {2100, 7, 4, "04-Jul-**"},
      {2150, 5, 31, "31-May-**"}, {2026, 6, 1, "01-Jun-26"},   {2026, 8, 20, "20-Aug-26"},
      {2026, 9, 1, "01-Sep-26"},  {2026, 10, 1, "01-Oct-26"},  {2026, 11, 1, "01-Nov-26"},
  };
  for (const auto& c : cases) EXPECT_EQ(date_of(make_tm(c.y, c.m, c.d)), c.text) << c.y;
}

TEST(Stamps, TimeLayout) {
  EXPECT_EQ(time_of(make_tm(2026, 1, 1, 9, 7, 3)), "09:07:03");
  EXPECT_EQ(time_of(make_tm(2026, 1, 1, 0, 0, 0)), "00:00:00");
  EXPECT_EQ(time_of(make_tm(2026, 1, 1, 23, 59, 59)), "23:59:59");
  EXPECT_EQ(time_of(make_tm(2026, 1, 1, 3, 56, 4)), "03:56:04");
}

TEST(Stamps, LiveStampsFollowTheLocalClock) {
  // In a child with a local time fourteen hours ahead of universal time.
  auto r = harness::run_child([] {
    // A POSIX zone of "XYZ-14" puts local time fourteen hours ahead of universal time; setting it
    // in the child leaves the test process's zone untouched.
    setenv("TZ", "XYZ-14", 1);
    tzset();
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::time_t before = std::time(nullptr);
      char d[9], t[8];
      textrec::date_stamp(d);
      textrec::time_stamp(t);
      // The expected stamps come from the second read into before, so a tick between the reads
      // would make the two lines differ.
      if (std::time(nullptr) != before) continue;  // the second changed: try again
      // Adding the offset by hand and breaking the time down as universal time gives the expected
      // local time without any zone database.
      std::time_t local = before + 14 * 3600;
      std::tm u{};
      gmtime_r(&local, &u);
      char ed[9], et[8];
      textrec::format_date_stamp(u, ed);
      textrec::format_time_stamp(u, et);
      textrec::write_free(6, {std::string_view(d, 9), " ", std::string_view(t, 8)});
      textrec::write_free(6, {std::string_view(ed, 9), " ", std::string_view(et, 8)});
      return;
    }
  });
  ASSERT_EQ(r.status, 0);
  auto nl = r.out.find('\n');
  ASSERT_NE(nl, std::string::npos);
  // The live line must match the hand-computed one exactly, and its masked form must have the
  // stamp layout after a leading blank.
  EXPECT_EQ(r.out.substr(0, nl + 1), r.out.substr(nl + 1));
  EXPECT_EQ(harness::mask_stamps(r.out.substr(0, nl + 1)), " DD-MMM-YY HH:MM:SS\n");
}

}  // namespace
