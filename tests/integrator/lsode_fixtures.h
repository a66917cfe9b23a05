// Small model problems and a call wrapper shared by the integrator's entry tests.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "integrator/ls0001.h"
#include "integrator/lsode.h"
#include "tests/harness/run_process.h"
#include "textrec/channels.h"

namespace lsfix {

// The integrator's unit roundoff: the single-precision 1.0e-14 widened to double.
constexpr double UNIT_ROUNDOFF = 9.99999982451670044181213370393379591405391693115234375e-15;

// y' = -y.
inline void decay_f(int*, double*, double* y, double* yd) { yd[0] = -y[0]; }
inline void decay_jac(int*, double*, double*, int*, int*, double* pd, int*) { pd[0] = -1.0; }

// Element (i, j), 1-based, of the matrix handed to JAC: full storage, or band storage (element
// (i, j) at row i - j + mu + 1) when a half-bandwidth is given.
inline double& jac_at(double* pd, int ml, int mu, int nrowpd, int i, int j) {
  const int row = (ml == 0 && mu == 0) ? i : i - j + mu + 1;
  return pd[(row - 1) + (j - 1) * nrowpd];
}

// Stiff linear 2x2 system with eigenvalues -0.5 and -2000; from y(0) = (2, 0) the solution is
// e^(-t/2)·(1, 1) + e^(-2000t)·(1, -1).
constexpr double A11 = -1000.25, A12 = 999.75;
inline void lin_f(int*, double*, double* y, double* yd) {
  yd[0] = A11 * y[0] + A12 * y[1];
  yd[1] = A12 * y[0] + A11 * y[1];
}
// Full (nrowpd = 2) and band storage (element (i, j) at row i - j + mu + 1) both served.
inline void lin_jac(int*, double*, double*, int* ml, int* mu, double* pd, int* nrowpd) {
  auto at = [&](int i, int j) -> double& { return jac_at(pd, *ml, *mu, *nrowpd, i, j); };
  at(1, 1) = A11;
  at(1, 2) = A12;
  at(2, 1) = A12;
  at(2, 2) = A11;
}
inline double lin_exact(int i, double t) {
  const double slow = std::exp(-0.5 * t), fast = std::exp(-2000.0 * t);
  return i == 0 ? slow + fast : slow - fast;
}

// Three-species chemical kinetics, stiff over many decades of time.
inline void chem_f(int*, double*, double* y, double* yd) {
  yd[0] = -0.04 * y[0] + 1.0e4 * y[1] * y[2];
  yd[1] = 0.04 * y[0] - 1.0e4 * y[1] * y[2] - 3.0e7 * y[1] * y[1];
  yd[2] = 3.0e7 * y[1] * y[1];
}
// Full Jacobian, or band with ml = 1, mu = 2.
inline void chem_jac(int*, double*, double* y, int* ml, int* mu, double* pd, int* nrowpd) {
  auto at = [&](int i, int j) -> double& { return jac_at(pd, *ml, *mu, *nrowpd, i, j); };
  at(1, 1) = -0.04;
  at(1, 2) = 1.0e4 * y[2];
  at(1, 3) = 1.0e4 * y[1];
  at(2, 1) = 0.04;
  at(2, 3) = -1.0e4 * y[1];
  at(3, 2) = 6.0e7 * y[1];
  at(2, 2) = -1.0e4 * y[2] - 6.0e7 * y[1];
}

inline void no_jac(int*, double*, double*, int*, int*, double*, int*) {}

// Independent decays y_i' = -i y_i; the last can be dropped.
inline void three_f(int* neq, double*, double* y, double* yd) {
  for (int i = 0; i < *neq; ++i) yd[i] = -(i + 1.0) * y[i];
}

// y1' = y2, y2' = -y1 from (1, 0): (cos t, -sin t). Its order climbs high at tight tolerances.
inline void osc_f(int*, double*, double* y, double* yd) {
  yd[0] = y[1];
  yd[1] = -y[0];
}
// Full, or band with ml = mu = 1.
inline void osc_jac(int*, double*, double*, int* ml, int* mu, double* pd, int* nrowpd) {
  auto at = [&](int i, int j) -> double& { return jac_at(pd, *ml, *mu, *nrowpd, i, j); };
  at(1, 2) = 1.0;
  at(2, 1) = -1.0;
}

inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One problem: arguments held by value, passed by pointer like a caller would.
struct Problem {
  lsode_f f = decay_f;
  lsode_jac jac = no_jac;
  int neq = 1;
  std::vector<double> y{1.0};
  double t = 0.0;
  double tout = 1.0;
  int itol = 1;
  std::vector<double> rtol{1.0e-6};
  std::vector<double> atol{1.0e-9};
  int itask = 1;
  int istate = 1;
  int iopt = 0;
  std::vector<double> rwork = std::vector<double>(500, 0.0);
  int lrw = 500;
  std::vector<int> iwork = std::vector<int>(100, 0);
  int liw = 100;
  int mf = 22;

