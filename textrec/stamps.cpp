// Date stamp "dd-Mon-yy" and time stamp "hh:mm:ss" from the local clock.
#include "textrec/stamps.h"

#include <cstdint>
#include <ctime>
#include <string_view>

#include "textrec/layout.h"
#include "textrec/textrec.h"

namespace textrec {

namespace {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kDateLayout = "(I2.2,1h-,A3,1h-,I2.2)";
constexpr std::string_view kTimeLayout = "(I2.2,1h:,I2.2,1h:,I2.2)";

// Renders one layout line into a fixed-length text, blank-filled or cut to its length.
struct StampTarget {
  char* out;
  int len;
};

void to_stamp(void* ctx, const char* data, std::size_t len) {
  auto* t = static_cast<StampTarget*>(ctx);
  assign_text(t->out, t->len, data, static_cast<int>(len));
}

std::tm local_now() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

}  // namespace

void format_date_stamp(const std::tm& t, char (&out)[9]) {
  // Years of the 1900s count from 1900, later years from 2000 (two digits up to 2099).
  const std::int32_t year = t.tm_year + 1900;
  const std::int32_t yy = year < 2000 ? year - 1900 : year - 2000;
  const char* month = (t.tm_mon >= 0 && t.tm_mon < 12) ? kMonths[t.tm_mon] : "???";
  const OutItem items[] = {std::int32_t{t.tm_mday}, std::string_view(month, 3), yy};
  StampTarget target{out, 9};
  render_layout(kDateLayout, items, to_stamp, &target);
}

void format_time_stamp(const std::tm& t, char (&out)[8]) {
  const OutItem items[] = {std::int32_t{t.tm_hour}, std::int32_t{t.tm_min}, std::int32_t{t.tm_sec}};
  StampTarget target{out, 8};
  render_layout(kTimeLayout, items, to_stamp, &target);
}

void date_stamp(char (&out)[9]) { format_date_stamp(local_now(), out); }

void time_stamp(char (&out)[8]) { format_time_stamp(local_now(), out); }

}  // namespace textrec
