// The factorisation must agree to the last bit on every machine: the vector operations keep the
// first of equal maxima, and every product is rounded on its own before it is added.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "integrator/blas.h"
#include "tests/integrator/rounding_tie.h"

namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

using rounding_tie::kA;
using rounding_tie::kFused;
using rounding_tie::kSeparate;
using rounding_tie::kX;
using rounding_tie::kY;

TEST(VectorOps, DaxpyRoundsProductAndSumSeparately) {
  volatile double product = kA * kX;
  volatile double expected = product + kY;
  ASSERT_EQ(bits(expected), bits(kSeparate));
  ASSERT_NE(bits(expected), bits(kFused));
  // Lengths 1 to 9: a short call and the tails of any unrolled or vectorised loop.
  for (int n = 1; n <= 9; ++n) {
    const std::vector<double> x(n, kX);
    std::vector<double> y(n, kY);
    daxpy(n, kA, x.data(), 1, y.data(), 1);
    for (int i = 0; i < n; ++i) EXPECT_EQ(bits(y[i]), bits(expected)) << "n " << n << " i " << i;
  }
}

// The second product is added to the first, an exact 2^-53: the same tie as above.
TEST(VectorOps, DdotRoundsProductAndSumSeparately) {
  const double x[2] = {kY, kA};
  const double y[2] = {1.0, kX};
  EXPECT_EQ(bits(ddot(2, x, 1, y, 1)), bits(kSeparate));
  EXPECT_EQ(ddot(0, x, 1, y, 1), 0.0);
}

TEST(VectorOps, DaxpyLeavesYAloneForZeroScaleOrLength) {
  const double inf = std::numeric_limits<double>::infinity();
  const double x[2] = {inf, 1.0};
  double y[2] = {3.0, 4.0};
  daxpy(2, 0.0, x, 1, y, 1);  // 0*inf would be a NaN
  daxpy(0, 1.0, x, 1, y, 1);
  daxpy(-1, 1.0, x, 1, y, 1);
  EXPECT_EQ(y[0], 3.0);
  EXPECT_EQ(y[1], 4.0);
}

TEST(VectorOps, IdamaxReturnsTheFirstLargestMagnitude) {
  struct Case {
    std::vector<double> x;
    int expected;
  };
  const Case cases[] = {
      {{}, 0},
      {{-5.0}, 1},
      {{1.0, -3.0, 3.0, 2.0}, 2},                   // tie of signs: the first one
      {{3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0}, 1},     // all equal
      {{-2.0, 1.0, 2.0, 0x1.0000000000001p+1}, 4},  // a later one just one ulp larger wins
      {{0.0, -0.0, 0.0}, 1},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.x.size());
    EXPECT_EQ(idamax(n, c.x.data(), 1), c.expected) << "n " << n;
  }
}

// A stride above 1 reads and writes every stride-th element and nothing between them.
TEST(VectorOps, PositiveStridesSkipTheElementsBetween) {
  const double x[6] = {1.0, 100.0, -4.0, 100.0, 2.0, 100.0};
  EXPECT_EQ(idamax(3, x, 2), 2);
  EXPECT_EQ(ddot(3, x, 2, x, 2), 21.0);
  double y[7] = {1.0, 9.0, 9.0, 1.0, 9.0, 9.0, 1.0};
  daxpy(3, 0.5, x, 2, y, 3);
  EXPECT_EQ(std::vector<double>(y, y + 7),
            (std::vector<double>{1.5, 9.0, 9.0, -1.0, 9.0, 9.0, 2.0}));
  dscal(3, -2.0, y, 3);
  EXPECT_EQ(std::vector<double>(y, y + 7),
            (std::vector<double>{-3.0, 9.0, 9.0, 2.0, 9.0, 9.0, -4.0}));
}

}  // namespace
