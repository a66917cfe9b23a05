// Free-format output lines: number forms, integers, texts and the blank rule.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/harness/run_process.h"
#include "textrec/textrec.h"

namespace {

using textrec::OutItem;

constexpr int kUnit = 31;

// The file content that one free-format statement writes.
std::string free_line(const std::vector<OutItem>& items) {
  harness::TempDir dir;
  std::string path = dir.file("out.txt");
  textrec::open_unit(kUnit, path);
  textrec::write_free(kUnit, items);
  textrec::close_unit(kUnit);
  return harness::read_file(path);
}

double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

struct RealCase {
  double value;
  const char* text;  // the item as written, with its two leading columns
};

TEST(FreeOutput, RealItems) {
  const double inf = std::numeric_limits<double>::infinity();
  const RealCase cases[] = {
      {1.0, "  1.00000000000000"},
      {123.456, "  123.456000000000"},
      {0.5, "  0.500000000000000"},
      {0.0, "  0.000000000000000"},
      {-1.5, " -1.50000000000000"},
      {1.0e14, "  100000000000000."},
      {2.0 / 3.0, "  0.666666666666667"},
      {0.01, "  1.000000000000000E-002"},
      {1.0e15, "  1.000000000000000E+015"},
      {1.0e-9, "  1.000000000000000E-009"},
      {1.0e-300, "  1.000000000000001E-300"},
      // The first rounding lifts it to 0.1, into the fixed form.
      {0.09999999999999999, "  0.100000000000000"},
      {999999999999990.0, "  999999999999990."},
      // The 15-digit rounding carries past the first digit: one more digit before the point.
      {9.9999999999999995, "  10.0000000000000"},
      {0.9999999999999999, "  1.00000000000000"},
      {99999999999999.99, "  100000000000000."},
      {123456789012345.6, "  123456789012346."},
      {0.1, "  0.100000000000000"},
      {-2.5e-5, " -2.500000000000000E-005"},
      {1.0e100, "  1.000000000000000E+100"},
      // Negative zero prints as zero; subnormals as zero with their sign.
      {-0.0, "  0.000000000000000"},
      {from_bits(0x0000000000000001ull), "  0.000000000000000"},
      {from_bits(0x8000000000000001ull), " -0.000000000000000"},
      {inf, "  INF"},
      {-inf, " -INF"},
      {from_bits(0x7FF8000000000000ull), "  NaN"},
      {from_bits(0xFFF8000000000000ull), " -NaN"},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(free_line({c.value}), std::string(" ") + c.text + "\n") << std::hexfloat << c.value;
  }
}

TEST(FreeOutput, ValueWhoseFixedRoundingReachesTenToTheFifteenUsesExponentForm) {
  // 999999999999999.75: 15 significant digits would need a 16th digit before the point.
  EXPECT_EQ(free_line({999999999999999.75}), "   9.999999999999998E+014\n");
}

TEST(FreeOutput, IntegerItems) {
  EXPECT_EQ(free_line({std::int32_t{1}}), "   1\n");
  EXPECT_EQ(free_line({std::int32_t{0}}), "   0\n");
  EXPECT_EQ(free_line({std::int32_t{-5}}), "  -5\n");
  EXPECT_EQ(free_line({std::int32_t{2147483647}}), "   2147483647\n");
  EXPECT_EQ(free_line({std::int32_t{-2147483647 - 1}}), "  -2147483648\n");
}

TEST(FreeOutput, WholeLines) {
  EXPECT_EQ(free_line({1.0}), "   1.00000000000000\n");
  EXPECT_EQ(free_line({" At end of phase ", std::int32_t{1}, ":"}), "  At end of phase   1 :\n");
  EXPECT_EQ(free_line({"Phase", std::int32_t{1}}), " Phase  1\n");
  EXPECT_EQ(free_line({" "}), "  \n");
  // A text keeps its trailing blanks; texts follow each other with no separator.
  EXPECT_EQ(free_line({"Run ", "ab      ", " ("}), " Run ab       (\n");
  EXPECT_EQ(free_line({std::int32_t{3}, "x", 2.5, "a", "b", -1.0}),
            "   3 x  2.50000000000000 ab -1.00000000000000\n");
  EXPECT_EQ(free_line({}), " \n");
}

TEST(FreeOutput, LongLineIsNeverWrapped) {
  std::vector<OutItem> items(200, OutItem(1.0 / 3.0));
  std::string line = free_line(items);
  ASSERT_EQ(line.size(), 1 + 200 * 19 + 1u);
  EXPECT_EQ(line.find('\n'), line.size() - 1);
}

}  // namespace
