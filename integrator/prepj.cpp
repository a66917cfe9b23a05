// The iteration matrix P = I - H*L0*J of the chord corrector (five ways of forming J), its
// factorisation, and the solve P x = b with the stored factors.
#include <algorithm>
#include <cmath>

#include "integrator/ls0001.h"

namespace {

// Offsets in ITER_MATRIX (0-based): the relative increment, the H*L0 of the stored
// diagonal, then the matrix itself. Offsets in the integer block: ML, MU and the pivots.
constexpr int REL_INCR_AT = 0;
constexpr int DIAG_HL0_AT = 1;
constexpr int MATRIX_AT = 2;
constexpr int ML_AT = 0;
constexpr int MU_AT = 1;
constexpr int PIVOTS_AT = 20;

// the increment base is this many roundoffs of H*N*norm(f)
constexpr double INCR_BASE_SCALE = 1000.0;
// the diagonal approximation moves Y by this share of the correction
constexpr double DIAG_FRACTION = 0.1;

// The larger of two values; the first when they compare equal or either is a NaN.
double larger(double a, double b) { return (a < b) ? b : a; }

// Rows of the band storage: the band itself and ML rows above it for the fill-in.
int band_rows(int ml, int mu) { return 2 * ml + mu + 1; }

// Base of the difference-quotient increments: a multiple of the unit roundoff scaled by the
// size of the step and of f, or 1 when that product is zero.
double increment_base(const double* fsave, const double* ewt) {
  const Ls0001& s = ls0001;
  const double fsave_norm = vnorm(s.N, fsave, ewt);
  const double incr_base =
      (((INCR_BASE_SCALE * std::fabs(s.H)) * s.UNIT_ROUNDOFF) * static_cast<double>(s.N)) *
      fsave_norm;
  return incr_base == 0.0 ? 1.0 : incr_base;
}

void full_user(int* neq, double* y, double* iter_matrix, double h_l0, lsode_jac jac) {
  const int n = ls0001.N;
  double* p = iter_matrix + MATRIX_AT;
  const long len = static_cast<long>(n) * n;
  for (long i = 0; i < len; ++i) p[i] = 0.0;
  int zero_ml = 0;
  int zero_mu = 0;
  int nrows = n;
  jac(neq, &ls0001.TCUR, y, &zero_ml, &zero_mu, p, &nrows);
  for (long i = 0; i < len; ++i) p[i] = -(h_l0 * p[i]);
}

void full_quotients(int* neq, double* y, double* ewt, double* scratch, double* fsave,
                    double* iter_matrix, double h_l0, lsode_f f) {
  const int n = ls0001.N;
  const double incr_base = increment_base(fsave, ewt);
  const double rel_incr = iter_matrix[REL_INCR_AT];
  for (int j = 0; j < n; ++j) {
    const double y0 = y[j];
    const double incr = larger(rel_incr * std::fabs(y0), incr_base / ewt[j]);
    y[j] = incr + y0;
    f(neq, &ls0001.TCUR, y, scratch);
    double* col = iter_matrix + MATRIX_AT + static_cast<long>(j) * n;
    const double scale = h_l0 / incr;
    for (int i = 0; i < n; ++i) col[i] = -((scratch[i] - fsave[i]) * scale);
    y[j] = y0;
  }
  ls0001.F_COUNT += n;
}

void finish_full(double* iter_matrix, int* imatrix) {
  const int n = ls0001.N;
  double* p = iter_matrix + MATRIX_AT;
  for (int i = 0; i < n; ++i) p[static_cast<long>(i) * (n + 1)] += 1.0;
  int info = 0;
  dgefa(p, n, n, imatrix + PIVOTS_AT, info);
  if (info != 0) ls0001.MATRIX_ERROR = 1;
}

// Diagonal approximation: one evaluation of f at a point displaced along the predicted
// correction; the stored values approximate 1/(1 - H*L0*df(i)/dy(i)).
void diagonal(int* neq, double* y, double* history, int history_rows, double* ewt, double* fsave,
              double* iter_matrix, double h_l0, lsode_f f) {
  Ls0001& s = ls0001;
  const int n = s.N;
  double* diag = iter_matrix + MATRIX_AT;
  const double* history_col2 = history + history_rows;
  iter_matrix[DIAG_HL0_AT] = h_l0;
  const double r = s.L0 * DIAG_FRACTION;
  for (int i = 0; i < n; ++i) {
    const double g = s.H * fsave[i] - history_col2[i];
    y[i] = g * r + y[i];
  }
  f(neq, &s.TCUR, y, diag);
  s.F_COUNT += 1;
  for (int i = 0; i < n; ++i) {
    const double g = s.H * fsave[i] - history_col2[i];
    const double share_g = DIAG_FRACTION * g;
    const double divisor = share_g - (diag[i] - fsave[i]) * s.H;
    diag[i] = 1.0;
    if (std::fabs(g) < s.UNIT_ROUNDOFF / ewt[i]) continue;
    if (std::fabs(divisor) == 0.0) {
      s.MATRIX_ERROR = 1;
      return;
    }
    diag[i] = share_g / divisor;
  }
}

void band_user(int* neq, double* y, double* iter_matrix, const int* imatrix, double h_l0,
               lsode_jac jac) {
  const int n = ls0001.N;
  int ml = imatrix[ML_AT];
  int mu = imatrix[MU_AT];
  int rows = band_rows(ml, mu);
  double* p = iter_matrix + MATRIX_AT;
  const long len = static_cast<long>(rows) * n;
  for (long i = 0; i < len; ++i) p[i] = 0.0;
  // The caller's band starts ml rows down, leaving the fill-in rows above it.
  jac(neq, &ls0001.TCUR, y, &ml, &mu, p + ml, &rows);
  for (long i = 0; i < len; ++i) p[i] = -(h_l0 * p[i]);
}

// Columns band_width apart touch disjoint rows of the band, so they share one call of f.
void band_quotients(int* neq, double* y, double* history, double* ewt, double* scratch,
                    double* fsave, double* iter_matrix, const int* imatrix, double h_l0,
                    lsode_f f) {
  const int n = ls0001.N;
  const int ml = imatrix[ML_AT];
  const int mu = imatrix[MU_AT];
  const int band_width = ml + mu + 1;
  const int band_groups = std::min(band_width, n);
  const int rows = band_rows(ml, mu);
  const double incr_base = increment_base(fsave, ewt);
  const double rel_incr = iter_matrix[REL_INCR_AT];
  for (int j = 1; j <= band_groups; ++j) {
    for (int k = j; k <= n; k += band_width) {
      const double yk = y[k - 1];
      y[k - 1] = larger(rel_incr * std::fabs(yk), incr_base / ewt[k - 1]) + yk;
    }
    f(neq, &ls0001.TCUR, y, scratch);
    for (int k = j; k <= n; k += band_width) {
      const double yk = history[k - 1];  // HISTORY(k, 1)
      y[k - 1] = yk;
      const double incr = larger(rel_incr * std::fabs(yk), incr_base / ewt[k - 1]);
      const double scale = h_l0 / incr;
      const int i1 = std::max(k - mu, 1);
      const int i2 = std::min(k + ml, n);
      // element (i, k) sits at row i - k + band_width of column k
      double* col = iter_matrix + MATRIX_AT + static_cast<long>(k - 1) * rows;
      for (int i = i1; i <= i2; ++i) {
        col[i - k + band_width - 1] = -((scratch[i - 1] - fsave[i - 1]) * scale);
      }
    }
  }
  ls0001.F_COUNT += band_groups;
}

void finish_band(double* iter_matrix, int* imatrix) {
  const int n = ls0001.N;
  const int ml = imatrix[ML_AT];
  const int mu = imatrix[MU_AT];
  const int band_width = ml + mu + 1;
  const int rows = band_rows(ml, mu);
  double* p = iter_matrix + MATRIX_AT;
  for (int j = 0; j < n; ++j) p[band_width - 1 + static_cast<long>(j) * rows] += 1.0;
  int info = 0;
  dgbfa(p, rows, n, ml, mu, imatrix + PIVOTS_AT, info);
  if (info != 0) ls0001.MATRIX_ERROR = 1;
}

}  // namespace

