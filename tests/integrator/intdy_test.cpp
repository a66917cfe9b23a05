// Interpolation from a hand-built history of a cubic whose derivatives are known exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "integrator/ls0001.h"
#include "tests/harness/run_process.h"
#include "textrec/channels.h"

namespace {

constexpr double kSentinel = -777.0;

// p(t) = 1 + u + 2u^2 + 4u^3 with u = t - 2 in row 1 and -2 p(t) in row 2, stored at TCUR = 2 for
// H = 0.25 (column j+1 is H^j/j! times the j-th derivative); the last step had HU = 0.5.
// Row 3 of the three-row storage is not part of the problem. Every value is dyadic, so the
// interpolated results are exact.
struct CubicHistory {
  double yh[3 * 5];

  CubicHistory() {
    ls0001 = Ls0001{};
    ls0001.N = 2;
    ls0001.ORDER = 3;
    ls0001.COEF_COUNT = 4;
    ls0001.TCUR = 2.0;
    ls0001.H = 0.25;
    ls0001.HU = 0.5;
    ls0001.UNIT_ROUNDOFF = d1mach(4);
    const double col[5] = {1.0, 0.25, 0.125, 0.0625, 99.0};  // column 5 lies beyond the order
    for (int j = 0; j < 5; ++j) {
      yh[3 * j] = col[j];
      yh[3 * j + 1] = -2.0 * col[j];
      yh[3 * j + 2] = 1000.0 + j;
    }
  }
};

// Runs intdy with a sentinel-filled output; the third element must never be written.
int run(const CubicHistory& h, double t, int k, double (&dky)[3]) {
  dky[0] = dky[1] = dky[2] = kSentinel;
  int iflag = 12345;
  intdy(t, k, h.yh, 3, dky, iflag);
  EXPECT_EQ(dky[2], kSentinel);
  return iflag;
}

TEST(Intdy, EveryDerivativeOfTheCubicIsExact) {
  CubicHistory h;
  struct Case {
    double t;
    double d[4];  // p, p', p'', p'''
  };
  const Case cases[] = {
      {2.0, {1.0, 1.0, 4.0, 24.0}},        // TCUR: column 1 exactly
      {1.75, {0.8125, 0.75, -2.0, 24.0}},  // inside the last step
      {1.5, {0.5, 2.0, -8.0, 24.0}},       // TCUR - HU, the start of the last step
  };
  for (const Case& c : cases) {
    for (int k = 0; k <= 3; ++k) {
      double dky[3];
      ASSERT_EQ(run(h, c.t, k, dky), 0) << "t " << c.t << " k " << k;
      EXPECT_EQ(dky[0], c.d[k]) << "t " << c.t << " k " << k;
      EXPECT_EQ(dky[1], -2.0 * c.d[k]) << "t " << c.t << " k " << k;
    }
  }
}

TEST(Intdy, OrderOneIsLinearInterpolation) {
  CubicHistory h;
  ls0001.ORDER = 1;
  ls0001.COEF_COUNT = 2;
  double dky[3];
  ASSERT_EQ(run(h, 1.75, 0, dky), 0);
  EXPECT_EQ(dky[0], 0.75);  // 1 + (-1)*0.25
  EXPECT_EQ(dky[1], -1.5);
  ASSERT_EQ(run(h, 1.75, 1, dky), 0);
  EXPECT_EQ(dky[0], 1.0);
}

TEST(Intdy, IntervalIsWidenedOnlyOnTheStartSide) {
  CubicHistory h;
  double dky[3];
  // The start side allows 100 units of roundoff of HU (about 5e-13 here).
  EXPECT_EQ(run(h, 1.5 - 2.0e-13, 0, dky), 0);
  EXPECT_NE(dky[0], kSentinel);
  harness::ProcResult r = harness::run_child([&] {
    double out[3];
    std::printf("flags %d %d %d\n", run(h, 1.5 - 1.0e-12, 0, out), run(h, 2.0 + 4.5e-16, 0, out),
                run(h, 3.0, 2, out));
    std::printf("untouched %d\n", out[0] == kSentinel && out[1] == kSentinel ? 1 : 0);
    std::fflush(stdout);
  });
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("flags -2 -2 -2\nuntouched 1\n"), std::string::npos) << r.out;
}

TEST(Intdy, IllegalArgumentsWriteTheirMessages) {
  struct Case {
    double t;
    int k;
    int flag;
    std::string out;
  };
  // The interval's start is 2 - (1 + 100 u) * 0.5 = 1.49999999999949996 with the unit roundoff u.
  const Case cases[] = {
      {2.0, 4, -1,
       " INTDY--  K (=I1) ILLEGAL        \n"
       "      IN ABOVE MESSAGE,  I1 =         4\n"},
      {2.0, -1, -1,
       " INTDY--  K (=I1) ILLEGAL        \n"
       "      IN ABOVE MESSAGE,  I1 =        -1\n"},
      // K is checked before T.
      {7.0, 5, -1,
       " INTDY--  K (=I1) ILLEGAL        \n"
       "      IN ABOVE MESSAGE,  I1 =         5\n"},
      {1.25, 0, -2,
       " INTDY--  T (=R1) ILLEGAL        \n"
       "      IN ABOVE MESSAGE,  R1 =  0.1250000000000D+01\n"
       "       T NOT IN INTERVAL TCUR - HU (= R1) TO TCUR (=R2)      \n"
       "      IN ABOVE,  R1 =  0.1499999999999D+01   R2 =  0.2000000000000D+01\n"},
      {2.5, 1, -2,
       " INTDY--  T (=R1) ILLEGAL        \n"
       "      IN ABOVE MESSAGE,  R1 =  0.2500000000000D+01\n"
       "       T NOT IN INTERVAL TCUR - HU (= R1) TO TCUR (=R2)      \n"
       "      IN ABOVE,  R1 =  0.1499999999999D+01   R2 =  0.2000000000000D+01\n"},
  };
  for (const Case& c : cases) {
    harness::ProcResult r = harness::run_child([&] {
      CubicHistory h;
      double dky[3];
      const int flag = run(h, c.t, c.k, dky);
      const bool untouched = dky[0] == kSentinel && dky[1] == kSentinel;
      textrec::flush_all();
      std::printf("flag %d untouched %d\n", flag, untouched ? 1 : 0);
      std::fflush(stdout);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out + "flag " + std::to_string(c.flag) + " untouched 1\n")
        << "t " << c.t << " k " << c.k;
  }
}

TEST(Intdy, NegativeDirectionOfIntegration) {
  // The same cubic seen from a backward step: TCUR = 2, H = -0.25, HU = -0.5; the last step
  // covered [2, 2.5], so t = 2.25 is inside (u = 0.25, s = -1) and t = 1.75 is not.
  CubicHistory h;
  ls0001.H = -0.25;
  ls0001.HU = -0.5;
  const double col[4] = {1.0, -0.25, 0.125, -0.0625};
  for (int j = 0; j < 4; ++j) {
    h.yh[3 * j] = col[j];
    h.yh[3 * j + 1] = -2.0 * col[j];
  }
  double dky[3];
  ASSERT_EQ(run(h, 2.25, 0, dky), 0);
  EXPECT_EQ(dky[0], 1.4375);  // 1 + 0.25 + 0.125 + 0.0625
  ASSERT_EQ(run(h, 2.25, 1, dky), 0);
  EXPECT_EQ(dky[0], 2.75);  // 1 + 1 + 0.75
}

}  // namespace
