// Dense and band LU factorisation with partial pivoting by rows, and the matching solves.
// Built on the level-1 BLAS: idamax must pick the first of equal maxima and daxpy must round
// its product and its sum separately, or the factors differ in the last bits.
#include <algorithm>

#include "integrator/blas.h"
#include "integrator/ls0001.h"

namespace {

constexpr int kOne = 1;  // unit stride for every BLAS call

int idamax(int n, const double* x) { return idamax_(&n, x, &kOne); }
void dscal(int n, double a, double* x) { dscal_(&n, &a, x, &kOne); }
void daxpy(int n, double a, const double* x, double* y) { daxpy_(&n, &a, x, &kOne, y, &kOne); }
double ddot(int n, const double* x, const double* y) { return ddot_(&n, x, &kOne, y, &kOne); }

// Element (i, j), 1-based, of a column-major matrix with leading dimension ld.
template <typename T>
T& at(T* a, int ld, int i, int j) {
  return a[(i - 1) + static_cast<long>(ld) * (j - 1)];
}

}  // namespace

// Column k below the diagonal ends up holding the negated multipliers of step k, in the row
// order of that step; the solve replays the interchanges one step at a time.
void dgefa(double* a, const int& lda, const int& n, int* ipvt, int& info) {
  info = 0;
  if (n < 1) return;  // nothing to factor; keeps PIVOTS(N) from being written before the array
  for (int k = 1; k <= n - 1; ++k) {
    const int p = idamax(n - k + 1, &at(a, lda, k, k)) + k - 1;
    ipvt[k - 1] = p;
    if (at(a, lda, p, k) == 0.0) {
      info = k;
      continue;
    }
    if (p != k) {
      std::swap(at(a, lda, p, k), at(a, lda, k, k));
    }
    const double t = -1.0 / at(a, lda, k, k);
    dscal(n - k, t, &at(a, lda, k + 1, k));
    for (int j = k + 1; j <= n; ++j) {
      const double tj = at(a, lda, p, j);
      if (p != k) {
        at(a, lda, p, j) = at(a, lda, k, j);
        at(a, lda, k, j) = tj;
      }
      daxpy(n - k, tj, &at(a, lda, k + 1, k), &at(a, lda, k + 1, j));
    }
  }
  ipvt[n - 1] = n;
  if (at(a, lda, n, n) == 0.0) info = n;
}

void dgesl(const double* a, const int& lda, const int& n, const int* ipvt, double* b, const int& job) {
  if (job == 0) {
    for (int k = 1; k <= n - 1; ++k) {
      const int p = ipvt[k - 1];
      const double t = b[p - 1];
      if (p != k) {
        b[p - 1] = b[k - 1];
        b[k - 1] = t;
      }
      daxpy(n - k, t, &at(a, lda, k + 1, k), &b[k]);
    }
    for (int k = n; k >= 1; --k) {
      b[k - 1] = b[k - 1] / at(a, lda, k, k);
      const double t = -b[k - 1];
      daxpy(k - 1, t, &at(a, lda, 1, k), &b[0]);
    }
    return;
  }
  for (int k = 1; k <= n; ++k) {
    const double t = ddot(k - 1, &at(a, lda, 1, k), &b[0]);
    b[k - 1] = (b[k - 1] - t) / at(a, lda, k, k);
  }
  for (int k = n - 1; k >= 1; --k) {
    b[k - 1] = b[k - 1] + ddot(n - k, &at(a, lda, k + 1, k), &b[k]);
    const int p = ipvt[k - 1];
    if (p != k) std::swap(b[p - 1], b[k - 1]);
  }
}

// Band storage: element (i, j) at row i - j + m of column j, m = ml + mu + 1; rows 1..ml take
// the fill-in of the interchanges and are cleared here just before they are first used.
void dgbfa(double* abd, const int& lda, const int& n, const int& ml, const int& mu, int* ipvt, int& info) {
  const int m = ml + mu + 1;
  info = 0;
  if (n < 1) return;  // nothing to factor; keeps PIVOTS(N) from being written before the array
  const int j1 = std::min(n, m) - 1;
  for (int jz = mu + 2; jz <= j1; ++jz) {
    for (int i = m + 1 - jz; i <= ml; ++i) at(abd, lda, i, jz) = 0.0;
  }
  int jz = j1;
  int ju = 0;
  for (int k = 1; k <= n - 1; ++k) {
    ++jz;
    if (jz <= n && ml >= 1) {
      for (int i = 1; i <= ml; ++i) at(abd, lda, i, jz) = 0.0;
    }
    const int lm = std::min(ml, n - k);
    int l = idamax(lm + 1, &at(abd, lda, m, k)) + m - 1;
    ipvt[k - 1] = l + k - m;
    if (at(abd, lda, l, k) == 0.0) {
      info = k;
      continue;
    }
    if (l != m) std::swap(at(abd, lda, l, k), at(abd, lda, m, k));
    const double t = -1.0 / at(abd, lda, m, k);
    dscal(lm, t, &at(abd, lda, m + 1, k));
    ju = std::min(std::max(ju, mu + ipvt[k - 1]), n);
    int mm = m;
    for (int j = k + 1; j <= ju; ++j) {
      --l;
      --mm;
      const double tj = at(abd, lda, l, j);
      if (l != mm) {
        at(abd, lda, l, j) = at(abd, lda, mm, j);
        at(abd, lda, mm, j) = tj;
      }
      daxpy(lm, tj, &at(abd, lda, m + 1, k), &at(abd, lda, mm + 1, j));
    }
  }
  ipvt[n - 1] = n;
  if (at(abd, lda, m, n) == 0.0) info = n;
}

void dgbsl(const double* abd, const int& lda, const int& n, const int& ml, const int& mu, const int* ipvt,
           double* b, const int& job) {
  const int m = mu + ml + 1;
  if (job == 0) {
    if (ml != 0) {
      for (int k = 1; k <= n - 1; ++k) {
        const int lm = std::min(ml, n - k);
        const int p = ipvt[k - 1];
        const double t = b[p - 1];
        if (p != k) {
          b[p - 1] = b[k - 1];
          b[k - 1] = t;
        }
        daxpy(lm, t, &at(abd, lda, m + 1, k), &b[k]);
      }
    }
    for (int k = n; k >= 1; --k) {
      b[k - 1] = b[k - 1] / at(abd, lda, m, k);
      const int lm = std::min(k, m) - 1;
      const double t = -b[k - 1];
      daxpy(lm, t, &at(abd, lda, m - lm, k), &b[k - lm - 1]);
    }
    return;
  }
  for (int k = 1; k <= n; ++k) {
    const int lm = std::min(k, m) - 1;
    const double t = ddot(lm, &at(abd, lda, m - lm, k), &b[k - lm - 1]);
    b[k - 1] = (b[k - 1] - t) / at(abd, lda, m, k);
  }
  if (ml != 0) {
    for (int k = n - 1; k >= 1; --k) {
      const int lm = std::min(ml, n - k);
      b[k - 1] = b[k - 1] + ddot(lm, &at(abd, lda, m + 1, k), &b[k]);
      const int p = ipvt[k - 1];
      if (p != k) std::swap(b[p - 1], b[k - 1]);
    }
  }
}