  void call() {
    lsode(f, &neq, y.data(), &t, &tout, &itol, rtol.data(), atol.data(), &itask, &istate, &iopt,
          rwork.data(), &lrw, iwork.data(), &liw, jac, &mf);
  }
  // HISTORY starts at RWORK(21) in every layout; its first column is the state at TCUR.
  double* history() { return rwork.data() + 20; }
  const double* history() const { return rwork.data() + 20; }
  int steps() const { return iwork[LSODE_IWORK_STEP_COUNT]; }
  int fevals() const { return iwork[LSODE_IWORK_F_COUNT]; }
  int jevals() const { return iwork[LSODE_IWORK_JAC_COUNT]; }
  double tcur() const { return rwork[LSODE_RWORK_TCUR]; }
};

inline Problem decay(int mf) {
  Problem p;
  p.mf = mf;
  p.jac = decay_jac;
  return p;
}

inline Problem linear2(int mf) {
  Problem p;
  p.f = lin_f;
  p.jac = lin_jac;
  p.neq = 2;
  p.y = {2.0, 0.0};
  p.mf = mf;
  p.iwork[LSODE_IWORK_ML] = 1;
  p.iwork[LSODE_IWORK_MU] = 1;
  return p;
}

inline Problem chem(int mf) {
  Problem p;
  p.f = chem_f;
  p.jac = chem_jac;
  p.neq = 3;
  p.y = {1.0, 0.0, 0.0};
  p.itol = 2;
  p.rtol = {1.0e-4};
  p.atol = {1.0e-8, 1.0e-14, 1.0e-6};
  p.tout = 0.4;
  p.mf = mf;
  p.iwork[LSODE_IWORK_ML] = 1;
  p.iwork[LSODE_IWORK_MU] = 2;
  return p;
}

inline Problem oscillator(int mf) {
  Problem p;
  p.f = osc_f;
  p.jac = osc_jac;
  p.neq = 2;
  p.y = {1.0, 0.0};
  p.rtol = {1.0e-12};
  p.atol = {1.0e-12};
  p.tout = 3.0;
  p.mf = mf;
  p.iwork[LSODE_IWORK_ML] = 1;
  p.iwork[LSODE_IWORK_MU] = 1;
  return p;
}

// A double as the message writer prints it with D21.13 (finite values).
inline std::string d21(double x) {
  if (x == 0.0) return "  0.0000000000000D+00";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.12e", std::fabs(x));  // d.dddddddddddde+XX
  std::string s(buf);
  const std::size_t e = s.find('e');
  const int exp10 = std::stoi(s.substr(e + 1)) + 1;
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
  char ex[24];
  if (std::abs(exp10) < 100) {
    std::snprintf(ex, sizeof ex, "D%c%02d", exp10 < 0 ? '-' : '+', std::abs(exp10));
  } else {
    std::snprintf(ex, sizeof ex, "%c%03d", exp10 < 0 ? '-' : '+', std::abs(exp10));
  }
  std::string body = std::string(x < 0 ? "-" : "") + "0." + digits + ex;
  return std::string(21 - body.size(), ' ') + body;
}

inline std::string int_line(int i1) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "      IN ABOVE MESSAGE,  I1 =%10d\n", i1);
  return buf;
}
inline std::string int2_line(int i1, int i2) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "      IN ABOVE MESSAGE,  I1 =%10d   I2 =%10d\n", i1, i2);
  return buf;
}
inline std::string real_line(double r1) { return "      IN ABOVE MESSAGE,  R1 =" + d21(r1) + "\n"; }
inline std::string real2_line(double r1, double r2) {
  return "      IN ABOVE,  R1 =" + d21(r1) + "   R2 =" + d21(r2) + "\n";
}
// A text line: one blank and the text padded to the length passed, rounded up to a whole word.
inline std::string text_line(const std::string& text, int length) {
  const std::size_t width = static_cast<std::size_t>((length + 3) / 4 * 4);
  return " " + text + std::string(width - text.size(), ' ') + "\n";
}

}  // namespace lsfix
