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
  // Exactly 0.5 * (0.61f / 2 + 0.401f) - 1; with the doubles nearest 0.61 and 0.401 it would be -0.647.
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

}  // namespace