void prepj(int* neq, double* y, double* history, const int& history_rows, double* ewt,
           double* scratch, double* fsave, double* iter_matrix, int* imatrix, lsode_f f,
           lsode_jac jac) {
  Ls0001& s = ls0001;
  const double h_l0 = s.L0 * s.H;
  s.MATRIX_CURRENT = 1;
  s.MATRIX_ERROR = 0;
  s.JAC_COUNT += 1;
  switch (s.ITER_TYPE) {
    case LSODE_ITER_FULL_DQ:
      full_quotients(neq, y, ewt, scratch, fsave, iter_matrix, h_l0, f);
      finish_full(iter_matrix, imatrix);
      return;
    case LSODE_ITER_DIAGONAL:
      diagonal(neq, y, history, history_rows, ewt, fsave, iter_matrix, h_l0, f);
      return;
    case LSODE_ITER_BAND_JAC:
      band_user(neq, y, iter_matrix, imatrix, h_l0, jac);
      finish_band(iter_matrix, imatrix);
      return;
    case LSODE_ITER_BAND_DQ:
      band_quotients(neq, y, history, ewt, scratch, fsave, iter_matrix, imatrix, h_l0, f);
      finish_band(iter_matrix, imatrix);
      return;
    default:  // LSODE_ITER_FULL_JAC
      full_user(neq, y, iter_matrix, h_l0, jac);
      finish_full(iter_matrix, imatrix);
      return;
  }
}

void solsy(double* iter_matrix, int* imatrix, double* x, double* /*unused*/) {
  Ls0001& s = ls0001;
  s.SOLVE_ERROR = 0;
  const int n = s.N;
  switch (s.ITER_TYPE) {
    case LSODE_ITER_DIAGONAL: {
      double* diag = iter_matrix + MATRIX_AT;
      const double h_l0 = s.L0 * s.H;
      const double h_l0_prev = iter_matrix[DIAG_HL0_AT];
      iter_matrix[DIAG_HL0_AT] = h_l0;
      // A new H*L0 rescales the stored diagonal instead of calling f again.
      if (h_l0 != h_l0_prev) {
        const double r = h_l0 / h_l0_prev;
        for (int i = 0; i < n; ++i) {
          const double divisor = 1.0 - (1.0 - 1.0 / diag[i]) * r;
          if (std::fabs(divisor) == 0.0) {
            s.SOLVE_ERROR = 1;
            return;
          }
          diag[i] = 1.0 / divisor;
        }
      }
      for (int i = 0; i < n; ++i) x[i] = x[i] * diag[i];
      return;
    }
    case LSODE_ITER_BAND_JAC:
    case LSODE_ITER_BAND_DQ: {
      const int ml = imatrix[ML_AT];
      const int mu = imatrix[MU_AT];
      dgbsl(iter_matrix + MATRIX_AT, band_rows(ml, mu), n, ml, mu, imatrix + PIVOTS_AT, x, 0);
      return;
    }
    default:
      dgesl(iter_matrix + MATRIX_AT, n, n, imatrix + PIVOTS_AT, x, 0);
      return;
  }
}
