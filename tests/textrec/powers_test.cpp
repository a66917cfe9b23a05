// Powers: the special cases in their order and the exact products of repeated squaring.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "textrec/textrec.h"

namespace {

using textrec::powdd;
using textrec::powdi;

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint64_t kPositiveQuietNaN = 0x7FF8000000000000ull;

// The squaring order, spelled out: lowest bit first, the highest bit is the final c*s.
double squaring_reference(double x, std::uint32_t m) {
  double c = 1.0, s = x;
  for (; m > 1; m >>= 1) {
    if (m & 1u) c = c * s;
    s = s * s;
  }
  return c * s;
}

TEST(Powdi, ProductsFollowSquaringOrder) {
  // 1.1 is not exact, so a different grouping would show in the last bits.
  const double x = 1.1;
  const double x2 = x * x;
  EXPECT_EQ(bits(powdi(x, 5)), bits(x * (x2 * x2)));
  EXPECT_NE(bits(powdi(x, 5)), bits(x * x * x * x * x));  // sequential product differs here
  EXPECT_EQ(bits(powdi(x, 1)), bits(x));
  EXPECT_EQ(bits(powdi(x, -1)), bits(1.0 / x));
  EXPECT_EQ(bits(powdi(x, -5)), bits(1.0 / (x * (x2 * x2))));
  for (std::int32_t n : {2, 3, 6, 7, 13, 31, 100, 255, 256, 1000}) {
    EXPECT_EQ(bits(powdi(x, n)), bits(squaring_reference(x, static_cast<std::uint32_t>(n)))) << n;
    EXPECT_EQ(bits(powdi(x, -n)), bits(1.0 / squaring_reference(x, static_cast<std::uint32_t>(n))))
        << n;
  }
}

TEST(Powdi, EdgeExponentsAndBases) {
  EXPECT_EQ(bits(powdi(0.0, 0)), bits(1.0));
  EXPECT_EQ(bits(powdi(kNaN, 0)), bits(1.0));
  EXPECT_EQ(bits(powdi(0.0, -1)), bits(kInf));
  EXPECT_EQ(bits(powdi(-2.0, 3)), bits(-8.0));
  EXPECT_EQ(bits(powdi(2.0, -1022)), bits(std::ldexp(1.0, -1022)));
  EXPECT_EQ(bits(powdi(2.0, 1024)), bits(kInf));
  // The most negative exponent has a magnitude too: 1 / 1^(2^31).
  EXPECT_EQ(bits(powdi(1.0, INT32_MIN)), bits(1.0));
  EXPECT_EQ(bits(powdi(2.0, INT32_MIN)), bits(0.0));
  // Powers of ten up to 10^22 are exact.
  EXPECT_EQ(bits(powdi(10.0, 22)), bits(1.0e22));
}

TEST(Powdd, SpecialCasesInOrder) {
  const struct {
    double x, y;
    std::uint64_t want;
  } cases[] = {
      {kNaN, 0.0, bits(1.0)},  // y = 0 first, whatever x is
      {0.0, -0.0, bits(1.0)},
      {1.0, kNaN, bits(1.0)},  // then x = 1, whatever y is
      {1.0, kInf, bits(1.0)},
      {2.0, 3.0, bits(8.0)},  // whole exponents by squaring
      {-8.0, 1.0 / 3.0, kPositiveQuietNaN},
      {-2.0, 0.5, kPositiveQuietNaN},
      {-2.0, kInf, kPositiveQuietNaN},
      {-2.0, 3.0, bits(-8.0)},           // negative base with whole exponent is fine
      {-2.0, 1073741824.0, bits(kInf)},  // 2^30 still goes through squaring
      {0.0, -1.0, bits(kInf)},           // 0^-1 by squaring: 1/0
      {0.0, -0.5, bits(kInf)},
      {0.0, 0.5, bits(0.0)},
      {-0.0, 0.5, bits(0.0)},
      {4.0, 0.5, bits(2.0)},
      {2.0, 1100.5, bits(kInf)},
      {0.5, 1100.5, bits(0.0)},
      {2.0, 1023.95, bits(kInf)},  // general case saturates above 2^1023.9
      {2.0, -1021.95, bits(0.0)},  // and flushes below 2^-1021.9
      {kNaN, 0.5, bits(std::pow(kNaN, 0.5))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bits(powdd(c.x, c.y)), c.want) << c.x << " ** " << c.y;
  }
}

TEST(Powdd, WholeExponentsGoThroughPowdi) {
  const double x = 1.1;
  EXPECT_EQ(bits(powdd(x, 1.0)), bits(x));  // unrounded: 1.0 * x
  for (double y : {2.0, 5.0, -5.0, 17.0, 2097151.0, -2097151.0, 2097152.0, 1073741824.0}) {
    EXPECT_EQ(bits(powdd(x, y)), bits(powdi(x, static_cast<std::int32_t>(y)))) << y;
  }
  // 2^21 + 1 is whole but neither below 2^21 nor a power of two: general case.
  const double y = 2097153.0;
  EXPECT_EQ(bits(powdd(1.0000001, y)), bits(std::pow(1.0000001, y)));
  EXPECT_EQ(bits(powdd(-1.0000001, y)), kPositiveQuietNaN);
}

TEST(Powdd, GeneralCaseInRange) {
  EXPECT_EQ(bits(powdd(2.0, 0.5)), bits(std::pow(2.0, 0.5)));
  EXPECT_EQ(bits(powdd(2.0, 1023.5)), bits(std::pow(2.0, 1023.5)));
  EXPECT_EQ(bits(powdd(2.0, -1021.5)), bits(std::pow(2.0, -1021.5)));
  EXPECT_EQ(bits(powdd(kInf, 0.5)), bits(kInf));
  EXPECT_EQ(bits(powdd(kInf, -0.5)), bits(0.0));
}

}  // namespace
