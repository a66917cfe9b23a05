// Method coefficients: the Nordsieck corrector coefficients of every order and the
// error-test constants, computed by rule for Adams (orders 1-12) or BDF (orders 1-5).
#include "integrator/ls0001.h"

namespace {

constexpr int COEF_ROWS = 13;  // rows of the coefficient table
constexpr int TEST_ROWS = 3;   // rows of the test table
constexpr int ADAMS_MAX = 12;
constexpr int BDF_MAX = 5;

// Element (i, q) of COEF_TABLE and element (k, q) of TEST_TABLE, 1-based.
inline double& coef_at(double* coef_table, int i, int q) {
  return coef_table[(i - 1) + COEF_ROWS * (q - 1)];
}
inline double& test_at(double* test_table, int k, int q) {
  return test_table[(k - 1) + TEST_ROWS * (q - 1)];
}

// Adams: p(x) = (x+1)(x+2)...(x+q-1) at order q; its integral and first moment over [-1, 0]
// give the leading coefficient and the error constant.
void adams(double* coef_table, double* test_table) {
  double poly[ADAMS_MAX + 1] = {};  // poly[i] is POLY(i), 1-based
  coef_at(coef_table, 1, 1) = 1.0;
  coef_at(coef_table, 2, 1) = 1.0;
  test_at(test_table, 1, 1) = 0.0;
  test_at(test_table, 2, 1) = 2.0;
  test_at(test_table, 1, 2) = 1.0;
  test_at(test_table, 3, ADAMS_MAX) = 0.0;
  poly[1] = 1.0;
  double fact_inv = 1.0;
  for (int q = 2; q <= ADAMS_MAX; ++q) {
    const double fact_inv_prev = fact_inv;
    fact_inv = fact_inv / static_cast<double>(q);
    const double q_minus_1 = static_cast<double>(q - 1);
    poly[q] = 0.0;
    for (int i = q; i >= 2; --i) {
      const double prod = q_minus_1 * poly[i];
      poly[i] = prod + poly[i - 1];
    }
    poly[1] = q_minus_1 * poly[1];

    double poly_int = poly[1];
    double poly_moment = poly[1] * 0.5;
    double sign = 1.0;
    for (int i = 2; i <= q; ++i) {
      sign = -sign;
      const double term = sign * poly[i];
      poly_int = poly_int + term / static_cast<double>(i);
      poly_moment = poly_moment + term / static_cast<double>(i + 1);
    }

    coef_at(coef_table, 1, q) = fact_inv_prev * poly_int;
    coef_at(coef_table, 2, q) = 1.0;
    for (int i = 2; i <= q; ++i) {
      coef_at(coef_table, i + 1, q) = (fact_inv_prev * poly[i]) / static_cast<double>(i);
    }
    const double r = 1.0 / (fact_inv * poly_moment);
    test_at(test_table, 2, q) = r;
    if (q < ADAMS_MAX) {
      test_at(test_table, 1, q + 1) = (fact_inv * r) / static_cast<double>(q + 1);
    }
    test_at(test_table, 3, q - 1) = r;
  }
}

// BDF: p(x) = (x+1)(x+2)...(x+q) at order q, normalised so that row 2 is 1.
void bdf(double* coef_table, double* test_table) {
  double poly[BDF_MAX + 2] = {};  // poly[i] is POLY(i), 1-based
  poly[1] = 1.0;
  double f = 1.0;
  for (int q = 1; q <= BDF_MAX; ++q) {
    const double dq = static_cast<double>(q);
    poly[q + 1] = 0.0;
    for (int i = q + 1; i >= 2; --i) {
      const double prod = dq * poly[i];
      poly[i] = prod + poly[i - 1];
    }
    poly[1] = dq * poly[1];
    for (int i = 1; i <= q + 1; ++i) {
      coef_at(coef_table, i, q) = poly[i] / poly[2];
    }
    coef_at(coef_table, 2, q) = 1.0;
    test_at(test_table, 1, q) = f;
    test_at(test_table, 2, q) = static_cast<double>(q + 1) / coef_at(coef_table, 1, q);
    test_at(test_table, 3, q) = static_cast<double>(q + 2) / coef_at(coef_table, 1, q);
    f = f / dq;
  }
}

}  // namespace

void cfode(const int& method, double* coef_table, double* test_table) {
  if (method == 2) {
    bdf(coef_table, test_table);
  } else {
    adams(coef_table, test_table);
  }
}
