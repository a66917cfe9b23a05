// The two halves of the integrator's entry: the first checks, options, layout and problem set-up
// (lsode_entry.cpp) and the output-point control, step loop and returns (lsode.cpp).
//
// A call is a short loop over phases. Each phase returns the next one; how the call ends is
// turned into the caller's T, Y, ISTATE and optional outputs in one place.
#pragma once

#include "integrator/ls0001.h"

namespace lsode_detail {

// What the entry does next (internal control, never seen by the caller).
enum class Next {
  FirstChecks,        // ISTATE, ITASK, same-time first call; then the inputs of ISTATE 1 and 3
  OutputPointBefore,  // a continuation: the answer may lie inside the steps already taken
  TcritTest,          // ITASK 4, 5: TCRIT reached, or the next step kept short of it
  WorkLimit,          // MXSTEP steps on this call
  Weights,            // error weights from the current state
  AccuracyTest,       // the tolerances against the precision of the machine
  SmallStepWarning,   // T + H = T
  Step,               // one step
  OutputPointAfter,   // after a step: is the task of the call done?
  Interpolate,        // Y at TOUT from the history
  Done,               // the call ends; Call::end says how
};

// How the call ends.
enum class End {
  Unchanged,               // a same-time first call: nothing is written
  IllegalInput,            // ISTATE -3
  TooMuchAccuracyAtStart,  // ISTATE -3 with TOLSF
  AtTout,                  // ISTATE 2, Y interpolated at TOUT
  CurrentState,            // ISTATE 2, Y the state at TCUR
  TooManySteps,            // ISTATE -1
  TooMuchAccuracy,         // ISTATE -2 with TOLSF
  ErrorTestFailed,         // ISTATE -4 with I_MAX_ERR
  ConvergenceFailed,       // ISTATE -5 with I_MAX_ERR
  WeightNotPositive,       // ISTATE -6
};

// The caller's arguments and the working values of one call.
struct Call {
  lsode_f f;
  int* neq;
  double* y;
  double* t;
  double* tout;
  int* itol;
  double* rtol;
  double* atol;
  int* itask;
  int* istate;
  int* iopt;
  double* rwork;
  int* lrw;
  int* iwork;
  int* liw;
  lsode_jac jac;
  int* mf;

  double tcrit = 0.0;      // RWORK(1), read by calls with ITASK 4 and 5
  bool tcrit_hit = false;  // TCUR lies within rounding of TCRIT (ITASK 4 and 5)
  bool stepped = false;    // a step of this call succeeded
  double tolsf = 0.0;      // tolerance scale factor of the accuracy test
  End end = End::Unchanged;

  // The areas of the work arrays, where the layout in force puts them.
  double* history() const { return rwork + (ls0001.HISTORY_AT - 1); }
  double* ewt() const { return rwork + (ls0001.EWT_AT - 1); }
  double* fsave() const { return rwork + (ls0001.FSAVE_AT - 1); }
  double* corr_sum() const { return rwork + (ls0001.CORR_SUM_AT - 1); }
  double* iter_matrix() const { return rwork + (ls0001.ITER_MATRIX_AT - 1); }
  int* imatrix() const { return iwork + (ls0001.IMATRIX_AT - 1); }
};

inline Next end_call(Call& c, End how) {
  c.end = how;
  return Next::Done;
}

// Entry checks 1 to 4, then for ISTATE 1 and 3 the checks of every input, the layout and the
// changed-input re-entry or the problem set-up. Leads to the output-point tests (ISTATE 2, 3),
// to the accuracy test (a new problem) or to the end of the call.
Next first_checks(Call& c);

// EWT from the current state (HISTORY column 1) and the caller's tolerances, inverted in place;
// the first component whose weight is not positive (1-based), 0 when every weight is.
int form_weights(Call& c);

}  // namespace lsode_detail
