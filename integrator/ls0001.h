// The integrator's process-wide records and the routines that work on them.
// ls0001 is 219 doubles then 39 4-byte integers; svcom and rscom copy it position by position,
// so the member order below is part of the interface.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "integrator/lsode.h"

struct Ls0001 {
  // --- 219 doubles ---
  double SPARE;
  double CONV_CONST;
  double CONV_RATE;
  double COEF[13];
  double COEF_TABLE[12][13];  // COEF_TABLE[q-1][i-1] is element (i, q): one column per order
  double H_OLD;
  double RATIO_MAX;
  double TEST_TABLE[12][3];  // TEST_TABLE[q-1][k-1] is element (k, q)
  double HL0_RATIO_LIMIT;
  double L0;
  double H;
  double HMIN;
  double HMAX_INV;
  double HU;
  double HL0_RATIO;
  double TCUR;
  double UNIT_ROUNDOFF;
  // --- 39 integers ---
  std::int32_t ILLEGAL_COUNT;
  std::int32_t INIT_DONE;
  std::int32_t HISTORY_AT;
  std::int32_t EWT_AT;
  std::int32_t CORR_SUM_AT;
  std::int32_t FSAVE_AT;
  std::int32_t ITER_MATRIX_AT;
  std::int32_t IMATRIX_AT;
  std::int32_t MXSTEP;
  std::int32_t MXHNIL;
  std::int32_t HNIL_COUNT;
  std::int32_t SAME_TOUT_COUNT;
  std::int32_t STEPS_AT_CALL;
  std::int32_t HISTORY_ROWS;
  std::int32_t STEPS_TO_CHANGE;
  std::int32_t MATRIX_UPDATE;
  std::int32_t HISTORY_COLS;
  std::int32_t METHOD_OLD;
  std::int32_t ORDER_ROWS;
  std::int32_t STEPS_AT_MATRIX;
  std::int32_t CONV_FAIL_FLAG;
  std::int32_t MATRIX_ERROR;
  std::int32_t SOLVE_ERROR;
  std::int32_t MATRIX_CURRENT;
  std::int32_t STEP_START;
  std::int32_t STEP_RESULT;
  std::int32_t COEF_COUNT;
  std::int32_t METHOD;
  std::int32_t ITER_TYPE;
  std::int32_t MAXORD;
  std::int32_t MAX_CORR_ITERS;
  std::int32_t MATRIX_MAX_AGE;
  std::int32_t MAX_CONV_FAILS;
  std::int32_t N;
  std::int32_t ORDER;
  std::int32_t STEP_COUNT;
  std::int32_t F_COUNT;
  std::int32_t JAC_COUNT;
  std::int32_t ORDER_LAST;
};

static_assert(offsetof(Ls0001, COEF) == 3 * sizeof(double));
static_assert(offsetof(Ls0001, COEF_TABLE) == 16 * sizeof(double));
static_assert(offsetof(Ls0001, H_OLD) == 172 * sizeof(double));
static_assert(offsetof(Ls0001, TEST_TABLE) == 174 * sizeof(double));
static_assert(offsetof(Ls0001, UNIT_ROUNDOFF) == 218 * sizeof(double));
static_assert(offsetof(Ls0001, ILLEGAL_COUNT) == 219 * sizeof(double));
static_assert(offsetof(Ls0001, ORDER_LAST) == 219 * sizeof(double) + 38 * sizeof(std::int32_t));

struct Eh0001 {
  std::int32_t MSG_FLAG;
  std::int32_t MSG_UNIT;
};

// Statically zero at process start; eh0001 starts as {1, 6}.
extern Ls0001 ls0001;
extern Eh0001 eh0001;

// The largest order of Adams and of BDF: MAXORD's default and upper limit.
inline constexpr int MORD[2] = {12, 5};

// The step's limits that every problem set-up gives it, in the members of the same names: the
// drift of H·L0 from its value at the last matrix beyond which the matrix is formed again, the
// corrector iterations of one attempt, the steps after which the matrix is formed again, and the
// convergence failures that end one step.
struct StepLimits {
  double HL0_RATIO_LIMIT;
  int MAX_CORR_ITERS;
  int MATRIX_MAX_AGE;
  int MAX_CONV_FAILS;
};
inline constexpr StepLimits STEP_LIMITS = {0.3, 3, 20, 10};

// Units of roundoff by which a time test is widened: the start of the last step (for output
// times inside it) and the nearness of TCUR to TCRIT.
constexpr double ROUNDOFF_SLACK = 100.0;

// The start of the last step, widened by ROUNDOFF_SLACK units of roundoff of HU.
inline double last_step_start() {
  return ls0001.TCUR - ((ls0001.UNIT_ROUNDOFF * ROUNDOFF_SLACK) + 1.0) * ls0001.HU;
}

// The sign of a product of 0: ±1 with the sign of the exact product a·b where it underflowed
// although neither factor is 0, else the product itself, a zero. Out of line: it is rare.
double zero_product_sign(double a, double b);

// a·b for a test of its sign against 0. Where the product underflows to 0 although neither
// factor is 0, ±1 with the sign of the exact product: the time tests multiply a time difference
// by a step size, and at time scales below about 1e-154 that product underflows. A product that
// is not 0 or has a factor of 0 is returned as it is, NaN and infinities included. Every time test
// makes one, so the product decides here and only a 0 goes to the rule.
inline double signed_product(double a, double b) {
  const double p = a * b;
  if (p != 0.0) return p;
  return zero_product_sign(a, b);
}

