// The integrator's entry: output-point control, the step loop and the returns. The checks,
// options, layout and problem set-up are in lsode_entry.cpp. Every vector lives in the
// caller's RWORK and IWORK and the scalars in ls0001: nothing is allocated.
#include <cmath>
#include <cstdint>

#include "integrator/ls0001.h"
#include "integrator/lsode.h"
#include "integrator/lsode_parts.h"
#include "integrator/messages.h"

namespace {

using namespace lsmsg;
using namespace lsode_detail;

void store_outputs(double* rwork, int* iwork) {
  const Ls0001& s = ls0001;
  rwork[10] = s.HU;
  rwork[11] = s.H;
  rwork[12] = s.TCUR;
  iwork[10] = s.STEP_COUNT;
  iwork[11] = s.F_COUNT;
  iwork[12] = s.JAC_COUNT;
  iwork[13] = s.ORDER_LAST;
  iwork[14] = s.ORDER;
}

void success_return(int* istate, double* rwork, int* iwork) {
  ls0001.ILLEGAL_COUNT = 0;
  *istate = 2;
  store_outputs(rwork, iwork);
}

// ISTATE is already negative: hand back the state at TCUR.
void failure_return(double* y, double* t, double* rwork, int* iwork) {
  const Ls0001& s = ls0001;
  const double* yh = rwork + (s.HISTORY_AT - 1);
  for (int i = 0; i < s.N; ++i) y[i] = yh[i];
  ls0001.ILLEGAL_COUNT = 0;
  store_outputs(rwork, iwork);
  *t = s.TCUR;
}

// The first component of largest weighted local error (1 when all are zero).
int largest_error_index(const double* rwork) {
  const Ls0001& s = ls0001;
  const double* acor = rwork + (s.CORR_SUM_AT - 1);
  const double* ewt = rwork + (s.EWT_AT - 1);
  int imxer = 1;
  double big = 0.0;
  for (int i = 0; i < s.N; ++i) {
    const double size = std::fabs(acor[i] * ewt[i]);
    if (size > big) {
      big = size;
      imxer = i + 1;
    }
  }
  return imxer;
}

bool tcrit_reached(double tcrit) {
  const Ls0001& s = ls0001;
  return std::fabs(s.TCUR - tcrit) <= (s.UNIT_ROUNDOFF * 100.0) * (std::fabs(s.TCUR) + std::fabs(s.H));
}

// Shortens H so that the next step ends just short of TCRIT; true when H changed.
bool limit_step_to_tcrit(double tcrit) {
  Ls0001& s = ls0001;
  const double tnext = ((4.0 * s.UNIT_ROUNDOFF) + 1.0) * s.H + s.TCUR;
  if ((tnext - tcrit) * s.H > 0.0) {
    s.H = (1.0 - 4.0 * s.UNIT_ROUNDOFF) * (tcrit - s.TCUR);
    return true;
  }
  return false;
}

}  // namespace

