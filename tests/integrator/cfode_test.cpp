/*
 * Checks cfode's coefficient tables bit for bit: method 2 fills the BDF columns for orders 1 to 5,
 * method 1 the Adams columns for orders 1 to 12, each column q holding q+1 entries of the 13-row
 * table and three of the 3-row test table. Each Tables starts filled with a sentinel, so a test
 * can see which entries a call wrote. Calls made in sequence on one pair of tables show that
 * changing method overwrites only what the new method writes, and method 0 must give the same
 * tables as method 1.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "integrator/ls0001.h"

namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

constexpr double kSentinel = -0x1.5p+7;  // a value no coefficient takes

// Column-major storage with 1-based helpers: el(i, q) reads element (i-1) + 13(q-1), so el(2, 3)
// is element 27, and ts(k, q) reads (k-1) + 3(q-1).
struct Tables {
  double elco[13 * 12];
  double tesco[3 * 12];
  Tables() {
    for (double& x : elco) x = kSentinel;
    for (double& x : tesco) x = kSentinel;
  }
  double el(int i, int q) const { return elco[(i - 1) + 13 * (q - 1)]; }
  double ts(int k, int q) const { return tesco[(k - 1) + 3 * (q - 1)]; }
};

struct Column {
  int q;
  std::vector<double> el;  // rows 1..q+1
  std::vector<double> ts;  // rows 1..3
};

void expect_column(const Tables& t, const Column& c, const char* method) {
  for (int i = 1; i <= static_cast<int>(c.el.size()); ++i) {
    // Comparing bits rather than values makes a one-ulp difference, or -0.0 against 0.0, fail; the
    // message shows the actual value as a hex float.
    EXPECT_EQ(bits(t.el(i, c.q)), bits(c.el[i - 1]))
        << method << " COEF_TABLE(" << i << ", " << c.q << ") = " << std::hexfloat << t.el(i, c.q);
  }
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(bits(t.ts(k, c.q)), bits(c.ts[k - 1]))
        << method << " TEST_TABLE(" << k << ", " << c.q << ") = " << std::hexfloat << t.ts(k, c.q);
  }
}

TEST(Cfode, BdfColumnsBitForBit) {
  Tables t;
  cfode(2, t.elco, t.tesco);
  const Column cols[] = {
      {1, {1.0, 1.0}, {1.0, 2.0, 3.0}},
      {2, {0x1.5555555555555p-1, 1.0, 0x1.5555555555555p-2}, {1.0, 4.5, 6.0}},
      {3,
       {0x1.1745d1745d174p-1, 1.0, 0x1.1745d1745d174p-1, 0x1.745d1745d1746p-4},
       {0.5, 0x1.d555555555556p+2, 0x1.2555555555556p+3}},
      {4,
       {0x1.eb851eb851eb8p-2, 1.0, 0x1.6666666666666p-1, 0x1.999999999999ap-3,
        0x1.47ae147ae147bp-6},
       {0x1.5555555555555p-3, 0x1.4d55555555556p+3, 12.5}},
      {5,
       {0x1.c077975b8fe22p-2, 1.0, 0x1.a4701de5d6e40p-1, 0x1.3daa0b3630958p-2, 0x1.c077975b8fe22p-5,
        0x1.de5d6e3f8868ap-9},
       {0x1.5555555555555p-5, 0x1.b666666666666p+3, 0x1.ff77777777777p+3}},
  };
  for (const Column& c : cols) expect_column(t, c, "BDF");
}

TEST(Cfode, AdamsColumnsBitForBit) {
  Tables t;
  cfode(1, t.elco, t.tesco);
  const Column cols[] = {
      {1, {1.0, 1.0}, {0.0, 2.0, 0x1.7ffffffffffffp+3}},
      {2, {0.5, 1.0, 0.5}, {1.0, 0x1.7ffffffffffffp+3, 24.0}},
      {3,
       {0x1.aaaaaaaaaaaaap-2, 1.0, 0.75, 0x1.5555555555555p-3},
       {0x1.fffffffffffffp+0, 24.0, 0x1.2f286bca1af27p+5}},
  };
  for (const Column& c : cols) expect_column(t, c, "Adams");
  EXPECT_EQ(bits(t.el(1, 12)), bits(0x1.18d910d36c075p-2));
  // Only the corner entries of the order-12 Adams column are pinned; the loop below checks that
  // entry 2 is 1 in every Adams column.
  EXPECT_EQ(bits(t.el(13, 12)), bits(0x1.1eed8eff8d898p-29)) << std::hexfloat << t.el(13, 12);
  EXPECT_EQ(bits(t.ts(1, 12)), bits(0x1.7a64bf6eb8cabp-22));
  EXPECT_EQ(bits(t.ts(2, 12)), bits(0x1.7deb9f89a7f33p+7));
  EXPECT_EQ(bits(t.ts(3, 12)), bits(0.0));
  for (int q = 1; q <= 12; ++q) EXPECT_EQ(t.el(2, q), 1.0) << "q " << q;
}

TEST(Cfode, EachMethodWritesOnlyItsOwnEntries) {
  Tables bdf;
  cfode(2, bdf.elco, bdf.tesco);
  for (int q = 1; q <= 12; ++q) {
    // BDF writes rows 1 to q+1 only up to order 5; from order 6 on, last_row 0 makes every row,
    // and every test entry, have to keep the sentinel.
    const int last_row = q <= 5 ? q + 1 : 0;
    for (int i = last_row + 1; i <= 13; ++i)
      EXPECT_EQ(bdf.el(i, q), kSentinel) << "BDF (" << i << ", " << q << ")";
    for (int k = 1; k <= 3 && q > 5; ++k)
      EXPECT_EQ(bdf.ts(k, q), kSentinel) << "BDF test (" << k << ", " << q << ")";
  }

  Tables adams;
  cfode(1, adams.elco, adams.tesco);
  for (int q = 1; q <= 12; ++q) {
    for (int i = q + 2; i <= 13; ++i)
      EXPECT_EQ(adams.el(i, q), kSentinel) << "Adams (" << i << ", " << q << ")";
    // All three test entries must be written for each of the twelve orders, even where the value
    // is 0, as ts(3, 12) is.
    for (int k = 1; k <= 3; ++k)
      EXPECT_NE(adams.ts(k, q), kSentinel) << "Adams test (" << k << ", " << q << ")";
  }
}

TEST(Cfode, ChangingMethodOverwritesOnlyWhatTheNewMethodWrites) {
  Tables adams, bdf;
  cfode(1, adams.elco, adams.tesco);
  cfode(2, bdf.elco, bdf.tesco);

  Tables t;
  cfode(1, t.elco, t.tesco);
  cfode(2, t.elco, t.tesco);  // BDF after Adams: columns 6..12 keep the Adams values
  for (int q = 1; q <= 12; ++q) {
    // After BDF over Adams, orders 1 to 5 must match the fresh BDF tables and orders 6 to 12 the
    // fresh Adams tables, entry for entry.
    const Tables& owner = q <= 5 ? bdf : adams;
    for (int i = 1; i <= q + 1; ++i)
      EXPECT_EQ(bits(t.el(i, q)), bits(owner.el(i, q))) << i << ", " << q;
    for (int k = 1; k <= 3; ++k)
      EXPECT_EQ(bits(t.ts(k, q)), bits(owner.ts(k, q))) << k << ", " << q;
  }

  cfode(1, t.elco, t.tesco);  // Adams after BDF overwrites everything BDF wrote
  // memcmp over the whole tables also covers the rows past q+1, which hold the sentinel in both
  // since neither method writes them.
  EXPECT_EQ(std::memcmp(t.elco, adams.elco, sizeof t.elco), 0);
  EXPECT_EQ(std::memcmp(t.tesco, adams.tesco, sizeof t.tesco), 0);
}

TEST(Cfode, AnyMethodOtherThanTwoIsAdams) {
  Tables adams, other;
  cfode(1, adams.elco, adams.tesco);
  // Method 0 stands here for any value other than 2; its tables must equal method 1's byte for
  // byte.
  cfode(0, other.elco, other.tesco);
  EXPECT_EQ(std::memcmp(other.elco, adams.elco, sizeof other.elco), 0);
  EXPECT_EQ(std::memcmp(other.tesco, adams.tesco, sizeof other.tesco), 0);
}

}  // namespace
