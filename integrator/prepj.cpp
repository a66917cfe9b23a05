// The iteration matrix P = I - H*L0*J of the chord corrector (five ways of forming J), its
// factorisation, and the solve P x = b with the stored factors.
#include <algorithm>
#include <cmath>

#include "integrator/ls0001.h"

namespace {

// Offsets in ITER_MATRIX (0-based): the relative increment, the H*L0 of the stored
// diagonal, then the matrix itself. Offset in the integer block: the pivots.
constexpr int kSrurAt = 0;
constexpr int kDiagHl0At = 1;
constexpr int kMatrixAt = 2;
constexpr int kPivotsAt = 20;

// The larger of two values; the first when they compare equal or either is a NaN.
double larger(double a, double b) { return (a < b) ? b : a; }

// Base of the difference-quotient increments: a multiple of the unit roundoff scaled by the
// size of the step and of f, or 1 when that product is zero.
double increment_base(const double* savf, const double* ewt) {
  const Ls0001& s = ls0001;
  const double fsave_norm = vnorm(s.N, savf, ewt);
  const double base = (((1000.0 * std::fabs(s.H)) * s.UNIT_ROUNDOFF) * static_cast<double>(s.N)) * fsave_norm;
  return base == 0.0 ? 1.0 : base;
}

void full_user(int* neq, double* y, double* wm, double hl0, lsode_jac jac) {
  const int n = ls0001.N;
  double* p = wm + kMatrixAt;
  const long len = static_cast<long>(n) * n;
  for (long i = 0; i < len; ++i) p[i] = 0.0;
  int zero_ml = 0;
  int zero_mu = 0;
  int nrows = n;
  jac(neq, &ls0001.TCUR, y, &zero_ml, &zero_mu, p, &nrows);
  for (long i = 0; i < len; ++i) p[i] = -(hl0 * p[i]);
}

void full_quotients(int* neq, double* y, double* ewt, double* ftem, double* savf, double* wm, double hl0,
                    lsode_f f) {
  const int n = ls0001.N;
  const double base = increment_base(savf, ewt);
  const double srur = wm[kSrurAt];
  for (int j = 0; j < n; ++j) {
    const double y0 = y[j];
    const double r = larger(srur * std::fabs(y0), base / ewt[j]);
    y[j] = r + y0;
    f(neq, &ls0001.TCUR, y, ftem);
    double* col = wm + kMatrixAt + static_cast<long>(j) * n;
    const double scale = hl0 / r;
    for (int i = 0; i < n; ++i) col[i] = -((ftem[i] - savf[i]) * scale);
    y[j] = y0;
  }
  ls0001.F_COUNT += n;
}

void finish_full(double* wm, int* iwm) {
  const int n = ls0001.N;
  double* p = wm + kMatrixAt;
  for (int i = 0; i < n; ++i) p[static_cast<long>(i) * (n + 1)] += 1.0;
  int info = 0;
  dgefa(p, n, n, iwm + kPivotsAt, info);
  if (info != 0) ls0001.MATRIX_ERROR = 1;
}

// Diagonal approximation: one evaluation of f at a point displaced along the predicted
// correction; the stored values approximate 1/(1 - H*L0*df(i)/dy(i)).
void diagonal(int* neq, double* y, double* yh, int nyh, double* ewt, double* savf, double* wm, double hl0,
              lsode_f f) {
  Ls0001& s = ls0001;
  const int n = s.N;
  double* d = wm + kMatrixAt;
  const double* yh2 = yh + nyh;  // column 2 of HISTORY
  wm[kDiagHl0At] = hl0;
  const double r = s.L0 * 0.1;
  for (int i = 0; i < n; ++i) {
    const double g = s.H * savf[i] - yh2[i];
    y[i] = g * r + y[i];
  }
  f(neq, &s.TCUR, y, d);
  s.F_COUNT += 1;
  for (int i = 0; i < n; ++i) {
    const double g = s.H * savf[i] - yh2[i];
    const double tenth_g = 0.1 * g;
    const double dd = tenth_g - (d[i] - savf[i]) * s.H;
    d[i] = 1.0;
    if (std::fabs(g) < s.UNIT_ROUNDOFF / ewt[i]) continue;
    if (std::fabs(dd) == 0.0) {
      s.MATRIX_ERROR = 1;
      return;
    }
    d[i] = tenth_g / dd;
  }
}

void band_user(int* neq, double* y, double* wm, const int* iwm, double hl0, lsode_jac jac) {
  const int n = ls0001.N;
  int ml = iwm[0];
  int mu = iwm[1];
  int band_rows = 2 * ml + mu + 1;
  double* p = wm + kMatrixAt;
  const long len = static_cast<long>(band_rows) * n;
  for (long i = 0; i < len; ++i) p[i] = 0.0;
  // The caller's band starts ml rows down, leaving the fill-in rows above it.
  jac(neq, &ls0001.TCUR, y, &ml, &mu, p + ml, &band_rows);
  for (long i = 0; i < len; ++i) p[i] = -(hl0 * p[i]);
}

// Columns band_width apart touch disjoint rows of the band, so they share one call of f.
void band_quotients(int* neq, double* y, double* yh, double* ewt, double* ftem, double* savf, double* wm,
                    const int* iwm, double hl0, lsode_f f) {
  const int n = ls0001.N;
  const int ml = iwm[0];
  const int mu = iwm[1];
  const int band_width = ml + mu + 1;
  const int band_groups = std::min(band_width, n);
  const int band_rows = band_width + ml;
  const double base = increment_base(savf, ewt);
  const double srur = wm[kSrurAt];
  for (int j = 1; j <= band_groups; ++j) {
    for (int k = j; k <= n; k += band_width) {
      const double yk = y[k - 1];
      y[k - 1] = larger(srur * std::fabs(yk), base / ewt[k - 1]) + yk;
    }
    f(neq, &ls0001.TCUR, y, ftem);
    for (int k = j; k <= n; k += band_width) {
      const double yk = yh[k - 1];
      y[k - 1] = yk;
      const double r = larger(srur * std::fabs(yk), base / ewt[k - 1]);
      const double scale = hl0 / r;
      const int i1 = std::max(k - mu, 1);
      const int i2 = std::min(k + ml, n);
      // element (i, k) sits at row i - k + band_width of column k
      double* col = wm + kMatrixAt + static_cast<long>(k - 1) * band_rows;
      for (int i = i1; i <= i2; ++i) {
        col[i - k + band_width - 1] = -((ftem[i - 1] - savf[i - 1]) * scale);
      }
    }
  }
  ls0001.F_COUNT += band_groups;
}

void finish_band(double* wm, int* iwm) {
  const int n = ls0001.N;
  const int ml = iwm[0];
  const int mu = iwm[1];
  const int band_width = ml + mu + 1;
  const int band_rows = band_width + ml;
  double* p = wm + kMatrixAt;
  for (int j = 0; j < n; ++j) p[band_width - 1 + static_cast<long>(j) * band_rows] += 1.0;
  int info = 0;
  dgbfa(p, band_rows, n, ml, mu, iwm + kPivotsAt, info);
  if (info != 0) ls0001.MATRIX_ERROR = 1;
}

}  // namespace

