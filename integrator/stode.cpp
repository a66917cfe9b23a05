// One step of the integration on the Nordsieck history: predict, correct, test the local error,
// then choose the step size and order of the next step, or recover from a failure.
//
// The step is a short loop over phases. Each phase returns the next one; the public result
// (STEP_RESULT) is cleared at entry and given its value once, at the end. Every floating-point
// operation keeps its grouping: the results of whole runs depend on the last bit.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "integrator/ls0001.h"
#include "textrec/textrec.h"

namespace {

// ---- control constants of the step ----

constexpr double RATIO_MAX_FIRST = 10000.0;  // RATIO_MAX from the first step to the first change
// RATIO_MAX after a change that follows an accepted step
constexpr double RATIO_MAX_AFTER_CHANGE = 10.0;
constexpr double RATIO_MAX_AFTER_FAILURE = 2.0;  // RATIO_MAX after any failure in the call
constexpr double CONV_RATE_NEW_MATRIX = 0.7;  // CONV_RATE at the first step and after a new matrix
constexpr double CONV_RATE_DECAY = 0.2;    // CONV_RATE falls by at most this factor per iteration
constexpr double CONV_RATE_WEIGHT = 1.5;   // weight of CONV_RATE in the convergence test
constexpr double DIVERGENCE_FACTOR = 2.0;  // an increment this much above the last one diverges
constexpr double CONV_CONST_NUMERATOR = 0.5;  // CONV_CONST = 0.5/(ORDER + 2)
constexpr double HMIN_SLACK = 1.00001;        // abs(H) up to HMIN times this counts as at HMIN
constexpr double MIN_RATIO_TO_CHANGE =
    1.1;  // after an accepted step, smaller ratios change nothing
constexpr double CONV_FAILURE_RATIO = 0.25;  // H_RATIO after a hard convergence failure
// H_RATIO cap from the second failed error test on
constexpr double REPEATED_FAILURE_RATIO_CAP = 0.2;
constexpr double RESTART_RATIO = 0.1;  // H_RATIO of the restart at order 1
// The step ratios 1/((ERR**e)*SAFETY + FLOOR) for the same, the lower and the higher order.
constexpr double SAME_SAFETY = 1.2;
constexpr double SAME_FLOOR = 1.2e-6;
constexpr double DOWN_SAFETY = 1.3;
constexpr double DOWN_FLOOR = 1.3e-6;
constexpr double UP_SAFETY = 1.4;
constexpr double UP_FLOOR = 1.4e-6;
constexpr int FIRST_STEPS_TO_CHANGE = 2;     // STEPS_TO_CHANGE at the first step
constexpr int STEPS_AFTER_NO_CHANGE = 3;     // STEPS_TO_CHANGE after a choice that changed nothing
constexpr int STEPS_AFTER_RESTART = 5;       // STEPS_TO_CHANGE after the restart at order 1
constexpr int FIRST_CAPPED_FAILURE = 2;      // the failed error test from which H_RATIO is capped
constexpr int FAILURES_BEFORE_RESTART = 2;   // failed error tests that keep the chosen order
constexpr int MAX_ERROR_TEST_FAILURES = 10;  // failed error tests that end the step

// What the step does next (internal control, never seen by the caller).
enum class Next {
  Predict,           // advance TCUR and predict the history, then correct
  ZeroStep,          // H has shrunk to 0: the step fails
  ErrorTest,         // the corrector converged
  Rescale,           // apply H_RATIO with the HMIN bound
  RescaleUnbounded,  // apply H_RATIO without the HMIN bound
  Done,              // the step ends; Call::end says how
};

// How the step ends; mapped to STEP_RESULT in one place.
enum class End { Accepted, ErrorTestFailed, ConvergenceFailed };

// The outcome of one corrector attempt at the predicted values.
enum class Attempt { Converged, NotConverged, MatrixSingular };

// The arguments and working values of one call.
struct Call {
  int* neq;
  double* y;
  double* history;  // HISTORY as columns of history_rows rows
  int history_rows;
  double* history_flat;  // the same storage as one flat vector
  double* ewt;
  double* fsave;
  double* corr_sum;
  double* iter_matrix;
  int* imatrix;
  lsode_f f;
  lsode_jac jac;
  prepj_fn matrix_routine;
  solsy_fn solve_routine;

