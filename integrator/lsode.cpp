// The integrator's entry: the first checks of a call, output-point control, the step loop and the
// returns. The inputs of a new problem or of changed inputs (checks, options, layout, set-up) are
// in lsode_entry.cpp. Every vector lives in the caller's RWORK and IWORK and the scalars in
// ls0001: nothing is allocated.
#include "integrator/lsode.h"

#include <cmath>

#include "integrator/ls0001.h"
#include "integrator/lsode_call.h"
#include "integrator/messages.h"

namespace {

using namespace lsmsg;
using namespace lsode_detail;

constexpr int ILLEGAL_CALLS_MAX = 5;    // illegal calls in a row before the run is ended
constexpr int SAME_TIME_CALLS_MAX = 5;  // same-time first calls in a row taken for an endless loop
// units of roundoff by which the step before TCRIT ends short of it
constexpr double TCRIT_MARGIN = 4.0;

Ls0001& ls = ls0001;

// ---- first checks ----

// A first call whose TOUT equals T does nothing; the fifth in a row is taken for an endless loop.
Next same_time_call(Call& c) {
  ls.SAME_TOUT_COUNT = ls.SAME_TOUT_COUNT + 1;
  if (ls.SAME_TOUT_COUNT < SAME_TIME_CALLS_MAX) return end_call(c, End::Unchanged);
  say(MSG_301_1, reals(*c.t));
  say(MSG_303_1);  // ends the run
  return end_call(c, End::Unchanged);
}

// ISTATE and ITASK in range, the same-time first call, and a continuation only of a problem
// whose first step succeeded.
Next first_checks(Call& c) {
  const int istate = *c.istate;
  if (istate < LSODE_ISTATE_FIRST_CALL || istate > LSODE_ISTATE_CHANGED_INPUTS) {
    say(MSG_1_1, ints(istate));
    return end_call(c, End::IllegalInput);
  }
  if (*c.itask < LSODE_ITASK_TO_TOUT || *c.itask > LSODE_ITASK_ONE_STEP_TCRIT) {
    say(MSG_2_1, ints(*c.itask));
    return end_call(c, End::IllegalInput);
  }
  if (istate == LSODE_ISTATE_FIRST_CALL) {
    ls.INIT_DONE = 0;
    if (*c.tout == *c.t) return same_time_call(c);
    return Next::Inputs;
  }
  if (ls.INIT_DONE == 0) {
    say(MSG_3_1);
    return end_call(c, End::IllegalInput);
  }
  return istate == LSODE_ISTATE_CONTINUE ? Next::OutputPointBefore : Next::Inputs;
}

// ---- output points ----

// Whether the steps have reached or passed TOUT, and whether they are still short of it; under
// a NaN neither holds.
bool at_or_past(double tout) { return signed_product(ls.TCUR - tout, ls.H) >= 0.0; }
bool short_of(double tout) { return signed_product(ls.TCUR - tout, ls.H) < 0.0; }

// ITASK 1 before stepping: the answer comes from the history once the steps have reached TOUT.
Next to_tout_before(double tout) { return at_or_past(tout) ? Next::Interpolate : Next::WorkLimit; }

Next output_point_before(Call& c) {
  ls.STEPS_AT_CALL = ls.STEP_COUNT;
  switch (*c.itask) {
    case LSODE_ITASK_TO_TOUT:
      return to_tout_before(*c.tout);
    case LSODE_ITASK_ONE_STEP:
      return Next::WorkLimit;
    case LSODE_ITASK_PAST_TOUT: {
      const double step_start = last_step_start();
      if (signed_product(step_start - *c.tout, ls.H) > 0.0) {
        say(MSG_23_1, ints(*c.itask), reals(*c.tout, step_start));
        return end_call(c, End::IllegalInput);
      }
      return short_of(*c.tout) ? Next::WorkLimit : end_call(c, End::CurrentState);
    }
    default:  // TO_TOUT_TCRIT and ONE_STEP_TCRIT
      c.tcrit = c.rwork[LSODE_RWORK_TCRIT];
      if (signed_product(ls.TCUR - c.tcrit, ls.H) > 0.0) {
        say(MSG_24_1, reals(c.tcrit, ls.TCUR));
        return end_call(c, End::IllegalInput);
      }
      if (*c.itask == LSODE_ITASK_ONE_STEP_TCRIT) return Next::TcritTest;
      if (signed_product(c.tcrit - *c.tout, ls.H) < 0.0) {
        say(MSG_25_1, reals(c.tcrit, *c.tout));
        return end_call(c, End::IllegalInput);
      }
      return at_or_past(*c.tout) ? Next::Interpolate : Next::TcritTest;
  }
}

bool tcrit_reached(const Call& c) {
  return std::fabs(ls.TCUR - c.tcrit) <=
         (ls.UNIT_ROUNDOFF * ROUNDOFF_SLACK) * (std::fabs(ls.TCUR) + std::fabs(ls.H));
}

// At TCRIT the call returns; otherwise a step that would pass TCRIT is shortened to end just
// short of it. The step learns of the new H through STEP_START -2, unless changed inputs are
// still pending (-1): that set-up also takes the new H, and it must not be skipped.
Next tcrit_test(Call& c) {
  c.tcrit_hit = tcrit_reached(c);
  if (c.tcrit_hit) return end_call(c, End::CurrentState);
  const double step_end = ((TCRIT_MARGIN * ls.UNIT_ROUNDOFF) + 1.0) * ls.H + ls.TCUR;
  if (signed_product(step_end - c.tcrit, ls.H) > 0.0) {
    ls.H = (1.0 - TCRIT_MARGIN * ls.UNIT_ROUNDOFF) * (c.tcrit - ls.TCUR);
    if (ls.STEP_START != -1) ls.STEP_START = -2;
  }
  return Next::WorkLimit;
}

Next interpolate(Call& c) {
  int interp_flag = 0;
  intdy(*c.tout, 0, c.history(), ls.HISTORY_ROWS, c.y, interp_flag);
  // After a step TOUT lies inside the step just taken; only a TOUT met before stepping can lie
  // outside.
  if (interp_flag != 0 && !c.stepped) {
    say(MSG_27_1, ints(*c.itask), reals(*c.tout));
    return end_call(c, End::IllegalInput);
  }
  return end_call(c, End::AtTout);
}

Next output_point_after(Call& c) {
  ls.INIT_DONE = 1;
  switch (*c.itask) {
    case LSODE_ITASK_TO_TOUT:
      return short_of(*c.tout) ? Next::WorkLimit : Next::Interpolate;
    case LSODE_ITASK_ONE_STEP:
      return end_call(c, End::CurrentState);
    case LSODE_ITASK_PAST_TOUT:
      return short_of(*c.tout) ? Next::WorkLimit : end_call(c, End::CurrentState);
    case LSODE_ITASK_TO_TOUT_TCRIT:
      return at_or_past(*c.tout) ? Next::Interpolate : Next::TcritTest;
    default:  // ONE_STEP_TCRIT: one step, and no limit for a next one
      c.tcrit_hit = tcrit_reached(c);
      return end_call(c, End::CurrentState);
  }
}

// ---- the step loop ----

Next work_limit(Call& c) {
  if (ls.STEP_COUNT - ls.STEPS_AT_CALL < ls.MXSTEP) return Next::Weights;
  say(MSG_201_1);
  say(MSG_201_2, ints(ls.MXSTEP), reals(ls.TCUR));
  return end_call(c, End::TooManySteps);
}

Next weights(Call& c) {
  double bad_weight = 0.0;
  const int bad =
      weights_wait() ? weigh_waiting(c, c.waiting_norm, bad_weight) : form_weights(c, bad_weight);
  if (bad == 0) return Next::AccuracyTest;
  say(MSG_202_1, ints(bad), reals(ls.TCUR, bad_weight));
  return end_call(c, End::WeightNotPositive);
}

// The roundoff of the current state measured in units of its error weights.
Next accuracy_test(Call& c) {
  const double norm = weights_wait() ? c.waiting_norm : vnorm(ls.N, c.history(), c.ewt());
  c.tolsf = ls.UNIT_ROUNDOFF * norm;
  if (c.tolsf <= 1.0) return Next::SmallStepWarning;
  c.tolsf = c.tolsf * 2.0;
  if (ls.STEP_COUNT == 0) {
    say(MSG_26_1);
    say(MSG_26_2, reals(c.tolsf));
    return end_call(c, End::TooMuchAccuracyAtStart);
  }
  say(MSG_203_1);
  say(MSG_203_2, reals(ls.TCUR, c.tolsf));
  return end_call(c, End::TooMuchAccuracy);
}

// A step too small to change the time is taken all the same, with a warning while MXHNIL allows.
// The step that takes changed inputs first writes what the new layout holds.
Next small_step_warning(Call&) {
  const Next next = ls.STEP_START == -1 ? Next::TakeChange : Next::Step;
  if (ls.TCUR + ls.H != ls.TCUR) return next;
  ls.HNIL_COUNT = ls.HNIL_COUNT + 1;
  if (ls.HNIL_COUNT <= ls.MXHNIL) {
    say(MSG_101_1);
    say(MSG_101_2);
    say(MSG_101_3, reals(ls.TCUR, ls.H));
    if (ls.HNIL_COUNT == ls.MXHNIL) {
      say(MSG_102_1);
      say(MSG_102_2, ints(ls.MXHNIL));
    }
  }
  return next;
}

Next step(Call& c) {
  double* history = c.history();
  stode(c.neq, c.y, history, ls.HISTORY_ROWS, history, c.ewt(), c.fsave(), c.corr_sum(),
        c.iter_matrix(), c.imatrix(), c.f, c.jac, prepj, solsy);
  switch (ls.STEP_RESULT) {
    case 0:
      c.stepped = true;
      return Next::OutputPointAfter;
    case -1:
      say(MSG_204_1);
      say(MSG_204_2, reals(ls.TCUR, ls.H));
      return end_call(c, End::ErrorTestFailed);
    default:
      say(MSG_205_1);
      say(MSG_205_2);
      say(MSG_205_3, reals(ls.TCUR, ls.H));
      return end_call(c, End::ConvergenceFailed);
  }
}

// Every phase from the given one until the call ends.
void run_phases(Call& c, Next next) {
  while (next != Next::Done) {
    switch (next) {
      case Next::FirstChecks:
        next = first_checks(c);
        break;
      case Next::Inputs:
        next = check_inputs(c);
        break;
      case Next::OutputPointBefore:
        next = output_point_before(c);
        break;
      case Next::TcritTest:
        next = tcrit_test(c);
        break;
      // One pass of the step loop, its phases in the order it takes them: each goes straight on to
      // the one after it when that is the phase it asks for, as it does on almost every pass.
      case Next::WorkLimit:
        next = work_limit(c);
        if (next != Next::Weights) break;
        [[fallthrough]];
      case Next::Weights:
        next = weights(c);
        if (next != Next::AccuracyTest) break;
        [[fallthrough]];
      case Next::AccuracyTest:
        next = accuracy_test(c);
        if (next != Next::SmallStepWarning) break;
        [[fallthrough]];
      case Next::SmallStepWarning:
        next = small_step_warning(c);
        if (next != Next::Step) break;
        [[fallthrough]];
      case Next::Step:
        next = step(c);
        if (next != Next::OutputPointAfter) break;
        [[fallthrough]];
      case Next::OutputPointAfter:
        next = output_point_after(c);
        break;
      case Next::TakeChange:
        next = take_change(c);
        break;
      case Next::Interpolate:
        next = interpolate(c);
        break;
      case Next::Done:
        break;
    }
  }
}

// ---- the returns ----

// What every success and failure return does last: the count of illegal calls in a row starts
// again, and the optional outputs describe the problem as it now stands.
void returned(double* rwork, int* iwork) {
  ls.ILLEGAL_COUNT = 0;
  rwork[LSODE_RWORK_HU] = ls.HU;
  rwork[LSODE_RWORK_H] = ls.H;
  rwork[LSODE_RWORK_TCUR] = ls.TCUR;
  iwork[LSODE_IWORK_STEP_COUNT] = ls.STEP_COUNT;
  iwork[LSODE_IWORK_F_COUNT] = ls.F_COUNT;
  iwork[LSODE_IWORK_JAC_COUNT] = ls.JAC_COUNT;
  iwork[LSODE_IWORK_ORDER_LAST] = ls.ORDER_LAST;
  iwork[LSODE_IWORK_ORDER] = ls.ORDER;
}

// ISTATE -3, or the end of the run after five in a row.
void illegal_input(int* istate) {
  if (ls.ILLEGAL_COUNT >= ILLEGAL_CALLS_MAX) {
    say(MSG_302_1);
    say(MSG_303_1);  // ends the run
    return;
  }
  ls.ILLEGAL_COUNT = ls.ILLEGAL_COUNT + 1;
  *istate = LSODE_ISTATE_ILLEGAL_INPUT;
}

// The first component of largest weighted local error (1 when all are zero).
int largest_error_index(const Call& c) {
  const double* corr_sum = c.corr_sum();
  const double* ewt = c.ewt();
  int i_max_err = 1;
  double largest = 0.0;
  for (int i = 0; i < ls.N; ++i) {
    const double size = std::fabs(corr_sum[i] * ewt[i]);
    if (size > largest) {
      largest = size;
      i_max_err = i + 1;
    }
  }
  return i_max_err;
}

int failure_istate(End end) {
  switch (end) {
    case End::TooManySteps:
      return LSODE_ISTATE_TOO_MUCH_WORK;
    case End::TooMuchAccuracy:
      return LSODE_ISTATE_TOO_MUCH_ACCURACY;
    case End::ErrorTestFailed:
      return LSODE_ISTATE_ERROR_TEST_FAILED;
    case End::ConvergenceFailed:
      return LSODE_ISTATE_CONVERGENCE_FAILED;
    default:
      return LSODE_ISTATE_WEIGHT_NOT_POSITIVE;
  }
}

void copy_current_state(const Call& c) {
  const double* history = c.history();
  for (int i = 0; i < ls.N; ++i) c.y[i] = history[i];
}

// Ends the call by how it ended: ISTATE, T and the optional outputs, and Y where the answer is
// the state at TCUR. (An interpolated Y was written by intdy; during the steps Y is the step's
// work vector; LENRW and LENIW were written by the layout.)
void finish(Call& c) {
  switch (c.end) {
    case End::Unchanged:
      return;
    case End::TooMuchAccuracyAtStart:
      c.rwork[LSODE_RWORK_TOLSF] = c.tolsf;
      illegal_input(c.istate);
      return;
    case End::IllegalInput:
      illegal_input(c.istate);
      return;
    case End::AtTout:
      *c.t = *c.tout;
      *c.istate = LSODE_ISTATE_CONTINUE;
      break;
    case End::CurrentState:
      copy_current_state(c);
      *c.t = c.tcrit_hit ? c.tcrit : ls.TCUR;  // the state stays the one at TCUR
      *c.istate = LSODE_ISTATE_CONTINUE;
      break;
    default:  // a failure: the state at TCUR
      *c.istate = failure_istate(c.end);
      if (c.end == End::TooMuchAccuracy) c.rwork[LSODE_RWORK_TOLSF] = c.tolsf;
      if (c.end == End::ErrorTestFailed || c.end == End::ConvergenceFailed) {
        c.iwork[LSODE_IWORK_I_MAX_ERR] = largest_error_index(c);
      }
      copy_current_state(c);
      *c.t = ls.TCUR;
      break;
  }
  returned(c.rwork, c.iwork);
}

// A call through its phases, from the given one to the end. Out of line, so that the short way in
// lsode does not pay for this one's frame.
[[gnu::noinline]] void call_by_phases(Call& c, Next from) {
  run_phases(c, from);
  finish(c);
}

}  // namespace

