// The record of one integrator call and the phases of the entry, shared by the two files of the
// entry: lsode.cpp (first checks, output-point control, step loop, returns) and lsode_entry.cpp
// (the inputs of a new problem or of changed inputs: checks, options, layout, set-up).
//
// A call is a short sequence of phases. Each phase returns the next one; how the call ends is
// turned into ISTATE, T and the optional outputs at the end of the call.
#pragma once

#include "integrator/ls0001.h"

namespace lsode_detail {

// What the entry does next (internal control, never seen by the caller).
enum class Next {
  FirstChecks,        // ISTATE and ITASK, a same-time first call, a problem set up to continue
  Inputs,             // ISTATE 1 and 3: check every input, lay out the work arrays, set up
  OutputPointBefore,  // a continuation: the answer may lie inside the steps already taken
  TcritTest,          // ITASK 4, 5: TCRIT reached, or the next step kept short of it
  WorkLimit,          // MXSTEP steps on this call
  Weights,            // error weights from the current state
  AccuracyTest,       // the tolerances against the precision of the machine
  SmallStepWarning,   // T + H = T
  TakeChange,         // changed inputs: what the new layout holds, written right before the step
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
  double* y;
  double* t;
  double* tout;
  int* itask;
  int* istate;
  double* rwork;
  int* iwork;
  // The problem besides its state: the model, the tolerances and the options.
  lsode_f f;
  int* neq;
  int* itol;
  double* rtol;
  double* atol;
  int* iopt;
  int* lrw;
  int* liw;
  lsode_jac jac;
  int* mf;

  double tcrit = 0.0;         // RWORK(1), read by calls with ITASK 4 and 5
  bool tcrit_hit = false;     // TCUR lies within rounding of TCRIT (ITASK 4 and 5)
  bool stepped = false;       // a step of this call succeeded
  double waiting_norm = 0.0;  // the state's norm in its weights while they wait (weights_wait)
  double tolsf = 0.0;         // tolerance scale factor of the accuracy test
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

// A call with ISTATE 1 (TOUT differing from T) or 3: every input checked in its order, the optional
// inputs and the layout of the work arrays taken over, then the changed-input re-entry (on to the
// output-point tests) or the set-up of a new problem (on to the accuracy test before its first
// step). A call refused by these checks ends as illegal input and leaves the problem as it was;
// once they pass, the new settings are in force, whatever refuses or ends the call later.
Next check_inputs(Call& c);

// The writes of the changed-input re-entry into the new layout: the history column that a lowered
// MAXORD drops (into FSAVE), ITER_MATRIX(1) and the weights that waited. A lowered MAXORD lays
// those areas over history columns that every answer reads until the step lowers the order, so
// they wait for the step that takes the change, whichever call makes it.
Next take_change(Call& c);

// Until the step that takes a lowered MAXORD, the weights' place in the new layout lies over
// history columns still in use: the weights wait for that step. They are checked and measured as
// ever, but stored only right before it (take_change).
inline bool weights_wait() { return ls0001.STEP_START == -1 && ls0001.MAXORD < ls0001.ORDER; }

// The weights weight(i) of components 0 to n-1 checked and inverted in order, each inverse handed
// to take(i, inverse): the first component whose weight is not positive (1-based), with that
// weight in bad_weight, or 0 when every weight is. The one rule for stored and waiting weights.
template <class Weight, class Take>
int invert_weights(int n, Weight weight, Take take, double& bad_weight) {
  for (int i = 0; i < n; ++i) {
    const double w = weight(i);
    if (w <= 0.0) {
      bad_weight = w;
      return i + 1;
    }
    take(i, 1.0 / w);
  }
  return 0;
}

// EWT from the current state (HISTORY column 1) and the caller's tolerances, inverted in place.
// Formed before every step, so it is inline.
inline int form_weights(Call& c, double& bad_weight) {
  double* ewt = c.ewt();
  const int n = ls0001.N;
  ewset(n, *c.itol, c.rtol, c.atol, c.history(), ewt);
  return invert_weights(
      n, [ewt](int i) { return ewt[i]; }, [ewt](int i, double inverse) { ewt[i] = inverse; },
      bad_weight);
}

// The same weights while they wait: checked and inverted as form_weights does, but not stored;
// `norm` gets the state's norm in them, the accuracy test's, as vnorm measures it.
inline int weigh_waiting(const Call& c, double& norm, double& bad_weight) {
  const int n = ls0001.N;
  const double* values = c.history();
  const Tolerances tol(*c.itol, c.rtol, c.atol);
  RmsNorm rms;
  const int bad = invert_weights(
      n, [&](int i) { return tol.weight(values, i); },
      [&](int i, double inverse) { rms.add(values[i], inverse); }, bad_weight);
  if (bad == 0) norm = rms.of(n);
  return bad;
}

}  // namespace lsode_detail
