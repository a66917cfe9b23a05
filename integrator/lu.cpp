// Dense and band LU factorisation with partial pivoting by rows, and the matching solves.
// Built on the level-1 vector operations of blas.cpp: idamax picks the first of equal maxima and
// daxpy rounds its product and its sum separately, or the factors would differ in the last bits.
#include <algorithm>

#include "integrator/blas.h"
#include "integrator/ls0001.h"

namespace {

constexpr int UNIT_STRIDE = 1;  // every vector operation runs along a column or a right-hand side

// Element (i, j), 1-based, of a column-major matrix with leading dimension ld.
template <typename T>
T& at(T* matrix, int ld, int i, int j) {
  return matrix[(i - 1) + static_cast<long>(ld) * (j - 1)];
}

}  // namespace

// Column k below the diagonal ends up holding the negated multipliers of step k, in the row
// order of that step; the solve replays the interchanges one step at a time.
void dgefa(double* matrix, const int& ld, const int& n, int* pivots, int& info) {
  info = 0;
  if (n < 1) return;  // nothing to factor; keeps PIVOTS(N) from being written before the array
  for (int k = 1; k <= n - 1; ++k) {
    const int p = idamax(n - k + 1, &at(matrix, ld, k, k), UNIT_STRIDE) + k - 1;
    pivots[k - 1] = p;
    if (at(matrix, ld, p, k) == 0.0) {
      info = k;
      continue;
    }
    if (p != k) {
      std::swap(at(matrix, ld, p, k), at(matrix, ld, k, k));
    }
    const double t = -1.0 / at(matrix, ld, k, k);
    dscal(n - k, t, &at(matrix, ld, k + 1, k), UNIT_STRIDE);
    for (int j = k + 1; j <= n; ++j) {
      const double tj = at(matrix, ld, p, j);
      if (p != k) {
        at(matrix, ld, p, j) = at(matrix, ld, k, j);
        at(matrix, ld, k, j) = tj;
      }
      daxpy(n - k, tj, &at(matrix, ld, k + 1, k), UNIT_STRIDE, &at(matrix, ld, k + 1, j),
            UNIT_STRIDE);
    }
  }
  pivots[n - 1] = n;
  if (at(matrix, ld, n, n) == 0.0) info = n;
}

void dgesl(const double* matrix, const int& ld, const int& n, const int* pivots, double* b,
           const int& job) {
  if (job == 0) {
    for (int k = 1; k <= n - 1; ++k) {
      const int p = pivots[k - 1];
      const double t = b[p - 1];
      if (p != k) {
        b[p - 1] = b[k - 1];
        b[k - 1] = t;
      }
      daxpy(n - k, t, &at(matrix, ld, k + 1, k), UNIT_STRIDE, &b[k], UNIT_STRIDE);
    }
    for (int k = n; k >= 1; --k) {
      b[k - 1] = b[k - 1] / at(matrix, ld, k, k);
      const double t = -b[k - 1];
      daxpy(k - 1, t, &at(matrix, ld, 1, k), UNIT_STRIDE, &b[0], UNIT_STRIDE);
    }
    return;
  }
  for (int k = 1; k <= n; ++k) {
    const double t = ddot(k - 1, &at(matrix, ld, 1, k), UNIT_STRIDE, &b[0], UNIT_STRIDE);
    b[k - 1] = (b[k - 1] - t) / at(matrix, ld, k, k);
  }
  for (int k = n - 1; k >= 1; --k) {
    b[k - 1] = b[k - 1] + ddot(n - k, &at(matrix, ld, k + 1, k), UNIT_STRIDE, &b[k], UNIT_STRIDE);
    const int p = pivots[k - 1];
    if (p != k) std::swap(b[p - 1], b[k - 1]);
  }
}

// Band storage: element (i, j) at row i - j + m of column j, m = ml + mu + 1; rows 1..ml take
// the fill-in of the interchanges and are cleared here just before they are first used.
void dgbfa(double* band, const int& ld, const int& n, const int& ml, const int& mu, int* pivots,
           int& info) {
  const int m = ml + mu + 1;
  info = 0;
  if (n < 1) return;  // nothing to factor; keeps PIVOTS(N) from being written before the array
  const int j1 = std::min(n, m) - 1;
  for (int jz = mu + 2; jz <= j1; ++jz) {
    for (int i = m + 1 - jz; i <= ml; ++i) at(band, ld, i, jz) = 0.0;
  }
  int jz = j1;
  int ju = 0;
  for (int k = 1; k <= n - 1; ++k) {
    ++jz;
    if (jz <= n && ml >= 1) {
      for (int i = 1; i <= ml; ++i) at(band, ld, i, jz) = 0.0;
    }
    const int lm = std::min(ml, n - k);
    int l = idamax(lm + 1, &at(band, ld, m, k), UNIT_STRIDE) + m - 1;
    pivots[k - 1] = l + k - m;
    if (at(band, ld, l, k) == 0.0) {
      info = k;
      continue;
    }
    if (l != m) std::swap(at(band, ld, l, k), at(band, ld, m, k));
    const double t = -1.0 / at(band, ld, m, k);
    dscal(lm, t, &at(band, ld, m + 1, k), UNIT_STRIDE);
    ju = std::min(std::max(ju, mu + pivots[k - 1]), n);
    int mm = m;
    for (int j = k + 1; j <= ju; ++j) {
      --l;
      --mm;
      const double tj = at(band, ld, l, j);
      if (l != mm) {
        at(band, ld, l, j) = at(band, ld, mm, j);
        at(band, ld, mm, j) = tj;
      }
      daxpy(lm, tj, &at(band, ld, m + 1, k), UNIT_STRIDE, &at(band, ld, mm + 1, j), UNIT_STRIDE);
    }
  }
  pivots[n - 1] = n;
  if (at(band, ld, m, n) == 0.0) info = n;
}

void dgbsl(const double* band, const int& ld, const int& n, const int& ml, const int& mu,
           const int* pivots, double* b, const int& job) {
  const int m = mu + ml + 1;
  if (job == 0) {
    if (ml != 0) {
      for (int k = 1; k <= n - 1; ++k) {
        const int lm = std::min(ml, n - k);
        const int p = pivots[k - 1];
        const double t = b[p - 1];
        if (p != k) {
          b[p - 1] = b[k - 1];
          b[k - 1] = t;
        }
        daxpy(lm, t, &at(band, ld, m + 1, k), UNIT_STRIDE, &b[k], UNIT_STRIDE);
      }
    }
    for (int k = n; k >= 1; --k) {
      b[k - 1] = b[k - 1] / at(band, ld, m, k);
      const int lm = std::min(k, m) - 1;
      const double t = -b[k - 1];
      daxpy(lm, t, &at(band, ld, m - lm, k), UNIT_STRIDE, &b[k - lm - 1], UNIT_STRIDE);
    }
    return;
  }
  for (int k = 1; k <= n; ++k) {
    const int lm = std::min(k, m) - 1;
    const double t = ddot(lm, &at(band, ld, m - lm, k), UNIT_STRIDE, &b[k - lm - 1], UNIT_STRIDE);
    b[k - 1] = (b[k - 1] - t) / at(band, ld, m, k);
  }
  if (ml != 0) {
    for (int k = n - 1; k >= 1; --k) {
      const int lm = std::min(ml, n - k);
      b[k - 1] = b[k - 1] + ddot(lm, &at(band, ld, m + 1, k), UNIT_STRIDE, &b[k], UNIT_STRIDE);
      const int p = pivots[k - 1];
      if (p != k) std::swap(b[p - 1], b[k - 1]);
    }
  }
}
