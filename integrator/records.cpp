// The integrator's process-wide records, error weights, weighted norm, the sign of a product of 0
// and the unit roundoff.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "integrator/ls0001.h"

// Zero-initialised as a static object: a fresh process counts every flag and counter from 0.
Ls0001 ls0001;
Eh0001 eh0001 = {1, 6};

namespace {
constexpr int REAL_COUNT = 219;
constexpr int INT_COUNT = 39;
static_assert(offsetof(Ls0001, ORDER_LAST) + sizeof(std::int32_t) ==
              REAL_COUNT * sizeof(double) + INT_COUNT * sizeof(std::int32_t));
static_assert(sizeof(int) == sizeof(std::int32_t));
}  // namespace

void ewset(const int& n, const int& itol, const double* rtol, const double* atol,
           const double* values, double* ewt) {
  const Tolerances tol(itol, rtol, atol);
  for (int i = 0; i < n; ++i) ewt[i] = tol.weight(values, i);
}

double vnorm(const int& n, const double* v, const double* w) {
  RmsNorm norm;
  for (int i = 0; i < n; ++i) norm.add(v[i], w[i]);
  return norm.of(n);
}

double zero_product_sign(double a, double b) {
  if (a == 0.0 || b == 0.0) return a * b;
  return std::signbit(a) == std::signbit(b) ? 1.0 : -1.0;
}

// The unit roundoff is the single-precision constant 1.0E-14 widened to double; every
// tolerance test of the integrator is scaled by this value, not by the double nearest 1e-14.
double d1mach(const int& /*selector*/) {
  constexpr float SINGLE_ROUNDOFF = 1.0E-14f;
  return static_cast<double>(SINGLE_ROUNDOFF);
}

void svcom(double* rsav, int* isav) {
  const unsigned char* base = reinterpret_cast<const unsigned char*>(&ls0001);
  std::memcpy(rsav, base, REAL_COUNT * sizeof(double));
  std::memcpy(isav, base + REAL_COUNT * sizeof(double), INT_COUNT * sizeof(std::int32_t));
  isav[INT_COUNT] = eh0001.MSG_FLAG;
  isav[INT_COUNT + 1] = eh0001.MSG_UNIT;
}

void rscom(const double* rsav, const int* isav) {
  unsigned char* base = reinterpret_cast<unsigned char*>(&ls0001);
  std::memcpy(base, rsav, REAL_COUNT * sizeof(double));
  std::memcpy(base + REAL_COUNT * sizeof(double), isav, INT_COUNT * sizeof(std::int32_t));
  eh0001.MSG_FLAG = isav[INT_COUNT];
  eh0001.MSG_UNIT = isav[INT_COUNT + 1];
}
