// The four level-1 vector operations the LU factorisation is built on, with only what it uses:
// positive strides, the first of equal maxima in idamax, and a product and a sum rounded on
// their own in daxpy and ddot (never fused), so the factors are the same bits on every machine.
#pragma once

// Index (1-based) of the first element of largest magnitude: a later element wins only if it is
// strictly larger. 0 when n < 1.
int idamax(const int& n, const double* x, const int& incx);

// x = a*x.
void dscal(const int& n, const double& a, double* x, const int& incx);

// y = y + a*x, element by element; nothing at all when n <= 0 or a = 0.
void daxpy(const int& n, const double& a, const double* x, const int& incx, double* y,
           const int& incy);

// The sum of x(i)*y(i) in index order; 0 when n < 1.
double ddot(const int& n, const double* x, const int& incx, const double* y, const int& incy);
