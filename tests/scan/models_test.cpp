// The two rate models, evaluated bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "scan/scan.h"

namespace {

using scan::ratcon;

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

void set_constants(std::initializer_list<std::pair<int, double>> slots) {
  for (double& k : ratcon.k) k = 0.0;
  for (auto [slot, v] : slots) ratcon.k[slot] = v;
}

void eval(lsode_f f, double y1, double y2, double t, double (&dydt)[2]) {
  int neq[1] = {2};
  double y[2] = {y1, y2};
  f(neq, &t, y, dydt);
}

TEST(ScanModels, BothModelsOnOneState) {
  set_constants({{scan::K1, 1.0},
                 {scan::K2, 2.0},
                 {scan::K3, 3.0},
                 {scan::K4, 4.0},
                 {scan::K5, 5.0},
                 {scan::K6, 6.0},
                 {scan::K9, 2.0},
                 {scan::K10, 1.0},
                 {scan::K11, 1.0}});
  double d[2];
  eval(scan::sobu_fex, 1.0, 2.0, 0.0, d);
  EXPECT_EQ(bits(d[0]), bits(0.0));
  EXPECT_EQ(bits(d[1]), bits(1.0));
  eval(scan::nira_fex, 1.0, 2.0, 0.0, d);
  EXPECT_EQ(bits(d[0]), bits(-3.5));
  EXPECT_EQ(bits(d[1]), bits(3.0));
}

// Inexact values where a different grouping or a fused multiply-add would change the last bit.
TEST(ScanModels, GroupingIsLiteral) {
  const double k1 = 0.1, k2 = 0.7, k3 = 0.3, k4 = 1.3, k5 = 0.11, k6 = 2.9, k9 = 0.37, k10 = 0.23,
               k11 = 0.19;
  set_constants({{scan::K1, k1},
                 {scan::K2, k2},
                 {scan::K3, k3},
                 {scan::K4, k4},
                 {scan::K5, k5},
                 {scan::K6, k6},
                 {scan::K9, k9},
                 {scan::K10, k10},
                 {scan::K11, k11}});
  volatile double y1v = 0.4321, y2v = 1.2345;  // keep the compiler from folding the references
  const double y1 = y1v, y2 = y2v;
  double d[2];
  const double p = y2 / k9 + 1.0;

  eval(scan::sobu_fex, y1, y2, 0.0, d);
  volatile double a = y1 * k2, b = k1 - a, c = b + k3, e = y1 * k4, g = e / p, s1 = c - g;
  volatile double h = y2 * k6, i = h * y1, j = y2 + k10, l = i / j, s2 = k5 - l;
  EXPECT_EQ(bits(d[0]), bits(s1));
  EXPECT_EQ(bits(d[1]), bits(s2));

  eval(scan::nira_fex, y1, y2, 0.0, d);
  volatile double m = y1 * k4, n1 = b - m, o = k3 / p, r1 = n1 + o;
  volatile double q = h / j, w = y1 + k11, x = k11 / w, z = q * x, r2 = k5 - z;
  EXPECT_EQ(bits(d[0]), bits(r1));
  EXPECT_EQ(bits(d[1]), bits(r2));
}

TEST(ScanModels, UnreadSlotsTimeAndZeroInhibitor) {
  set_constants({{scan::K1, 1.5},
                 {scan::K2, 0.25},
                 {scan::K3, 0.75},
                 {scan::K4, 2.0},
                 {scan::K5, 0.5},
                 {scan::K6, 3.0},
                 {scan::K9, 4.0},
                 {scan::K10, 2.0},
                 {scan::K11, 1.0}});
  double base_s[2], base_n[2], d[2];
  // Y(2) = 0 gives an inhibition factor of exactly 1 and DYDT(2) = k5 in both models.
  eval(scan::sobu_fex, 2.0, 0.0, 0.0, base_s);
  EXPECT_EQ(bits(base_s[0]), bits(((1.5 - 2.0 * 0.25) + 0.75) - 2.0 * 2.0));
  EXPECT_EQ(bits(base_s[1]), bits(0.5));
  eval(scan::nira_fex, 2.0, 0.0, 0.0, base_n);
  EXPECT_EQ(bits(base_n[0]), bits(((1.5 - 2.0 * 0.25) - 2.0 * 2.0) + 0.75));
  EXPECT_EQ(bits(base_n[1]), bits(0.5));

  // Neither model reads k7, k8, k12 or the time; sobu does not read k11.
  ratcon.k[scan::K7] = 9.0;
  ratcon.k[scan::K8] = 9.0;
  ratcon.k[scan::K12] = 9.0;
  ratcon.k[scan::K11] = 123.0;
  eval(scan::sobu_fex, 2.0, 0.0, 77.0, d);
  EXPECT_EQ(bits(d[0]), bits(base_s[0]));
  EXPECT_EQ(bits(d[1]), bits(base_s[1]));
}

TEST(ScanModels, ZeroScaleOfInhibition) {
  set_constants(
      {{scan::K1, 1.0}, {scan::K3, 1.0}, {scan::K4, 1.0}, {scan::K10, 1.0}, {scan::K11, 1.0}});
  double d[2];
  // An infinite factor makes sobu's inhibited loss and nira's inhibited source vanish.
  eval(scan::sobu_fex, 1.0, 1.0, 0.0, d);
  EXPECT_EQ(bits(d[0]), bits(2.0));
  eval(scan::nira_fex, 1.0, 1.0, 0.0, d);
  EXPECT_EQ(bits(d[0]), bits(0.0));
  // 0/0 gives a factor that is not a number.
  eval(scan::sobu_fex, 1.0, 0.0, 0.0, d);
  EXPECT_TRUE(std::isnan(d[0]));
  eval(scan::nira_fex, 1.0, 0.0, 0.0, d);
  EXPECT_TRUE(std::isnan(d[0]));
}

}  // namespace
