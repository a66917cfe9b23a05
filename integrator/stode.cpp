// One step of the integration on the Nordsieck history: predict, correct, test the local error,
// then choose the step size and order of the next step, or recover from a failure.
//
// The step is a short loop over phases. Each phase returns the next one; the public result
// (STEP_RESULT) is cleared at entry and given its value once, at the end. Every floating-point operation keeps its grouping:
// the results of whole runs depend on the last bit.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "integrator/ls0001.h"
#include "textrec/textrec.h"

namespace {

// What the step does next (internal control, never seen by the caller).
enum class Next {
  Predict,           // advance TCUR and predict the history, then correct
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
  double* yh;   // the history as columns of nyh rows
  int nyh;
  double* yh1;  // the same storage as one flat vector
  double* ewt;
  double* savf;
  double* acor;
  double* wm;
  int* iwm;
  lsode_f f;
  lsode_jac jac;
  prepj_fn pjac;
  solsy_fn slvs;

  double told = 0.0;       // TCUR at entry
  int m = 0;               // corrector iterations in the current attempt
  double del = 0.0;        // norm of the latest corrector increment
  double delp = 0.0;       // norm of the previous one
  int ncf = 0;             // convergence failures that reduced H
  int error_fails = 0;     // failed error tests in this call
  double rh = 0.0;         // ratio for the next rescaling
  double dsm = 0.0;        // error estimate at the current order
  bool accepted = false;   // a rescaling now ends the step instead of predicting again
  End end = End::Accepted;