extern "C" void lsode(lsode_f f, int* neq, double* y, double* t, double* tout, int* itol, double* rtol, double* atol,
                      int* itask, int* istate, int* iopt, double* rwork, int* lrw, int* iwork, int* liw,
                      lsode_jac jac, int* mf) {
  Ls0001& s = ls0001;

  if (*istate < 1 || *istate > 3) {
    say(MSG_1_1, 1, 1, *istate);
    illegal_input(istate);
    return;
  }
  if (*itask < 1 || *itask > 5) {
    say(MSG_2_1, 2, 1, *itask);
    illegal_input(istate);
    return;
  }
  if (*istate == 1) {
    s.INIT_DONE = 0;
    if (*tout == *t) {
      // A first call with nothing to do; repeated five times it is taken for an endless loop.
      s.SAME_TOUT_COUNT = s.SAME_TOUT_COUNT + 1;
      if (s.SAME_TOUT_COUNT < 5) return;
      say(MSG_301_1, 301, 0, 0, 0, 1, *t);
      say(MSG_303_1, 303, 0, 0, 0, 0, 0.0, 0.0, 2);
      return;
    }
  } else if (s.INIT_DONE == 0) {
    say(MSG_3_1, 3);
    illegal_input(istate);
    return;
  }

  double tcrit = 0.0;
  bool tcrit_hit = false;
  bool fresh_problem = false;

  if (*istate != 2) {
    s.SAME_TOUT_COUNT = 0;
    Settings st{};
    double h0 = 0.0;
    if (!check_inputs(neq, t, tout, itol, rtol, atol, istate, iopt, rwork, lrw, iwork, liw, mf, st, h0)) {
      illegal_input(istate);
      return;
    }
    commit(st);
    if (*istate == 3) {
      re_enter(rwork);
    } else {
      if (!set_up(f, neq, y, t, tout, itol, rtol, atol, itask, rwork, h0, tcrit)) {
        illegal_input(istate);
        return;
      }
      fresh_problem = true;
    }
  }

  double* yh = rwork + (s.HISTORY_AT - 1);
  const int n = s.N;

  // Return with the state at TCUR (or at TCRIT when the step landed on it).
  auto current_state_return = [&]() {
    for (int i = 0; i < n; ++i) y[i] = yh[i];
    *t = s.TCUR;
    if ((*itask == 4 || *itask == 5) && tcrit_hit) *t = tcrit;
    success_return(istate, rwork, iwork);
  };

  if (!fresh_problem) {
    // Output-point tests: the answer may already lie inside the steps taken.
    s.STEPS_AT_CALL = s.STEP_COUNT;
    bool interpolate = false;
    bool tcrit_test = false;
    switch (*itask) {
      case 1:
        if ((s.TCUR - *tout) * s.H >= 0.0) interpolate = true;
        break;
      case 2: break;
      case 3: {
        const double tp = s.TCUR - ((s.UNIT_ROUNDOFF * 100.0) + 1.0) * s.HU;
        if ((tp - *tout) * s.H > 0.0) {
          say(MSG_23_1, 23, 1, *itask, 0, 2, *tout, tp);
          illegal_input(istate);
          return;
        }
        if (!((s.TCUR - *tout) * s.H < 0.0)) {
          current_state_return();
          return;
        }
        break;
      }
      case 4:
        tcrit = rwork[0];
        if ((s.TCUR - tcrit) * s.H > 0.0) {
          say(MSG_24_1, 24, 0, 0, 0, 2, tcrit, s.TCUR);
          illegal_input(istate);
          return;
        }
        if ((tcrit - *tout) * s.H < 0.0) {
          say(MSG_25_1, 25, 0, 0, 0, 2, tcrit, *tout);
          illegal_input(istate);
          return;
        }
        if ((s.TCUR - *tout) * s.H >= 0.0) {
          interpolate = true;
        } else {
          tcrit_test = true;
        }
        break;
      default:  // 5
        tcrit = rwork[0];
        if ((s.TCUR - tcrit) * s.H > 0.0) {
          say(MSG_24_1, 24, 0, 0, 0, 2, tcrit, s.TCUR);
          illegal_input(istate);
          return;
        }
        tcrit_test = true;
        break;
    }
    if (interpolate) {
      int iflag = 0;
      intdy(*tout, 0, yh, s.HISTORY_ROWS, y, iflag);
      if (iflag != 0) {
        say(MSG_27_1, 27, 1, *itask, 0, 1, *tout);
        illegal_input(istate);
        return;
      }
      *t = *tout;
      success_return(istate, rwork, iwork);
      return;
    }
    if (tcrit_test) {
      tcrit_hit = tcrit_reached(tcrit);
      if (tcrit_hit) {
        current_state_return();
        return;
      }
      if (limit_step_to_tcrit(tcrit) && *istate == 2) s.STEP_START = -2;
    }
  }

  // The step loop. A fresh problem enters at the accuracy test: its first step is taken
  // without the step-count test and with the weights of the set-up.
  double* ewt = rwork + (s.EWT_AT - 1);
  bool skip_to_accuracy = fresh_problem;
  for (;;) {
    if (!skip_to_accuracy) {
      if (s.STEP_COUNT - s.STEPS_AT_CALL >= s.MXSTEP) {
        say(MSG_201_1, 201);
        say(MSG_201_2, 201, 1, s.MXSTEP, 0, 1, s.TCUR);
        *istate = -1;
        failure_return(y, t, rwork, iwork);
        return;
      }
      ewset(n, *itol, rtol, atol, yh, ewt);
      for (int i = 0; i < n; ++i) {
        if (ewt[i] <= 0.0) {
          say(MSG_202_1, 202, 1, i + 1, 0, 2, s.TCUR, ewt[i]);
          *istate = -6;
          failure_return(y, t, rwork, iwork);
          return;
        }
        ewt[i] = 1.0 / ewt[i];
      }
    }
    skip_to_accuracy = false;

    double tolsf = s.UNIT_ROUNDOFF * vnorm(n, yh, ewt);
    if (!(tolsf <= 1.0)) {
      tolsf = tolsf * 2.0;
      if (s.STEP_COUNT == 0) {
        say(MSG_26_1, 26);
        say(MSG_26_2, 26, 0, 0, 0, 1, tolsf);
        rwork[13] = tolsf;
        illegal_input(istate);
        return;
      }
      say(MSG_203_1, 203);
      say(MSG_203_2, 203, 0, 0, 0, 2, s.TCUR, tolsf);
      rwork[13] = tolsf;
      *istate = -2;
      failure_return(y, t, rwork, iwork);
      return;
    }

    if (s.TCUR + s.H == s.TCUR) {
      s.HNIL_COUNT = s.HNIL_COUNT + 1;
      if (s.HNIL_COUNT <= s.MXHNIL) {
        say(MSG_101_1, 101);
        say(MSG_101_2, 101);
        say(MSG_101_3, 101, 0, 0, 0, 2, s.TCUR, s.H);
        if (s.HNIL_COUNT == s.MXHNIL) {
          say(MSG_102_1, 102);
          say(MSG_102_2, 102, 1, s.MXHNIL);
        }
      }
    }

    stode(neq, y, yh, s.HISTORY_ROWS, yh, ewt, rwork + (s.FSAVE_AT - 1), rwork + (s.CORR_SUM_AT - 1),
          rwork + (s.ITER_MATRIX_AT - 1), iwork + (s.IMATRIX_AT - 1), f, jac, prepj, solsy);
    if (s.STEP_RESULT != 0) {
      if (s.STEP_RESULT == -1) {
        say(MSG_204_1, 204);
        say(MSG_204_2, 204, 0, 0, 0, 2, s.TCUR, s.H);
        *istate = -4;
      } else {
        say(MSG_205_1, 205);
        say(MSG_205_2, 205);
        say(MSG_205_3, 205, 0, 0, 0, 2, s.TCUR, s.H);
        *istate = -5;
      }
      iwork[15] = largest_error_index(rwork);
      failure_return(y, t, rwork, iwork);
      return;
    }

    // Tests after a successful step.
    s.INIT_DONE = 1;
    switch (*itask) {
      case 1:
        if ((s.TCUR - *tout) * s.H < 0.0) continue;
        {
          int iflag = 0;
          intdy(*tout, 0, yh, s.HISTORY_ROWS, y, iflag);
        }
        *t = *tout;
        success_return(istate, rwork, iwork);
        return;
      case 2: current_state_return(); return;
      case 3:
        if ((s.TCUR - *tout) * s.H < 0.0) continue;
        current_state_return();
        return;
      case 4:
        if ((s.TCUR - *tout) * s.H >= 0.0) {
          int iflag = 0;
          intdy(*tout, 0, yh, s.HISTORY_ROWS, y, iflag);
          *t = *tout;
          success_return(istate, rwork, iwork);
          return;
        }
        tcrit_hit = tcrit_reached(tcrit);
        if (tcrit_hit) {
          current_state_return();
          return;
        }
        if (limit_step_to_tcrit(tcrit)) s.STEP_START = -2;
        continue;
      default:  // 5
        tcrit_hit = tcrit_reached(tcrit);
        current_state_return();
        return;
    }
  }
}
