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

void intdy(const double& t, const int& k, const double* yh, const int& nyh, double* dky, int& iflag) {
  Ls0001& ls = ls0001;
  iflag = 0;
  if (k < 0 || k > ls.ORDER) {
    lsmsg::say(lsmsg::MSG_51_1, 51, 1, k);
    iflag = -1;
    return;
  }
  // The interval is widened by 100 units of roundoff on the side of the last step's start only.
  const double tp = ls.TCUR - ((ls.UNIT_ROUNDOFF * 100.0) + 1.0) * ls.HU;
  if ((t - tp) * (t - ls.TCUR) > 0.0) {
    lsmsg::say(lsmsg::MSG_52_1, 52, 0, 0, 0, 1, t);
    lsmsg::say(lsmsg::MSG_52_2, 52, 0, 0, 0, 2, tp, ls.TCUR);
    iflag = -2;
    return;
  }

  const int n = ls.N;
  const int nq = ls.ORDER;
  const double s = (t - ls.TCUR) / ls.H;
  // Horner's scheme over the columns, highest first; column j+1 holds H**j/j! times the j-th derivative.
  double c = falling_factorial(nq, k);
  const double* top = yh + static_cast<std::ptrdiff_t>(ls.COEF_COUNT - 1) * nyh;
  for (int i = 0; i < n; ++i) dky[i] = c * top[i];
  for (int j = nq - 1; j >= k; --j) {
    c = falling_factorial(j, k);
    const double* col = yh + static_cast<std::ptrdiff_t>(j) * nyh;
    for (int i = 0; i < n; ++i) dky[i] = c * col[i] + s * dky[i];
  }
  if (k == 0) return;
  const double r = textrec::powdi(ls.H, -k);
  for (int i = 0; i < n; ++i) dky[i] = r * dky[i];
}