  double* col(int j) const { return yh + static_cast<std::ptrdiff_t>(j - 1) * nyh; }  // column j, 1-based
};

Ls0001& ls = ls0001;

double test_const(int k, int q) { return ls.TEST_TABLE[q - 1][k - 1]; }

void call_f(Call& c) {
  c.f(c.neq, &ls.TCUR, c.y, c.savf);
  ls.F_COUNT = ls.F_COUNT + 1;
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
  ls.CONV_CONST = 0.5 / static_cast<double>(ls.ORDER + 2);
  ls.ORDER_ROWS = ls.ORDER * c.nyh;
}

// Multiplies the history by the Pascal triangle, or undoes that product with the same loop and
// subtraction, over every row of the storage.
void pascal(Call& c, bool undo) {
  const int end = ls.ORDER_ROWS;
  int p = end;
  for (int k = 1; k <= ls.ORDER; ++k) {
    p -= c.nyh;
    if (undo) {
      for (int q = p; q < end; ++q) c.yh1[q] = c.yh1[q] - c.yh1[q + c.nyh];
    } else {
      for (int q = p; q < end; ++q) c.yh1[q] = c.yh1[q] + c.yh1[q + c.nyh];
    }
  }
}

// ---- set-up by STEP_START ----

Next changed_h(Call& c) {
  if (ls.H == ls.H_OLD) return Next::Predict;
  c.rh = ls.H / ls.H_OLD;
  ls.H = ls.H_OLD;
  return Next::RescaleUnbounded;
}

// MAXORD fell below ORDER: drop to MAXORD; FSAVE holds the history column that is no longer kept.
Next reduce_order(Call& c) {
  ls.COEF_COUNT = ls.HISTORY_COLS;
  ls.ORDER = ls.MAXORD;
  load_coefficients(c);
  const double ddn = vnorm(ls.N, c.savf, c.ewt) / test_const(1, ls.COEF_COUNT);
  const double exdn = 1.0 / static_cast<double>(ls.COEF_COUNT);
  const double rhdn = 1.0 / (1.3 * textrec::powdd(ddn, exdn) + 1.3e-6);
  c.rh = std::min(rhdn, 1.0);
  if (ls.H == ls.H_OLD) return Next::Rescale;
  c.rh = std::min(c.rh, std::fabs(ls.H / ls.H_OLD));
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
  ls.STEPS_TO_CHANGE = 2;
  ls.RATIO_MAX = 10000.0;
  ls.HL0_RATIO = 0.0;
  ls.L0 = 1.0;
  ls.CONV_RATE = 0.7;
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
  if (hmin_bound) c.rh = std::max(c.rh, ls.HMIN / std::fabs(ls.H));
  c.rh = std::min(c.rh, ls.RATIO_MAX);
  c.rh = c.rh / std::max(1.0, (std::fabs(ls.H) * ls.HMAX_INV) * c.rh);
  double r = 1.0;
  for (int j = 2; j <= ls.COEF_COUNT; ++j) {
    r = r * c.rh;
    double* col = c.col(j);
    for (int i = 0; i < ls.N; ++i) col[i] = col[i] * r;
  }
  ls.H = c.rh * ls.H;
  ls.HL0_RATIO = c.rh * ls.HL0_RATIO;
  ls.STEPS_TO_CHANGE = ls.COEF_COUNT;
  if (!c.accepted) return Next::Predict;
  ls.RATIO_MAX = 10.0;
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
  const double* yh1col = c.col(1);
  const double* yh2col = c.col(2);
  if (ls.ITER_TYPE == 0) {
    for (int i = 0; i < n; ++i) {
      c.savf[i] = ls.H * c.savf[i] - yh2col[i];
      c.y[i] = c.savf[i] - c.acor[i];
    }
    c.del = vnorm(n, c.y, c.ewt);
    for (int i = 0; i < n; ++i) {
      c.y[i] = ls.COEF[0] * c.savf[i] + yh1col[i];
      c.acor[i] = c.savf[i];
    }
    return true;
  }
  for (int i = 0; i < n; ++i) c.y[i] = ls.H * c.savf[i] - (c.acor[i] + yh2col[i]);
  c.slvs(c.wm, c.iwm, c.y, c.savf);
  if (ls.SOLVE_ERROR > 0) return false;
  c.del = vnorm(n, c.y, c.ewt);
  for (int i = 0; i < n; ++i) {
    c.acor[i] = c.y[i] + c.acor[i];
    c.y[i] = c.acor[i] * ls.COEF[0] + yh1col[i];
  }
  return true;
}

// Evaluates F at the predicted values, forms the matrix when asked, and iterates.
Attempt corrector_attempt(Call& c) {
  const int n = ls.N;
  c.m = 0;
  const double* yh1col = c.col(1);
  for (int i = 0; i < n; ++i) c.y[i] = yh1col[i];
  call_f(c);
  if (ls.MATRIX_UPDATE > 0) {
    ls.MATRIX_UPDATE = 0;
    ls.CONV_RATE = 0.7;
    ls.STEPS_AT_MATRIX = ls.STEP_COUNT;
    ls.HL0_RATIO = 1.0;
    c.pjac(c.neq, c.y, c.yh, c.nyh, c.ewt, c.acor, c.savf, c.wm, c.iwm, c.f, c.jac);
    if (ls.MATRIX_ERROR != 0) return Attempt::MatrixSingular;
  }
  for (int i = 0; i < n; ++i) c.acor[i] = 0.0;
  for (;;) {
    if (!iterate(c)) return Attempt::NotConverged;
    if (c.m != 0) ls.CONV_RATE = std::max(0.2 * ls.CONV_RATE, c.del / c.delp);
    const double dcon =
        (std::min(1.0, 1.5 * ls.CONV_RATE) * c.del) / (ls.CONV_CONST * test_const(2, ls.ORDER));
    if (dcon <= 1.0) return Attempt::Converged;
    c.m = c.m + 1;
    if (c.m == ls.MAX_CORR_ITERS) return Attempt::NotConverged;
    if (c.m >= 2 && c.del > 2.0 * c.delp) return Attempt::NotConverged;
    c.delp = c.del;
    call_f(c);
  }
}

// A failure that reduces H: back to the start of the step, then a quarter of the step size.
Next convergence_failure(Call& c) {
  c.ncf = c.ncf + 1;
  ls.TCUR = c.told;
  ls.RATIO_MAX = 2.0;
  ls.CONV_FAIL_FLAG = 2;
  pascal(c, true);
  if (std::fabs(ls.H) <= ls.HMIN * 1.00001 || c.ncf == ls.MAX_CONV_FAILS) return fail(c, End::ConvergenceFailed);
  c.rh = 0.25;
  ls.MATRIX_UPDATE = ls.ITER_TYPE;
  return Next::Rescale;
}

Next correct(Call& c) {
  for (;;) {
    const Attempt a = corrector_attempt(c);
    if (a == Attempt::Converged) return Next::ErrorTest;
    if (a == Attempt::MatrixSingular || ls.ITER_TYPE == 0 || ls.MATRIX_CURRENT == 1) return convergence_failure(c);
    // The matrix is older than this step: form it again and retry at the same predicted values.
    ls.CONV_FAIL_FLAG = 1;
    ls.MATRIX_UPDATE = ls.ITER_TYPE;
  }
}

// ---- step size and order for the next steps ----

void set_order(Call& c, int q) {
  ls.ORDER = q;
  ls.COEF_COUNT = q + 1;
  load_coefficients(c);
}

// Chooses the order (one lower, same, one higher) with the largest step ratio and applies it.
// After a failed error test no raise is considered and the ratio is capped.
Next choose(Call& c, bool raise_allowed) {
  const int n = ls.N;
  const int l = ls.COEF_COUNT;
  const int nq = ls.ORDER;
  double rhup = 0.0;
  if (raise_allowed && l != ls.HISTORY_COLS) {
    const double* top = c.col(ls.HISTORY_COLS);
    for (int i = 0; i < n; ++i) c.savf[i] = c.acor[i] - top[i];
    const double dup = vnorm(n, c.savf, c.ewt) / test_const(3, nq);
    const double exup = 1.0 / static_cast<double>(l + 1);
    rhup = 1.0 / (textrec::powdd(dup, exup) * 1.4 + 1.4e-6);
  }
  const double exsm = 1.0 / static_cast<double>(l);
  const double rhsm = 1.0 / (textrec::powdd(c.dsm, exsm) * 1.2 + 1.2e-6);
  double rhdn = 0.0;
  if (nq != 1) {
    const double ddn = vnorm(n, c.col(l), c.ewt) / test_const(1, nq);
    const double exdn = 1.0 / static_cast<double>(nq);
    rhdn = 1.0 / (textrec::powdd(ddn, exdn) * 1.3 + 1.3e-6);
  }

  // Ties keep the order (s = u, s = d) or lower it (u = d).
  enum class Choice { Lower, Keep, Raise };
  Choice choice;
  if (rhsm >= rhup) {
    choice = rhsm < rhdn ? Choice::Lower : Choice::Keep;
  } else {
    choice = rhup > rhdn ? Choice::Raise : Choice::Lower;
  }

  const bool failed = c.error_fails > 0;
  int newq = nq;
  switch (choice) {
    case Choice::Keep:
      c.rh = rhsm;
      break;
    case Choice::Lower:
      newq = nq - 1;
      c.rh = rhdn;
      if (failed && c.rh > 1.0) c.rh = 1.0;
      break;
    case Choice::Raise: {
      c.rh = rhup;
      if (c.rh < 1.1) {
        ls.STEPS_TO_CHANGE = 3;
        return end_accepted(c);
      }
      // The new top column comes from the current error estimate and is rescaled with the others.
      const double r = ls.COEF[l - 1] / static_cast<double>(l);
      double* newtop = c.col(l + 1);
      for (int i = 0; i < n; ++i) newtop[i] = c.acor[i] * r;
      set_order(c, l);
      return Next::Rescale;
    }
  }

  if (!failed && c.rh < 1.1) {
    ls.STEPS_TO_CHANGE = 3;
    return end_accepted(c);
  }
  if (c.error_fails >= 2) c.rh = std::min(c.rh, 0.2);
  if (newq != nq) set_order(c, newq);
  return Next::Rescale;
}

// After repeated error-test failures: a tenth of the step size at order 1, from a fresh derivative.
Next restart_at_order_one(Call& c) {
  const int n = ls.N;
  c.rh = std::max(0.1, ls.HMIN / std::fabs(ls.H));
  ls.H = c.rh * ls.H;
  const double* yh1col = c.col(1);
  for (int i = 0; i < n; ++i) c.y[i] = yh1col[i];
  call_f(c);
  double* yh2col = c.col(2);
  for (int i = 0; i < n; ++i) yh2col[i] = ls.H * c.savf[i];
  ls.STEPS_TO_CHANGE = 5;
  ls.MATRIX_UPDATE = ls.ITER_TYPE;
  if (ls.ORDER != 1) set_order(c, 1);
  return Next::Predict;
}

Next error_test_failure(Call& c) {
  c.error_fails = c.error_fails + 1;
  ls.TCUR = c.told;
  pascal(c, true);
  ls.RATIO_MAX = 2.0;
  if (std::fabs(ls.H) <= ls.HMIN * 1.00001) return fail(c, End::ErrorTestFailed);
  if (c.error_fails <= 2) return choose(c, false);
  if (c.error_fails == 10) return fail(c, End::ErrorTestFailed);
  return restart_at_order_one(c);
}

// Takes the converged corrections into the history and counts the step.
Next complete(Call& c) {
  const int n = ls.N;
  c.error_fails = 0;
  c.accepted = true;
  ls.STEP_COUNT = ls.STEP_COUNT + 1;
  ls.HU = ls.H;
  ls.ORDER_LAST = ls.ORDER;
  for (int j = 1; j <= ls.COEF_COUNT; ++j) {
    double* col = c.col(j);
    const double e = ls.COEF[j - 1];
    for (int i = 0; i < n; ++i) col[i] = e * c.acor[i] + col[i];
  }
  ls.STEPS_TO_CHANGE = ls.STEPS_TO_CHANGE - 1;
  if (ls.STEPS_TO_CHANGE == 0) return choose(c, true);
  // One step before a choice, keep this error estimate for the estimate of the next higher order.
  if (ls.STEPS_TO_CHANGE == 1 && ls.COEF_COUNT != ls.HISTORY_COLS) {
    double* top = c.col(ls.HISTORY_COLS);
    for (int i = 0; i < n; ++i) top[i] = c.acor[i];
  }
  return end_accepted(c);
}

Next error_test(Call& c) {
  ls.MATRIX_CURRENT = 0;
  if (c.m == 0) {
    c.dsm = c.del / test_const(2, ls.ORDER);
  } else {
    c.dsm = vnorm(ls.N, c.acor, c.ewt) / test_const(2, ls.ORDER);
  }
  if (c.dsm > 1.0) return error_test_failure(c);
  return complete(c);
}

void finish(Call& c) {
  if (c.end == End::Accepted) {
    const double r = 1.0 / test_const(2, ls.ORDER_LAST);
    for (int i = 0; i < ls.N; ++i) c.acor[i] = c.acor[i] * r;
  }
  switch (c.end) {
    case End::Accepted: ls.STEP_RESULT = 0; break;
    case End::ErrorTestFailed: ls.STEP_RESULT = -1; break;
    case End::ConvergenceFailed: ls.STEP_RESULT = -2; break;
  }
  ls.H_OLD = ls.H;
  ls.STEP_START = 1;
}

}  // namespace

void stode(int* neq, double* y, double* yh, const int& nyh, double* yh1, double* ewt, double* savf, double* acor,
           double* wm, int* iwm, lsode_f f, lsode_jac jac, prepj_fn pjac, solsy_fn slvs) {
  Call c{neq, y, yh, nyh, yh1, ewt, savf, acor, wm, iwm, f, jac, pjac, slvs};
  ls.STEP_RESULT = 0;
  c.told = ls.TCUR;
  ls.MATRIX_ERROR = 0;
  ls.SOLVE_ERROR = 0;
  ls.MATRIX_CURRENT = 0;
  ls.CONV_FAIL_FLAG = 0;

  Next next = begin(c);
  while (next != Next::Done) {
    switch (next) {
      case Next::Predict:
        predict(c);
        next = correct(c);
        break;
      case Next::ErrorTest: next = error_test(c); break;
      case Next::Rescale: next = rescale(c, true); break;
      case Next::RescaleUnbounded: next = rescale(c, false); break;
      case Next::Done: break;
    }
  }
  finish(c);
}