void prepj(int* neq, double* y, double* yh, const int& nyh, double* ewt, double* ftem, double* savf, double* wm,
           int* iwm, lsode_f f, lsode_jac jac) {
  Ls0001& s = ls0001;
  const double hl0 = s.L0 * s.H;
  s.MATRIX_CURRENT = 1;
  s.MATRIX_ERROR = 0;
  s.JAC_COUNT += 1;
  switch (s.ITER_TYPE) {
    case 2:
      full_quotients(neq, y, ewt, ftem, savf, wm, hl0, f);
      finish_full(wm, iwm);
      return;
    case 3:
      diagonal(neq, y, yh, nyh, ewt, savf, wm, hl0, f);
      return;
    case 4:
      band_user(neq, y, wm, iwm, hl0, jac);
      finish_band(wm, iwm);
      return;
    case 5:
      band_quotients(neq, y, yh, ewt, ftem, savf, wm, iwm, hl0, f);
      finish_band(wm, iwm);
      return;
    default:
      full_user(neq, y, wm, hl0, jac);
      finish_full(wm, iwm);
      return;
  }
}

void solsy(double* wm, int* iwm, double* x, double* /*tem*/) {
  Ls0001& s = ls0001;
  s.SOLVE_ERROR = 0;
  const int n = s.N;
  switch (s.ITER_TYPE) {
    case 3: {
      double* d = wm + kMatrixAt;
      const double hl0 = s.L0 * s.H;
      const double prev = wm[kDiagHl0At];
      wm[kDiagHl0At] = hl0;
      // A new H*L0 rescales the stored diagonal instead of calling f again.
      if (hl0 != prev) {
        const double r = hl0 / prev;
        for (int i = 0; i < n; ++i) {
          const double dd = 1.0 - (1.0 - 1.0 / d[i]) * r;
          if (std::fabs(dd) == 0.0) {
            s.SOLVE_ERROR = 1;
            return;
          }
          d[i] = 1.0 / dd;
        }
      }
      for (int i = 0; i < n; ++i) x[i] = x[i] * d[i];
      return;
    }
    case 4:
    case 5: {
      const int ml = iwm[0];
      const int mu = iwm[1];
      const int band_rows = 2 * ml + mu + 1;
      dgbsl(wm + kMatrixAt, band_rows, n, ml, mu, iwm + kPivotsAt, x, 0);
      return;
    }
    default:
      dgesl(wm + kMatrixAt, n, n, iwm + kPivotsAt, x, 0);
      return;
  }
}
