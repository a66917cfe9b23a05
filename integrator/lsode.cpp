// The integrator's entry: output-point control, the step loop and the returns. The first checks,
// options, layout and problem set-up are in lsode_entry.cpp. Every vector lives in the caller's
// RWORK and IWORK and the scalars in ls0001: nothing is allocated.
#include "integrator/lsode.h"

#include <cmath>

#include "integrator/ls0001.h"
#include "integrator/lsode_parts.h"
#include "integrator/messages.h"

namespace {

using namespace lsmsg;
using namespace lsode_detail;

constexpr int ILLEGAL_CALLS_MAX = 5;  // illegal calls in a row before the run is ended
// units of roundoff by which TCRIT and the last step's start are widened
constexpr double ROUNDOFF_SLACK = 100.0;
// units of roundoff by which the step before TCRIT ends short of it
constexpr double TCRIT_MARGIN = 4.0;

Ls0001& ls = ls0001;

// ---- output points ----

// Whether the steps have reached or passed TOUT, and whether they are still short of it; under
// a NaN neither holds.
bool at_or_past_tout(const Call& c) { return (ls.TCUR - *c.tout) * ls.H >= 0.0; }
bool short_of_tout(const Call& c) { return (ls.TCUR - *c.tout) * ls.H < 0.0; }

Next output_point_before(Call& c) {
  ls.STEPS_AT_CALL = ls.STEP_COUNT;
  switch (*c.itask) {
    case 1:
      return at_or_past_tout(c) ? Next::Interpolate : Next::WorkLimit;
    case 2:
      return Next::WorkLimit;
    case 3: {
      const double last_step_start = ls.TCUR - ((ls.UNIT_ROUNDOFF * ROUNDOFF_SLACK) + 1.0) * ls.HU;
      if ((last_step_start - *c.tout) * ls.H > 0.0) {
        say(MSG_23_1, ints(*c.itask), reals(*c.tout, last_step_start));
        return end_call(c, End::IllegalInput);
      }
      return short_of_tout(c) ? Next::WorkLimit : end_call(c, End::CurrentState);
    }
    default:  // 4 and 5
      c.tcrit = c.rwork[LSODE_RWORK_TCRIT];
      if ((ls.TCUR - c.tcrit) * ls.H > 0.0) {
        say(MSG_24_1, reals(c.tcrit, ls.TCUR));
        return end_call(c, End::IllegalInput);
      }
      if (*c.itask == 5) return Next::TcritTest;
      if ((c.tcrit - *c.tout) * ls.H < 0.0) {
        say(MSG_25_1, reals(c.tcrit, *c.tout));
        return end_call(c, End::IllegalInput);
      }
      return at_or_past_tout(c) ? Next::Interpolate : Next::TcritTest;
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
  if ((step_end - c.tcrit) * ls.H > 0.0) {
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
    case 1:
      return short_of_tout(c) ? Next::WorkLimit : Next::Interpolate;
    case 2:
      return end_call(c, End::CurrentState);
    case 3:
      return short_of_tout(c) ? Next::WorkLimit : end_call(c, End::CurrentState);
    case 4:
      return at_or_past_tout(c) ? Next::Interpolate : Next::TcritTest;
    default:  // 5: one step, and no limit for a next one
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
  const int bad = form_weights(c);
  if (bad == 0) return Next::AccuracyTest;
  say(MSG_202_1, ints(bad), reals(ls.TCUR, c.ewt()[bad - 1]));
  return end_call(c, End::WeightNotPositive);
}

// The roundoff of the current state measured in units of its error weights.
Next accuracy_test(Call& c) {
  c.tolsf = ls.UNIT_ROUNDOFF * vnorm(ls.N, c.history(), c.ewt());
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
Next small_step_warning(Call&) {
  if (ls.TCUR + ls.H != ls.TCUR) return Next::Step;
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
  return Next::Step;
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

// ---- the returns ----

// ISTATE -3, or the end of the run after five in a row.
void illegal_input(int* istate) {
  if (ls.ILLEGAL_COUNT >= ILLEGAL_CALLS_MAX) {
    say(MSG_302_1);
    say(MSG_303_1);  // ends the run
    return;
  }
  ls.ILLEGAL_COUNT = ls.ILLEGAL_COUNT + 1;
  *istate = -3;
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
      return -1;
    case End::TooMuchAccuracy:
      return -2;
    case End::ErrorTestFailed:
      return -4;
    case End::ConvergenceFailed:
      return -5;
    default:
      return -6;  // WeightNotPositive
  }
}

// The one place where the caller's T, Y, ISTATE and optional outputs are written.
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
    case End::AtTout:  // Y holds the interpolated state
      *c.t = *c.tout;
      *c.istate = 2;
      break;
    case End::CurrentState: {
      const double* history = c.history();
      for (int i = 0; i < ls.N; ++i) c.y[i] = history[i];
      *c.t = c.tcrit_hit ? c.tcrit : ls.TCUR;  // the state stays the one at TCUR
      *c.istate = 2;
      break;
    }
    default: {  // a failure: the state at TCUR
      *c.istate = failure_istate(c.end);
      if (c.end == End::TooMuchAccuracy) c.rwork[LSODE_RWORK_TOLSF] = c.tolsf;
      if (c.end == End::ErrorTestFailed || c.end == End::ConvergenceFailed) {
        c.iwork[LSODE_IWORK_I_MAX_ERR] = largest_error_index(c);
      }
      const double* history = c.history();
      for (int i = 0; i < ls.N; ++i) c.y[i] = history[i];
      *c.t = ls.TCUR;
      break;
    }
  }
  ls.ILLEGAL_COUNT = 0;
  c.rwork[LSODE_RWORK_HU] = ls.HU;
  c.rwork[LSODE_RWORK_H] = ls.H;
  c.rwork[LSODE_RWORK_TCUR] = ls.TCUR;
  c.iwork[LSODE_IWORK_STEP_COUNT] = ls.STEP_COUNT;
  c.iwork[LSODE_IWORK_F_COUNT] = ls.F_COUNT;
  c.iwork[LSODE_IWORK_JAC_COUNT] = ls.JAC_COUNT;
  c.iwork[LSODE_IWORK_ORDER_LAST] = ls.ORDER_LAST;
  c.iwork[LSODE_IWORK_ORDER] = ls.ORDER;
}

}  // namespace

extern "C" void lsode(lsode_f f, int* neq, double* y, double* t, double* tout, int* itol,
                      double* rtol, double* atol, int* itask, int* istate, int* iopt, double* rwork,
                      int* lrw, int* iwork, int* liw, lsode_jac jac, int* mf) {
  Call c{f,      neq,  y,     t,   tout,  itol, rtol, atol, itask,
         istate, iopt, rwork, lrw, iwork, liw,  jac,  mf};
  Next next = Next::FirstChecks;
  while (next != Next::Done) {
    switch (next) {
      case Next::FirstChecks:
        next = first_checks(c);
        break;
      case Next::OutputPointBefore:
        next = output_point_before(c);
        break;
      case Next::TcritTest:
        next = tcrit_test(c);
        break;
      case Next::WorkLimit:
        next = work_limit(c);
        break;
      case Next::Weights:
        next = weights(c);
        break;
      case Next::AccuracyTest:
        next = accuracy_test(c);
        break;
      case Next::SmallStepWarning:
        next = small_step_warning(c);
        break;
      case Next::Step:
        next = step(c);
        break;
      case Next::OutputPointAfter:
        next = output_point_after(c);
        break;
      case Next::Interpolate:
        next = interpolate(c);
        break;
      case Next::Done:
        break;
    }
  }
  finish(c);
}