  double tcur_old = 0.0;        // TCUR at entry
  int corr_iter = 0;            // corrector iterations in the current attempt
  double corr_norm = 0.0;       // norm of the latest corrector increment
  double corr_norm_prev = 0.0;  // norm of the previous one
  int conv_fail_count = 0;      // convergence failures that reduced H
  int error_test_fails = 0;     // failed error tests in this call
  double h_ratio = 0.0;         // ratio for the next rescaling
  double err_same = 0.0;        // error estimate at the current order
  bool accepted = false;        // a rescaling now ends the step instead of predicting again
  End end = End::Accepted;

  // Column j of HISTORY, 1-based.
  double* col(int j) const { return history + static_cast<std::ptrdiff_t>(j - 1) * history_rows; }
};

Ls0001& ls = ls0001;

// TEST_TABLE(k, q), 1-based.
double test_table(int k, int q) { return ls.TEST_TABLE[q - 1][k - 1]; }

void call_f(Call& c) {
  c.f(c.neq, &ls.TCUR, c.y, c.fsave);
  ls.F_COUNT = ls.F_COUNT + 1;
}

// The step ratio 1/((err**exponent)*safety + offset).
double step_ratio(double err, double exponent, double safety, double offset) {
  return 1.0 / (textrec::powdd(err, exponent) * safety + offset);
}

// The one exit for failures.
Next fail(Call& c, End why) {
  c.end = why;
  return Next::Done;
}

Next end_accepted(Call& c) {
  c.end = End::Accepted;
  return Next::Done;
}

// COEF for the current order, and the values that follow from it.
void load_coefficients(Call& c) {
  for (int i = 0; i < ls.COEF_COUNT; ++i) ls.COEF[i] = ls.COEF_TABLE[ls.ORDER - 1][i];
  ls.HL0_RATIO = (ls.COEF[0] * ls.HL0_RATIO) / ls.L0;
  ls.L0 = ls.COEF[0];
  ls.CONV_CONST = CONV_CONST_NUMERATOR / static_cast<double>(ls.ORDER + 2);
  ls.ORDER_ROWS = ls.ORDER * c.history_rows;
}

// Multiplies the history by the Pascal triangle, or undoes that product with the same loop and
// subtraction, over every row of the storage.
void pascal(Call& c, bool undo) {
  const int end = ls.ORDER_ROWS;
  double* h = c.history_flat;
  int p = end;
  for (int k = 1; k <= ls.ORDER; ++k) {
    p -= c.history_rows;
    if (undo) {
      for (int q = p; q < end; ++q) h[q] = h[q] - h[q + c.history_rows];
    } else {
      for (int q = p; q < end; ++q) h[q] = h[q] + h[q + c.history_rows];
    }
  }
}

bool at_hmin() { return std::fabs(ls.H) <= ls.HMIN * HMIN_SLACK; }

// A step size that has shrunk to 0 (a reduction that underflowed) can never advance the time: the
// step fails as at HMIN: as a convergence failure when only convergence failures made it shrink,
// otherwise (a failed error test among them) as a failed error test.
Next zero_step(Call& c) {
  const bool after_convergence_failure = c.error_test_fails == 0 && ls.CONV_FAIL_FLAG == 2;
  return fail(c, after_convergence_failure ? End::ConvergenceFailed : End::ErrorTestFailed);
}

// ---- set-up by STEP_START ----

Next changed_h(Call& c) {
  if (ls.H == ls.H_OLD) return Next::Predict;
  c.h_ratio = ls.H / ls.H_OLD;
  ls.H = ls.H_OLD;
  return Next::RescaleUnbounded;
}

// MAXORD fell below ORDER: drop to MAXORD; FSAVE holds the history column that is no longer kept.
Next reduce_order(Call& c) {
  ls.COEF_COUNT = ls.HISTORY_COLS;
  ls.ORDER = ls.MAXORD;
  load_coefficients(c);
  const double err_down = vnorm(ls.N, c.fsave, c.ewt) / test_table(1, ls.COEF_COUNT);
  const double ratio_down =
      step_ratio(err_down, 1.0 / static_cast<double>(ls.COEF_COUNT), DOWN_SAFETY, DOWN_FLOOR);
  c.h_ratio = std::min(ratio_down, 1.0);
  if (ls.H == ls.H_OLD) return Next::Rescale;
  c.h_ratio = std::min(c.h_ratio, std::fabs(ls.H / ls.H_OLD));
  ls.H = ls.H_OLD;
  return Next::RescaleUnbounded;
}

Next changed_inputs(Call& c) {
  ls.MATRIX_UPDATE = ls.ITER_TYPE;
  ls.HISTORY_COLS = ls.MAXORD + 1;
  if (ls.STEPS_TO_CHANGE == 1) ls.STEPS_TO_CHANGE = 2;
  if (ls.METHOD != ls.METHOD_OLD) {
    cfode(ls.METHOD, &ls.COEF_TABLE[0][0], &ls.TEST_TABLE[0][0]);
    ls.METHOD_OLD = ls.METHOD;
    if (ls.ORDER <= ls.MAXORD) {
      ls.STEPS_TO_CHANGE = ls.COEF_COUNT;
      load_coefficients(c);
      return changed_h(c);
    }
  } else if (ls.ORDER <= ls.MAXORD) {
    return changed_h(c);
  }
  return reduce_order(c);
}

Next first_step(Call& c) {
  ls.HISTORY_COLS = ls.MAXORD + 1;
  ls.ORDER = 1;
  ls.COEF_COUNT = 2;
  ls.STEPS_TO_CHANGE = FIRST_STEPS_TO_CHANGE;
  ls.RATIO_MAX = RATIO_MAX_FIRST;
  ls.HL0_RATIO = 0.0;
  ls.L0 = 1.0;
  ls.CONV_RATE = CONV_RATE_NEW_MATRIX;
  ls.H_OLD = ls.H;
  ls.METHOD_OLD = ls.METHOD;
  ls.STEPS_AT_MATRIX = 0;
  ls.MATRIX_UPDATE = ls.ITER_TYPE;
  cfode(ls.METHOD, &ls.COEF_TABLE[0][0], &ls.TEST_TABLE[0][0]);
  load_coefficients(c);
  return Next::Predict;
}

Next begin(Call& c) {
  if (ls.STEP_START > 0) return Next::Predict;
  if (ls.STEP_START == -1) return changed_inputs(c);
  if (ls.STEP_START == -2) return changed_h(c);
  return first_step(c);
}

// ---- rescaling ----

Next rescale(Call& c, bool hmin_bound) {
  if (hmin_bound) c.h_ratio = std::max(c.h_ratio, ls.HMIN / std::fabs(ls.H));
  c.h_ratio = std::min(c.h_ratio, ls.RATIO_MAX);
  c.h_ratio = hmax_bound(std::fabs(ls.H), c.h_ratio);
  double r = 1.0;
  for (int j = 2; j <= ls.COEF_COUNT; ++j) {
    r = r * c.h_ratio;
    double* col = c.col(j);
    for (int i = 0; i < ls.N; ++i) col[i] = col[i] * r;
  }
  ls.H = c.h_ratio * ls.H;
  ls.HL0_RATIO = c.h_ratio * ls.HL0_RATIO;
  ls.STEPS_TO_CHANGE = ls.COEF_COUNT;
  if (!c.accepted) return Next::Predict;
  ls.RATIO_MAX = RATIO_MAX_AFTER_CHANGE;
  return end_accepted(c);
}

// ---- prediction and correction ----

void predict(Call& c) {
  if (std::fabs(ls.HL0_RATIO - 1.0) > ls.HL0_RATIO_LIMIT) ls.MATRIX_UPDATE = ls.ITER_TYPE;
  if (ls.STEP_COUNT >= ls.STEPS_AT_MATRIX + ls.MATRIX_MAX_AGE) ls.MATRIX_UPDATE = ls.ITER_TYPE;
  ls.TCUR = ls.H + ls.TCUR;
  pascal(c, false);
}

// One corrector increment; false when the solve met a zero divisor.
bool iterate(Call& c) {
  const int n = ls.N;
  const double* history_col1 = c.col(1);
  const double* history_col2 = c.col(2);
  if (ls.ITER_TYPE == LSODE_ITER_FUNCTIONAL) {
    for (int i = 0; i < n; ++i) {
      c.fsave[i] = ls.H * c.fsave[i] - history_col2[i];
      c.y[i] = c.fsave[i] - c.corr_sum[i];
    }
    c.corr_norm = vnorm(n, c.y, c.ewt);
    for (int i = 0; i < n; ++i) {
      c.y[i] = ls.COEF[0] * c.fsave[i] + history_col1[i];
      c.corr_sum[i] = c.fsave[i];
    }
    return true;
  }
  for (int i = 0; i < n; ++i) c.y[i] = ls.H * c.fsave[i] - (c.corr_sum[i] + history_col2[i]);
  c.solve_routine(c.iter_matrix, c.imatrix, c.y, c.fsave);
  if (ls.SOLVE_ERROR > 0) return false;
  c.corr_norm = vnorm(n, c.y, c.ewt);
  for (int i = 0; i < n; ++i) {
    c.corr_sum[i] = c.y[i] + c.corr_sum[i];
    c.y[i] = c.corr_sum[i] * ls.COEF[0] + history_col1[i];
  }
  return true;
}

// Evaluates F at the predicted values, forms the matrix when asked, and iterates.
Attempt corrector_attempt(Call& c) {
  const int n = ls.N;
  c.corr_iter = 0;
  const double* history_col1 = c.col(1);
  for (int i = 0; i < n; ++i) c.y[i] = history_col1[i];
  call_f(c);
  if (ls.MATRIX_UPDATE > 0) {
    ls.MATRIX_UPDATE = 0;
    ls.CONV_RATE = CONV_RATE_NEW_MATRIX;
    ls.STEPS_AT_MATRIX = ls.STEP_COUNT;
    ls.HL0_RATIO = 1.0;
    c.matrix_routine(c.neq, c.y, c.history, c.history_rows, c.ewt, c.corr_sum, c.fsave,
                     c.iter_matrix, c.imatrix, c.f, c.jac);
    if (ls.MATRIX_ERROR != 0) return Attempt::MatrixSingular;
  }
  for (int i = 0; i < n; ++i) c.corr_sum[i] = 0.0;
  for (;;) {
    if (!iterate(c)) return Attempt::NotConverged;
    if (c.corr_iter != 0) {
      ls.CONV_RATE = std::max(CONV_RATE_DECAY * ls.CONV_RATE, c.corr_norm / c.corr_norm_prev);
    }
    const double conv_test = (std::min(1.0, CONV_RATE_WEIGHT * ls.CONV_RATE) * c.corr_norm) /
                             (ls.CONV_CONST * test_table(2, ls.ORDER));
    if (conv_test <= 1.0) return Attempt::Converged;
    c.corr_iter = c.corr_iter + 1;
    if (c.corr_iter == ls.MAX_CORR_ITERS) return Attempt::NotConverged;
    if (c.corr_iter >= 2 && c.corr_norm > DIVERGENCE_FACTOR * c.corr_norm_prev)
      return Attempt::NotConverged;
    c.corr_norm_prev = c.corr_norm;
    call_f(c);
  }
}

// A failure that reduces H: back to the start of the step, then a quarter of the step size.
Next convergence_failure(Call& c) {
  c.conv_fail_count = c.conv_fail_count + 1;
  ls.TCUR = c.tcur_old;
  ls.RATIO_MAX = RATIO_MAX_AFTER_FAILURE;
  ls.CONV_FAIL_FLAG = 2;
  pascal(c, true);
  if (at_hmin() || c.conv_fail_count == ls.MAX_CONV_FAILS) return fail(c, End::ConvergenceFailed);
  c.h_ratio = CONV_FAILURE_RATIO;
  ls.MATRIX_UPDATE = ls.ITER_TYPE;
  return Next::Rescale;
}

Next correct(Call& c) {
  for (;;) {
    const Attempt a = corrector_attempt(c);
    if (a == Attempt::Converged) return Next::ErrorTest;
    if (a == Attempt::MatrixSingular || ls.ITER_TYPE == LSODE_ITER_FUNCTIONAL ||
        ls.MATRIX_CURRENT == 1)
      return convergence_failure(c);
    // The matrix is older than this step: form it again and retry at the same predicted values.
    ls.CONV_FAIL_FLAG = 1;
    ls.MATRIX_UPDATE = ls.ITER_TYPE;
  }
}

// A step of 0 is refused before it predicts; any other is predicted and corrected.
Next predict_and_correct(Call& c) {
  if (ls.H == 0.0) return Next::ZeroStep;
  predict(c);
  return correct(c);
}

// ---- step size and order for the next steps ----

void set_order(Call& c, int order) {
  ls.ORDER = order;
  ls.COEF_COUNT = order + 1;
  load_coefficients(c);
}

// Chooses the order (one lower, same, one higher) with the largest step ratio and applies it.
// After a failed error test no raise is considered and the ratio is capped.
Next choose(Call& c, bool raise_allowed) {
  const int n = ls.N;
  const int coef_count = ls.COEF_COUNT;
  const int order = ls.ORDER;
  double ratio_up = 0.0;
  if (raise_allowed && coef_count != ls.HISTORY_COLS) {
    const double* top = c.col(ls.HISTORY_COLS);
    for (int i = 0; i < n; ++i) c.fsave[i] = c.corr_sum[i] - top[i];
    const double err_up = vnorm(n, c.fsave, c.ewt) / test_table(3, order);
    ratio_up = step_ratio(err_up, 1.0 / static_cast<double>(coef_count + 1), UP_SAFETY, UP_FLOOR);
  }
  const double ratio_same =
      step_ratio(c.err_same, 1.0 / static_cast<double>(coef_count), SAME_SAFETY, SAME_FLOOR);
  double ratio_down = 0.0;
  if (order != 1) {
    const double err_down = vnorm(n, c.col(coef_count), c.ewt) / test_table(1, order);
    ratio_down = step_ratio(err_down, 1.0 / static_cast<double>(order), DOWN_SAFETY, DOWN_FLOOR);
  }

  // Ties keep the order (s = u, s = d) or lower it (u = d).
  enum class Choice { Lower, Keep, Raise };
  Choice choice;
  if (ratio_same >= ratio_up) {
    choice = ratio_same < ratio_down ? Choice::Lower : Choice::Keep;
  } else {
    choice = ratio_up > ratio_down ? Choice::Raise : Choice::Lower;
  }

  const bool failed = c.error_test_fails > 0;
  int new_order = order;
  switch (choice) {
    case Choice::Keep:
      c.h_ratio = ratio_same;
      break;
    case Choice::Lower:
      new_order = order - 1;
      c.h_ratio = ratio_down;
      if (failed && c.h_ratio > 1.0) c.h_ratio = 1.0;
      break;
    case Choice::Raise: {
      c.h_ratio = ratio_up;
      if (c.h_ratio < MIN_RATIO_TO_CHANGE) {
        ls.STEPS_TO_CHANGE = STEPS_AFTER_NO_CHANGE;
        return end_accepted(c);
      }
      // The new top column comes from the current error estimate and is rescaled with the others.
      const double r = ls.COEF[coef_count - 1] / static_cast<double>(coef_count);
      double* new_top = c.col(coef_count + 1);
      for (int i = 0; i < n; ++i) new_top[i] = c.corr_sum[i] * r;
      set_order(c, coef_count);
      return Next::Rescale;
    }
  }

  if (!failed && c.h_ratio < MIN_RATIO_TO_CHANGE) {
    ls.STEPS_TO_CHANGE = STEPS_AFTER_NO_CHANGE;
    return end_accepted(c);
  }
  if (c.error_test_fails >= FIRST_CAPPED_FAILURE)
    c.h_ratio = std::min(c.h_ratio, REPEATED_FAILURE_RATIO_CAP);
  if (new_order != order) set_order(c, new_order);
  return Next::Rescale;
}

// After repeated error-test failures: a tenth of the step size at order 1, from a fresh derivative.
Next restart_at_order_one(Call& c) {
  const int n = ls.N;
  c.h_ratio = std::max(RESTART_RATIO, ls.HMIN / std::fabs(ls.H));
  ls.H = c.h_ratio * ls.H;
  const double* history_col1 = c.col(1);
  for (int i = 0; i < n; ++i) c.y[i] = history_col1[i];
  call_f(c);
  double* history_col2 = c.col(2);
  for (int i = 0; i < n; ++i) history_col2[i] = ls.H * c.fsave[i];
  ls.STEPS_TO_CHANGE = STEPS_AFTER_RESTART;
  ls.MATRIX_UPDATE = ls.ITER_TYPE;
  if (ls.ORDER != 1) set_order(c, 1);
  return Next::Predict;
}

Next error_test_failure(Call& c) {
  c.error_test_fails = c.error_test_fails + 1;
  ls.TCUR = c.tcur_old;
  pascal(c, true);
  ls.RATIO_MAX = RATIO_MAX_AFTER_FAILURE;
  if (at_hmin()) return fail(c, End::ErrorTestFailed);
  if (c.error_test_fails <= FAILURES_BEFORE_RESTART) return choose(c, false);
  if (c.error_test_fails == MAX_ERROR_TEST_FAILURES) return fail(c, End::ErrorTestFailed);
  return restart_at_order_one(c);
}

// Takes the converged corrections into the history and counts the step.
Next complete(Call& c) {
  const int n = ls.N;
  c.error_test_fails = 0;
  c.accepted = true;
  ls.STEP_COUNT = ls.STEP_COUNT + 1;
  ls.HU = ls.H;
  ls.ORDER_LAST = ls.ORDER;
  for (int j = 1; j <= ls.COEF_COUNT; ++j) {
    double* col = c.col(j);
    const double e = ls.COEF[j - 1];
    for (int i = 0; i < n; ++i) col[i] = e * c.corr_sum[i] + col[i];
  }
  ls.STEPS_TO_CHANGE = ls.STEPS_TO_CHANGE - 1;
  if (ls.STEPS_TO_CHANGE == 0) return choose(c, true);
  // One step before a choice, keep this error estimate for the estimate of the next higher order.
  if (ls.STEPS_TO_CHANGE == 1 && ls.COEF_COUNT != ls.HISTORY_COLS) {
    double* top = c.col(ls.HISTORY_COLS);
    for (int i = 0; i < n; ++i) top[i] = c.corr_sum[i];
  }
  return end_accepted(c);
}

Next error_test(Call& c) {
  ls.MATRIX_CURRENT = 0;
  if (c.corr_iter == 0) {
    c.err_same = c.corr_norm / test_table(2, ls.ORDER);
  } else {
    c.err_same = vnorm(ls.N, c.corr_sum, c.ewt) / test_table(2, ls.ORDER);
  }
  if (c.err_same > 1.0) return error_test_failure(c);
  return complete(c);
}

void finish(Call& c) {
  if (c.end == End::Accepted) {
    const double r = 1.0 / test_table(2, ls.ORDER_LAST);
    for (int i = 0; i < ls.N; ++i) c.corr_sum[i] = c.corr_sum[i] * r;
  }
  switch (c.end) {
    case End::Accepted:
      ls.STEP_RESULT = 0;
      break;
    case End::ErrorTestFailed:
      ls.STEP_RESULT = -1;
      break;
    case End::ConvergenceFailed:
      ls.STEP_RESULT = -2;
      break;
  }
  ls.H_OLD = ls.H;
  ls.STEP_START = 1;
}

}  // namespace

