// The rate model: exact derivatives where the grouping and the widened coefficients show.
#include <gtest/gtest.h>

#include "tavik/tavik.h"

namespace {

using tavik::ratcon;

void set_all(double v) {
  for (double& s : ratcon.slot) s = v;
}

double ydot(int i, double y1, double y2, double y3) {
  double y[3] = {y1, y2, y3};
  double d[3] = {0.0, 0.0, 0.0};
  int neq = 3;
  double t = 0.0;
  tavik::fex(&neq, &t, y, d);
  return d[i];
}

TEST(TavikModel, UnitConstantsShowWidenedCoefficients) {
  set_all(1.0);
  ratcon.slot[tavik::LEAK] = 0.0;
  ratcon.slot[tavik::CA_ER] = 0.0;
  EXPECT_EQ(ydot(0, 1, 1, 1), -0.5);
  // Exactly 0.5 * (0.61f / 2 + 0.401f) - 1; with the doubles nearest 0.61 and 0.401 it would be
  // -0.647.
  EXPECT_EQ(ydot(1, 1, 1, 1), -0.64699999988079071044921875);
  EXPECT_NE(ydot(1, 1, 1, 1), -0.647);
  EXPECT_EQ(ydot(2, 1, 1, 1), 0.0);
}

TEST(TavikModel, LeakTimesStoreAddsToCalcium) {
  set_all(1.0);
  ratcon.slot[tavik::LEAK] = 0.25;
  ratcon.slot[tavik::CA_ER] = 3.0;
  EXPECT_EQ(ydot(1, 1, 1, 1), -0.64699999988079071044921875 + 0.75);
}

TEST(TavikModel, NoCalciumLeavesPotassiumRateK6) {
  set_all(2.5);
  ratcon.slot[tavik::K6] = 0.3;
  ratcon.slot[tavik::K7] = 5.0;
  EXPECT_EQ(ydot(2, 1.5, 0.0, 2.0), 0.3);
}

// Constants and states where each grouping of the rate equations matters in the last bit: the
// comment lists the regroupings that would change a result (T1 and S1: the constant multiplied
// into the quotient afterwards; T2: A into the ratio; Q: k7 times (Ca K); D1a: k1 added before
// the loss k9 cGMP; D1b: (k2 + k4) times (cGMP S2); D1c: k9 cGMP - k1 subtracted at once; D2a:
// the leak added before Q is subtracted). Exponents n, m, p, r are 2, 3, 4, 5, so that each
// power shows which exponent it takes. Expected values worked out apart from this code.
struct GroupingCase {
  double k[tavik::RATCON_SLOTS];
  double y[3];
  double dydt[3];
};

TEST(TavikModel, GroupingExactToTheLastBit) {
  const GroupingCase cases[] = {
      // D1a D1b D1c D2a S1
      {{0.6, 3.71, 9.02, 0.76, 2.99, 0.51, 8.73, 3.57, 0.91, 3.59, 2.1, 4.35, 2.0, 3.0, 4.0, 5.0,
        0.65, 4.43},
       {8.02, 2.67, 8.16},
       {-0x1.ec177b0f7fdc3p+1, -0x1.71fb90e678352p+7, -0x1.7b626f60e0eb7p+7}},
      // D1a D1c D2a Q S1 T2
      {{6.95, 2.17, 6.24, 0.21, 7.48, 9.15, 0.71, 9.63, 8.53, 3.12, 4.84, 0.15, 2.0, 3.0, 4.0, 5.0,
        0.78, 0.72},
       {1.91, 0.67, 1.43},
       {-0x1.e8bfff10bb7dfp+2, 0x1.c9e3a085f7c4bp-1, 0x1.0f082f0e0a84cp+3}},
      // D1a D1c D2a T1 T2
      {{0.99, 0.96, 6.93, 1.14, 8.57, 8.8, 4.69, 8.72, 6.25, 9.66, 6.91, 2.16, 2.0, 3.0, 4.0, 5.0,
        8.19, 0.84},
       {3.52, 0.34, 3.55},
       {-0x1.c2b48477364b5p+3, 0x1.807d90ab96a46p+1, 0x1.91d052934acb0p+1}},
  };
  for (const GroupingCase& c : cases) {
    for (int i = 0; i < tavik::RATCON_SLOTS; ++i) ratcon.slot[i] = c.k[i];
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(ydot(i, c.y[0], c.y[1], c.y[2]), c.dydt[i])
          << "case k1=" << c.k[0] << ", DYDT(" << i + 1 << ")";
    }
  }
}

}  // namespace
