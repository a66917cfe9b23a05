// Level-1 vector operations of the LU factorisation. Built like the rest of the integrator with
// unfused arithmetic: each product is rounded before it is added.
#include "integrator/blas.h"

#include <cmath>
#include <cstddef>

int idamax(const int& n, const double* x, const int& incx) {
  if (n < 1) return 0;
  int best = 1;
  double largest = std::fabs(x[0]);
  for (int i = 2; i <= n; ++i) {
    const double v = std::fabs(x[static_cast<std::ptrdiff_t>(i - 1) * incx]);
    if (v > largest) {
      best = i;
      largest = v;
    }
  }
  return best;
}

// The scale factors are copied first: a reference could alias the vector being written.
void dscal(const int& n, const double& a, double* x, const int& incx) {
  const double scale = a;
  for (int i = 0; i < n; ++i) {
    double& xi = x[static_cast<std::ptrdiff_t>(i) * incx];
    xi = scale * xi;
  }
}

void daxpy(const int& n, const double& a, const double* x, const int& incx, double* y,
           const int& incy) {
  const double scale = a;
  if (n <= 0 || scale == 0.0) return;
  for (int i = 0; i < n; ++i) {
    double& yi = y[static_cast<std::ptrdiff_t>(i) * incy];
    const double product = scale * x[static_cast<std::ptrdiff_t>(i) * incx];
    yi = yi + product;
  }
}

double ddot(const int& n, const double* x, const int& incx, const double* y, const int& incy) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double product =
        x[static_cast<std::ptrdiff_t>(i) * incx] * y[static_cast<std::ptrdiff_t>(i) * incy];
    sum = sum + product;
  }
  return sum;
}
