#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "integrator/ls0001.h"
#include "tests/integrator/rounding_tie.h"

namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The records as the process starts, taken before main and so before any test can change them.
const Ls0001 ls0001_at_start = ls0001;
const Eh0001 eh0001_at_start = eh0001;

TEST(Records, FreshProcessStartsAllZeroAndMessagesOn) {
  static const unsigned char zero[sizeof(Ls0001)] = {};
  EXPECT_EQ(std::memcmp(&ls0001_at_start, zero, sizeof(Ls0001)), 0);
  EXPECT_EQ(eh0001_at_start.MSG_FLAG, 1);
  EXPECT_EQ(eh0001_at_start.MSG_UNIT, 6);
}

TEST(Ewset, ScalarTolerancesOfThePrograms) {
  const int n = 3, itol = 1;
  const double rtol = 1.0e-9, atol = 1.0e-12;
  const double y[3] = {0.0, -2.0, 2.0};
  double ewt[3];
  ewset(n, itol, &rtol, &atol, y, ewt);
  EXPECT_EQ(bits(ewt[0]), bits(1.0e-12));
  EXPECT_EQ(bits(ewt[1]), bits(2.0e-9 + 1.0e-12));
  EXPECT_EQ(bits(ewt[2]), bits(ewt[1]));
}

TEST(Ewset, ItolSelectsScalarOrVectorTolerances) {
  const double rtol[3] = {1.0, 2.0, 4.0};
  const double atol[3] = {0.5, 0.25, 0.125};
  const double y[3] = {-1.0, 1.0, 1.0};
  struct Case {
    int itol;
    double expected[3];
  };
  const Case cases[] = {
      {1, {1.5, 1.5, 1.5}},     // both scalars, further elements ignored
      {2, {1.5, 1.25, 1.125}},  // ATOL a vector, RTOL(1) everywhere
      {3, {1.5, 2.5, 4.5}},     // RTOL a vector, ATOL(1) everywhere
      {4, {1.5, 2.25, 4.125}},  // both vectors
  };
  for (const Case& c : cases) {
    double ewt[3];
    ewset(3, c.itol, rtol, atol, y, ewt);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ewt[i], c.expected[i]) << "itol " << c.itol << " i " << i;
  }
}

// The error weights must agree to the last bit on every machine: abs(y)*rtol rounds down to a
// value whose sum with atol is an exact tie; a fused multiply-add in our compiled code would see
// the discarded low bits and round the other way.
TEST(Ewset, RoundsProductAndSumSeparately) {
  using namespace rounding_tie;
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

TEST(Vnorm, EqualWeightedElementsGiveTheirMagnitude) {
  const double v[4] = {-0.6, -0.6, -0.6, -0.6};
  const double w[4] = {0.5, 0.5, 0.5, 0.5};
  volatile double c = -0.6 * 0.5;
  for (int n : {1, 2, 4}) EXPECT_EQ(bits(vnorm(n, v, w)), bits(-c)) << "n " << n;
}

TEST(Vnorm, SquaresAreSummedInIndexOrder) {
  const double w[3] = {1.0, 1.0, 1.0};
  const double small_last[3] = {1.0, 8e-9, 8e-9};
  const double small_first[3] = {8e-9, 8e-9, 1.0};
  EXPECT_EQ(bits(vnorm(3, small_last, w)), bits(0x1.279a74590331cp-1));
  EXPECT_EQ(bits(vnorm(3, small_first, w)), bits(0x1.279a74590331dp-1));
}

// The norm must agree to the last bit on every machine: each square is rounded before it is added
// to the sum. Here the sum of the two squares rounds the other way when the second is fused into
// it, and the root keeps the difference.
TEST(Vnorm, RoundsEachSquareBeforeTheSum) {
  constexpr double kSeparate = 0x1.23e2896280f22p-1, kFused = 0x1.23e2896280f23p-1;
  const double v[2] = {0.8, 1.4};
  const double w[2] = {0.5, 0.5};
  volatile double p1 = v[0] * w[0], p2 = v[1] * w[1];
  volatile double sq1 = p1 * p1, sq2 = p2 * p2;
  volatile double sum = sq1 + sq2;
  ASSERT_EQ(bits(std::sqrt(sum / 2.0)), bits(kSeparate));
  ASSERT_NE(bits(kSeparate), bits(kFused));
  EXPECT_EQ(bits(vnorm(2, v, w)), bits(kSeparate));
}

TEST(D1mach, WidenedSinglePrecisionRoundoffForEverySelector) {
  for (int selector : {-1, 0, 1, 2, 3, 4, 5}) {
    EXPECT_EQ(bits(d1mach(selector)), 0x3D06849B80000000u) << "selector " << selector;
  }
  EXPECT_NE(d1mach(4), 1.0e-14);
}

TEST(Svcom, SavesByPositionAndRestoresBothRecords) {
  const Ls0001 saved_ls = ls0001;
  const Eh0001 saved_eh = eh0001;

  // Distinct values in every position, the spare double included.
  double* reals = reinterpret_cast<double*>(&ls0001);
  for (int i = 0; i < 219; ++i) reals[i] = 1000.0 + i;
  std::int32_t* ints =
      reinterpret_cast<std::int32_t*>(reinterpret_cast<unsigned char*>(&ls0001) + 219 * 8);
  for (int i = 0; i < 39; ++i) ints[i] = -100 - i;
  eh0001 = {0, 42};
  const Ls0001 filled = ls0001;

  double rsav[220];
  int isav[42];
  rsav[219] = -1.0;
  isav[41] = -1;
  svcom(rsav, isav);
  EXPECT_EQ(rsav[0], 1000.0);  // spare
  EXPECT_EQ(rsav[1], ls0001.CONV_CONST);
  EXPECT_EQ(rsav[16], ls0001.COEF_TABLE[0][0]);
  EXPECT_EQ(rsav[16 + 13 + 2], ls0001.COEF_TABLE[1][2]);        // element (3, 2)
  EXPECT_EQ(rsav[174 + 3 * 11 + 2], ls0001.TEST_TABLE[11][2]);  // element (3, 12)
  EXPECT_EQ(rsav[218], ls0001.UNIT_ROUNDOFF);
  EXPECT_EQ(rsav[219], -1.0);
  EXPECT_EQ(isav[0], ls0001.ILLEGAL_COUNT);
  EXPECT_EQ(isav[33], ls0001.N);
  EXPECT_EQ(isav[38], ls0001.ORDER_LAST);
  EXPECT_EQ(isav[39], 0);
  EXPECT_EQ(isav[40], 42);
  EXPECT_EQ(isav[41], -1);

  std::memset(&ls0001, 0, sizeof(Ls0001));
  eh0001 = {7, 7};
  rscom(rsav, isav);
  EXPECT_EQ(std::memcmp(&ls0001, &filled, sizeof(Ls0001)), 0);
  EXPECT_EQ(eh0001.MSG_FLAG, 0);
  EXPECT_EQ(eh0001.MSG_UNIT, 42);

  ls0001 = saved_ls;
  eh0001 = saved_eh;
}

}  // namespace