extern "C" void lsode(lsode_f f, int* neq, double* y, double* t, double* tout, int* itol,
                      double* rtol, double* atol, int* itask, int* istate, int* iopt, double* rwork,
                      int* lrw, int* iwork, int* liw, lsode_jac jac, int* mf) {
  // The most common call of all, a continuation with ITASK 1, passes the first checks as it is,
  // and its output-point test is made here. With TOUT inside the last step it goes straight to the
  // interpolation and the success return (the interpolation's own checks pass as well); otherwise
  // the phases take it on from the steps or from the interpolation, as they would have.
  Next from = Next::FirstChecks;
  if (*istate == LSODE_ISTATE_CONTINUE && *itask == LSODE_ITASK_TO_TOUT && ls.INIT_DONE != 0) {
    ls.STEPS_AT_CALL = ls.STEP_COUNT;
    from = to_tout_before(*tout);
    if (from == Next::Interpolate && !outside_last_step(*tout, last_step_start())) {
      interpolate_history(*tout, 0, rwork + (ls.HISTORY_AT - 1), ls.HISTORY_ROWS, y);
      *t = *tout;
      *istate = LSODE_ISTATE_CONTINUE;
      returned(rwork, iwork);
      return;
    }
  }
  Call c{y,    t,    tout, itask, istate, rwork, iwork, f, neq,
         itol, rtol, atol, iopt,  lrw,    liw,   jac,   mf};
  call_by_phases(c, from);
}
