// The digit generator: exact 17-digit truncated expansion after one rounded scaling,
// then rounding half away from zero on those digits.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>

#include "textrec/textrec.h"

namespace {

using textrec::DigitBuf;
using textrec::DigitMode;
using textrec::gen_digits;

constexpr DigitMode Sig = DigitMode::Significant;
constexpr DigitMode Dec = DigitMode::Decimals;

double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

struct DigitCase {
  const char* name;
  double value;
  int count;
  DigitMode mode;
  const char* digits;  // all twenty
  int q;
};

// A failing case shows its input as decimal value, hex float and bits. The text also labels the
// case in the test list, so it stays on one line without quotes.
void PrintTo(const DigitCase& c, std::ostream* os) {
  std::ostringstream t;
  t << std::setprecision(17) << c.value << " = " << std::hexfloat << c.value << std::defaultfloat
    << " (bits " << std::hex << std::setw(16) << std::setfill('0')
    << std::bit_cast<std::uint64_t>(c.value) << std::dec << "), " << c.count
    << (c.mode == Sig ? " significant" : " decimals") << ", want " << c.digits << " q " << c.q;
  *os << t.str();
}

class DigitGeneratorTable : public ::testing::TestWithParam<DigitCase> {};

TEST_P(DigitGeneratorTable, DigitsAndExponent) {
  const DigitCase& c = GetParam();
  DigitBuf b;
  gen_digits(c.value, c.count, c.mode, b);
  EXPECT_EQ(b.special, DigitBuf::Number);
  EXPECT_EQ(std::string(b.digit, 20), c.digits);
  EXPECT_EQ(b.q, c.q);
}

// Expected digits worked out from the exact binary values and the scaling products.
INSTANTIATE_TEST_SUITE_P(
    Cases, DigitGeneratorTable,
    ::testing::Values(
        // Scaling by 10^300 is inexact: the 16th digit shows it.
        DigitCase{"tiny_1e_300", 0x1.56e1fc2f8f359p-997, 16, Sig, "10000000000000010000", -299},
        // Inexact scaling of the other sign: 1e300 / 10^299 falls short.
        DigitCase{"huge_1e300", 0x1.7e43c8800759cp+996, 16, Sig, "99999999999999950000", 300},
        // 0.35*10 rounds to exactly 3.5, so the tie rounds up although 0.35 is below it.
        DigitCase{"scaled_tie_0_35", 0x1.6666666666666p-2, 1, Dec, "40000000000000000000", 0},
        // No scaling: 2.674999... keeps its truncated tail, digit 4 is below 5.
        DigitCase{"unscaled_2_675", 0x1.5666666666666p+1, 2, Dec, "26749999999999998000", 1},
        // Rounding at digit 17 carries through the nines; digit 17 itself prints 0.
        DigitCase{"digit17_carry", 0x1.5666666666666p+1, 16, Sig, "26750000000000000000", 1},
        DigitCase{"tie_1_25", 0x1.4p+0, 2, Sig, "13000000000000000000", 1},
        DigitCase{"tie_0_125_decimals", 0x1.0p-3, 2, Dec, "13000000000000000000", 0},
        // Carry past the first digit raises q; later digits keep their expansion.
        DigitCase{"carry_past_first", 0x1.3fffffca501adp+3, 5, Sig, "10000099000000006000", 2},
        DigitCase{"carry_to_q0", 0x1.9999999999999p-4, 16, Dec, "10000000000000000000", 0},
        DigitCase{"carry_j1", 0x1.3333333333333p-1, 0, Dec, "10000000000000000000", 1},
        // Never more than 16 significant digits.
        DigitCase{"third_20_decimals", 0x1.5555555555555p-2, 20, Dec, "33333333333333330000", 0},
        DigitCase{"max_double", 0x1.fffffffffffffp+1023, 16, Sig, "17976931348623150000", 309},
        DigitCase{"min_normal", 0x1.0p-1022, 16, Sig, "22250738585072030000", -307},
        // Decimals mode with n <= 0 rounds nothing.
        DigitCase{"decimals_out_of_reach", 0x1.4f8b588e368f1p-17, 2, Dec, "10000000000000000000",
                  -4},
        DigitCase{"digit_below_5", -2.5, 0, Sig, "25000000000000000000", 1},
        // The free-format writer's calls (16 decimals, then 15 significant).
        DigitCase{"ff_one", 1.0, 14, Dec, "10000000000000000000", 1},
        DigitCase{"ff_123_456", 0x1.edd2f1a9fbe77p+6, 12, Dec, "12345600000000001000", 3},
        DigitCase{"ff_half", 0.5, 15, Dec, "50000000000000000000", 0},
        DigitCase{"ff_two_thirds", 0x1.5555555555555p-1, 15, Dec, "66666666666666700000", 0},
        DigitCase{"ff_0_01", 0x1.47ae147ae147bp-7, 16, Dec, "10000000000000000000", -1},
        DigitCase{"ff_1e15", 1.0e15, 16, Dec, "10000000000000000000", 16},
        DigitCase{"ff_1e14", 1.0e14, 16, Dec, "10000000000000000000", 15},
        DigitCase{"ff_999999999999990", 999999999999990.0, 0, Dec, "99999999999999005000", 15},
        DigitCase{"ff_1e_9", 0x1.12e0be826d695p-30, 16, Sig, "10000000000000000000", -8}),
    [](const ::testing::TestParamInfo<DigitCase>& i) { return std::string(i.param.name); });

TEST(DigitGenerator, ZeroAndSubnormalsAreTwentyZeros) {
  for (std::uint64_t b :
       {0x0ull, 0x8000000000000000ull, 0x1ull, 0x000FFFFFFFFFFFFFull, 0x800FFFFFFFFFFFFFull}) {
    DigitBuf d;
    d.q = 99;
    gen_digits(from_bits(b), 5, Sig, d);
    EXPECT_EQ(d.special, DigitBuf::Number) << std::hex << b;
    EXPECT_EQ(std::string(d.digit, 20), std::string(20, '0')) << std::hex << b;
    EXPECT_EQ(d.q, 0) << std::hex << b;
  }
}

TEST(DigitGenerator, SpecialsFromExponentField) {
  const struct {
    std::uint64_t bits;
    DigitBuf::Special want;
  } cases[] = {
      {0x7FF0000000000000ull, DigitBuf::Inf}, {0xFFF0000000000000ull, DigitBuf::Inf},
      {0x7FF8000000000000ull, DigitBuf::NaN}, {0xFFF8000000000000ull, DigitBuf::NaN},
      {0x7FF0000000000001ull, DigitBuf::NaN},  // signalling
  };
  for (const auto& c : cases) {
    DigitBuf d;
    gen_digits(from_bits(c.bits), 5, Sig, d);
    EXPECT_EQ(d.special, c.want) << std::hex << c.bits;
  }
}

TEST(DigitGenerator, EstimateOneTooHighStillGivesLeadingNonzero) {
  // 2^-877 = 9.924161...e-265: the exponent estimate overshoots and x falls below 1.
  DigitBuf d;
  gen_digits(0x1.0p-877, 5, Sig, d);
  EXPECT_EQ(std::string(d.digit, 5), "99242");
  EXPECT_EQ(d.q, -264);
}

TEST(DigitGenerator, EveryBinadeStartsWithNonzeroDigit) {
  // After scaling the first digit is never 0, across the whole exponent range,
  // the binades where the estimate overshoots included.
  for (int e = -1022; e <= 1023; ++e) {
    for (double m : {1.0, 1.5, 1.9999999999999998}) {
      const double v = std::ldexp(m, e);
      DigitBuf d;
      gen_digits(v, 16, Sig, d);
      ASSERT_NE(d.digit[0], '0') << v;
      for (int i = 0; i < 20; ++i) ASSERT_TRUE(d.digit[i] >= '0' && d.digit[i] <= '9') << v;
    }
  }
}

}  // namespace
