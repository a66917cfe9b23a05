// The factorisation and the error weights must agree to the last bit: they need the linked
// BLAS to keep the reference semantics and our own code to round every product on its own.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "integrator/blas.h"
#include "integrator/ls0001.h"

namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// a*x = 1 + 2^-29 + 2^-60 rounds to 1 + 2^-29; adding y = 2^-53 is then an exact tie that
// rounds to even (down). One rounding of a*x + y would see the 2^-60 and round up.
constexpr double kA = 0x1.00000004p+0;  // 1 + 2^-30
constexpr double kX = 0x1.00000004p+0;
constexpr double kY = 0x1p-53;
constexpr double kSeparate = 0x1.00000008p+0;      // 1 + 2^-29
constexpr double kFused = 0x1.0000000800001p+0;    // 1 + 2^-29 + 2^-52

TEST(LinkedBlas, DaxpyRoundsProductAndSumSeparately) {
  volatile double product = kA * kX;
  volatile double expected = product + kY;
  ASSERT_EQ(bits(expected), bits(kSeparate));
  ASSERT_NE(bits(expected), bits(kFused));
  // Lengths 1 to 9 cover both the unrolled loop and the remainder loop of an implementation.
  for (int n = 1; n <= 9; ++n) {
    const std::vector<double> x(n, kX);
    std::vector<double> y(n, kY);
    const int one = 1;
    daxpy_(&n, &kA, x.data(), &one, y.data(), &one);
    for (int i = 0; i < n; ++i) EXPECT_EQ(bits(y[i]), bits(expected)) << "n " << n << " i " << i;
  }
}

TEST(LinkedBlas, DaxpyLeavesYAloneForZeroScaleOrLength) {
  const double inf = std::numeric_limits<double>::infinity();
  const double x[2] = {inf, 1.0};
  double y[2] = {3.0, 4.0};
  const int one = 1, two = 2, zero = 0;
  const double a0 = 0.0, a1 = 1.0;
  daxpy_(&two, &a0, x, &one, y, &one);  // 0*inf would be a NaN
  daxpy_(&zero, &a1, x, &one, y, &one);
  EXPECT_EQ(y[0], 3.0);
  EXPECT_EQ(y[1], 4.0);
}

TEST(LinkedBlas, IdamaxReturnsTheFirstLargestMagnitude) {
  struct Case {
    std::vector<double> x;
    int expected;
  };
  const Case cases[] = {
      {{}, 0},
      {{-5.0}, 1},
      {{1.0, -3.0, 3.0, 2.0}, 2},               // tie of signs: the first one
      {{3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0}, 1}, // all equal
      {{-2.0, 1.0, 2.0, 0x1.0000000000001p+1}, 4},  // a later one just one ulp larger wins
      {{0.0, -0.0, 0.0}, 1},
  };
  const int one = 1;
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.x.size());
    EXPECT_EQ(idamax_(&n, c.x.data(), &one), c.expected) << "n " << n;
  }
}

// abs(y)*rtol rounds down to a value whose sum with atol is an exact tie; a fused multiply-add
// in our own compiled code would see the discarded low bits and round the other way.
TEST(OwnCode, ErrorWeightRoundsProductAndSumSeparately) {
  const double y = -kX;
  const double rtol = kA * 0x1p-30;
  const double atol = kY * 0x1p-30;
  volatile double product = kX * rtol;
  volatile double expected = product + atol;
  ASSERT_EQ(bits(expected), bits(kSeparate * 0x1p-30));
  ASSERT_NE(bits(expected), bits(kFused * 0x1p-30));
  double ewt = 0.0;
  ewset(1, 1, &rtol, &atol, &y, &ewt);
  EXPECT_EQ(bits(ewt), bits(expected));
}

}  // namespace