// Whether t lies beyond either end of the last step, from step_start (last_step_start()) to TCUR,
// where no output point can be interpolated.
inline bool outside_last_step(double t, double step_start) {
  return signed_product(t - step_start, t - ls0001.TCUR) > 0.0;
}

// The ratio that rescales a step of abs_h to abs_h·ratio, held to HMAX: as it is while the new
// step is at most HMAX, that is while its excess (abs_h·HMAX_INV)·ratio is at most 1, and otherwise
// divided by that excess. Where the excess overflows, dividing would make the step 0: the ratio is
// then the one that makes the step HMAX, (1/HMAX_INV)/abs_h. A first step H0 is the step of length
// 1 rescaled by abs(H0), whose excess abs(H0)·HMAX_INV is the same product.
inline double hmax_bound(double abs_h, double ratio) {
  const double excess = (abs_h * ls0001.HMAX_INV) * ratio;
  if (!(excess > 1.0)) return ratio;
  if (std::isinf(excess)) return (1.0 / ls0001.HMAX_INV) / abs_h;
  return ratio / excess;
}

// ITOL says which tolerances are vectors (one per component) and which one scalar for all.
inline bool rtol_is_vector(int itol) { return itol == 3 || itol == 4; }
inline bool atol_is_vector(int itol) { return itol == 2 || itol == 4; }

// The caller's tolerances as ITOL lays them out, for every reader of RTOL and ATOL.
struct Tolerances {
  const double* rtol;
  const double* atol;
  bool rtol_vector;
  bool atol_vector;

  Tolerances(int itol, const double* rtol_in, const double* atol_in)
      : rtol(rtol_in),
        atol(atol_in),
        rtol_vector(rtol_is_vector(itol)),
        atol_vector(atol_is_vector(itol)) {}
  // The tolerances of component i (0-based): its own or the one scalar.
  double rtol_of(int i) const { return rtol_vector ? rtol[i] : rtol[0]; }
  double atol_of(int i) const { return atol_vector ? atol[i] : atol[0]; }
  // The error weight of component i of values: abs(value)·RTOL + ATOL.
  double weight(const double* values, int i) const {
    const double scaled = std::fabs(values[i]) * rtol_of(i);
    return scaled + atol_of(i);
  }
};

// The weighted root-mean-square norm, summed term by term in index order: each product v·w and
// its square are rounded on their own before the square is added. vnorm is made of it, and so is
// the norm in weights that are not stored.
struct RmsNorm {
  double sum = 0.0;

  void add(double v, double w) {
    const double p = v * w;
    const double sq = p * p;
    sum = sum + sq;
  }
  double of(int n) const { return std::sqrt(sum / static_cast<double>(n)); }
};

// Error weights, weighted RMS norm, unit roundoff, save and restore of both records.
void ewset(const int& n, const int& itol, const double* rtol, const double* atol,
           const double* values, double* ewt);
double vnorm(const int& n, const double* v, const double* w);
double d1mach(const int& selector);
void svcom(double* rsav, int* isav);
void rscom(const double* rsav, const int* isav);

// Method coefficients: COEF_TABLE (13 x 12) and TEST_TABLE (3 x 12), column-major.
void cfode(const int& method, double* coef_table, double* test_table);

// Interpolation of HISTORY to time t (derivative k) into deriv, with the checks of k and of t.
void intdy(const double& t, const int& k, const double* history, const int& history_rows,
           double* deriv, int& interp_flag);
// The same without the checks, for a caller that has made them: 0 <= k <= ORDER and t not
// outside the last step.
void interpolate_history(double t, int k, const double* history, int history_rows, double* deriv);

// Dense and band LU factorisation with partial pivoting, and the solves (job 0: P x = b, else P^T x
// = b).
void dgefa(double* matrix, const int& ld, const int& n, int* pivots, int& info);
void dgesl(const double* matrix, const int& ld, const int& n, const int* pivots, double* b,
           const int& job);
void dgbfa(double* band, const int& ld, const int& n, const int& ml, const int& mu, int* pivots,
           int& info);
void dgbsl(const double* band, const int& ld, const int& n, const int& ml, const int& mu,
           const int* pivots, double* b, const int& job);

// Iteration matrix and its solve: iter_matrix is ITER_MATRIX in RWORK, imatrix the integer block of
// IWORK (ML, MU, PIVOTS); scratch takes N values of F, and the solve's fourth vector is not read.
void prepj(int* neq, double* y, double* history, const int& history_rows, double* ewt,
           double* scratch, double* fsave, double* iter_matrix, int* imatrix, lsode_f f,
           lsode_jac jac);
void solsy(double* iter_matrix, int* imatrix, double* x, double* unused);

using prepj_fn = void (*)(int*, double*, double*, const int&, double*, double*, double*, double*,
                          int*, lsode_f, lsode_jac);
using solsy_fn = void (*)(double*, int*, double*, double*);

// One step; history and history_flat are both HISTORY (as columns and as one vector).
void stode(int* neq, double* y, double* history, const int& history_rows, double* history_flat,
           double* ewt, double* fsave, double* corr_sum, double* iter_matrix, int* imatrix,
           lsode_f f, lsode_jac jac, prepj_fn matrix_routine, solsy_fn solve_routine);

// The solver message writer. msg_text holds the text blank-padded to whole words of 4 characters.
void xerrwv(const char* msg_text, const int& msg_length, const int& msg_number,
            const int& msg_level, const int& msg_nint, const int& i1, const int& i2,
            const int& msg_nreal, const double& r1, const double& r2);
