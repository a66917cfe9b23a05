// Interpolation of the Nordsieck history to a time inside the last step.
#include "integrator/ls0001.h"
#include "integrator/messages.h"
#include "textrec/textrec.h"

namespace {

// j!/(j-k)! as a 32-bit product (1 when k is 0), converted to double.
double falling_factorial(int j, int k) {
  std::int32_t c = 1;
  for (int jj = j + 1 - k; jj <= j; ++jj) c *= jj;
  return static_cast<double>(c);
}

}  // namespace

void intdy(const double& t, const int& k, const double* history, const int& history_rows,
           double* deriv, int& interp_flag) {
  Ls0001& ls = ls0001;
  interp_flag = 0;
  if (k < 0 || k > ls.ORDER) {
    lsmsg::say(lsmsg::MSG_51_1, lsmsg::ints(k));
    interp_flag = -1;
    return;
  }
  // The interval is widened on the side of the last step's start only.
  const double step_start = last_step_start();
  if (outside_last_step(t, step_start)) {
    lsmsg::say(lsmsg::MSG_52_1, lsmsg::reals(t));
    lsmsg::say(lsmsg::MSG_52_2, lsmsg::reals(step_start, ls.TCUR));
    interp_flag = -2;
    return;
  }

  interpolate_history(t, k, history, history_rows, deriv);
}

void interpolate_history(double t, int k, const double* history, int history_rows, double* deriv) {
  const Ls0001& ls = ls0001;
  const int n = ls.N;
  const int order = ls.ORDER;
  const double s = (t - ls.TCUR) / ls.H;
  // Horner's scheme over the columns, highest first; column j+1 holds H**j/j! times the j-th
  // derivative.
  double c = falling_factorial(order, k);
  const double* top = history + static_cast<std::ptrdiff_t>(ls.COEF_COUNT - 1) * history_rows;
  for (int i = 0; i < n; ++i) deriv[i] = c * top[i];
  for (int j = order - 1; j >= k; --j) {
    c = falling_factorial(j, k);
    const double* col = history + static_cast<std::ptrdiff_t>(j) * history_rows;
    for (int i = 0; i < n; ++i) deriv[i] = c * col[i] + s * deriv[i];
  }
  if (k == 0) return;
  const double r = textrec::powdi(ls.H, -k);
  for (int i = 0; i < n; ++i) deriv[i] = r * deriv[i];
}