void stode(int* neq, double* y, double* history, const int& history_rows, double* history_flat,
           double* ewt, double* fsave, double* corr_sum, double* iter_matrix, int* imatrix,
           lsode_f f, lsode_jac jac, prepj_fn matrix_routine, solsy_fn solve_routine) {
  Call c{neq,         y,       history, history_rows, history_flat,   ewt,          fsave, corr_sum,
         iter_matrix, imatrix, f,       jac,          matrix_routine, solve_routine};
  ls.STEP_RESULT = 0;
  c.tcur_old = ls.TCUR;
  ls.MATRIX_ERROR = 0;
  ls.SOLVE_ERROR = 0;
  ls.MATRIX_CURRENT = 0;
  ls.CONV_FAIL_FLAG = 0;

  Next next = begin(c);
  while (next != Next::Done) {
    switch (next) {
      // A converged corrector goes straight on to the error test, as it does in almost every step.
      case Next::Predict:
        next = predict_and_correct(c);
        if (next != Next::ErrorTest) break;
        [[fallthrough]];
      case Next::ErrorTest:
        next = error_test(c);
        break;
      case Next::ZeroStep:
        next = zero_step(c);
        break;
      case Next::Rescale:
        next = rescale(c, true);
        break;
      case Next::RescaleUnbounded:
        next = rescale(c, false);
        break;
      case Next::Done:
        break;
    }
  }
  finish(c);
}
