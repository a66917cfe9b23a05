// The inputs of a call that starts a new problem or changes its inputs: the checks of every input
// in their order, the optional inputs, the layout of the caller's work arrays, and the set-up of a
// new problem or the re-entry after changed inputs.
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "integrator/ls0001.h"
#include "integrator/lsode.h"
#include "integrator/lsode_call.h"
#include "integrator/messages.h"

namespace lsode_detail {

using namespace lsmsg;

namespace {

constexpr int MXSTP0 = 500;  // default MXSTEP
constexpr int MXHNL0 = 10;   // default MXHNIL
// RWORK(1..20) and IWORK(1..20) are the fixed slots; the areas follow
constexpr int FIXED_SLOTS = 20;
constexpr int MATRIX_HEAD = 2;           // ITER_MATRIX(1) and (2) precede the matrix itself
constexpr double START_TOL_MAX = 0.001;  // largest starting tolerance
constexpr double START_TOL_MIN_ROUNDOFFS = 100.0;  // smallest, in units of roundoff

Ls0001& ls = ls0001;

// Settings read and checked by a call with ISTATE 1 or 3. They reach ls0001 only once every input
// check of the call has passed, so an ISTATE 3 call refused by those checks leaves the problem as
// it was. From then on they are in force: a call refused later, by a test of TOUT or TCRIT against
// the steps taken, keeps them (a lowered MAXORD with its layout too), and the next call goes on
// with them.
struct Settings {
  int n;
  int method;
  int iter_type;
  int ml;
  int mu;
  int maxord;
  int mxstep;
  int mxhnil;
  double h0;
  double hmin;
  double hmax_inv;
  int history_rows;
  int iter_matrix_at;
  int ewt_at;
  int fsave_at;
  int corr_sum_at;
};

// The problem's shape: NEQ (which a change may only lower), ITOL, IOPT, MF and, for a band
// matrix, the half-bandwidths.
bool check_problem(const Call& c, Settings& st) {
  const int neq1 = c.neq[0];
  if (neq1 <= 0) {
    say(MSG_4_1, ints(neq1));
    return false;
  }
  if (*c.istate == LSODE_ISTATE_CHANGED_INPUTS && neq1 > ls.N) {
    say(MSG_5_1, ints(ls.N, neq1));
    return false;
  }
  st.n = neq1;
  if (*c.itol < 1 || *c.itol > 4) {
    say(MSG_6_1, ints(*c.itol));
    return false;
  }
  if (*c.iopt < 0 || *c.iopt > 1) {
    say(MSG_7_1, ints(*c.iopt));
    return false;
  }
  st.method = *c.mf / 10;
  st.iter_type = *c.mf - 10 * st.method;
  if (st.method < LSODE_METHOD_ADAMS || st.method > LSODE_METHOD_BDF ||
      st.iter_type < LSODE_ITER_FUNCTIONAL || st.iter_type > LSODE_ITER_BAND_DQ) {
    say(MSG_8_1, ints(*c.mf));
    return false;
  }
  st.ml = 0;
  st.mu = 0;
  if (st.iter_type >= LSODE_ITER_BAND_JAC) {
    st.ml = c.iwork[LSODE_IWORK_ML];
    st.mu = c.iwork[LSODE_IWORK_MU];
    if (st.ml < 0 || st.ml >= neq1) {
      say(MSG_9_1, ints(st.ml, neq1));
      return false;
    }
    if (st.mu < 0 || st.mu >= neq1) {
      say(MSG_10_1, ints(st.mu, neq1));
      return false;
    }
  }
  return true;
}

// The optional inputs, or their defaults with IOPT 0.
bool read_optional_inputs(const Call& c, Settings& st) {
  const int mord = MORD[st.method - 1];
  st.h0 = 0.0;
  if (*c.iopt == 0) {
    st.maxord = mord;
    st.mxstep = MXSTP0;
    st.mxhnil = MXHNL0;
    st.hmin = 0.0;
    st.hmax_inv = 0.0;
    return true;
  }
  st.maxord = c.iwork[LSODE_IWORK_MAXORD];
  if (st.maxord < 0) {
    say(MSG_11_1, ints(st.maxord));
    return false;
  }
  if (st.maxord == 0) st.maxord = mord;
  if (st.maxord > mord) st.maxord = mord;
  st.mxstep = c.iwork[LSODE_IWORK_MXSTEP];
  if (st.mxstep < 0) {
    say(MSG_12_1, ints(st.mxstep));
    return false;
  }
  if (st.mxstep == 0) st.mxstep = MXSTP0;
  st.mxhnil = c.iwork[LSODE_IWORK_MXHNIL];
  if (st.mxhnil < 0) {
    say(MSG_13_1, ints(st.mxhnil));
    return false;
  }
  if (st.mxhnil == 0) st.mxhnil = MXHNL0;
  if (*c.istate == LSODE_ISTATE_FIRST_CALL) {
    st.h0 = c.rwork[LSODE_RWORK_H0];
    if (signed_product(*c.tout - *c.t, st.h0) < 0.0) {
      say(MSG_14_1, reals(*c.tout, *c.t));
      say(MSG_14_2, reals(st.h0));
      return false;
    }
  }
  const double hmax = c.rwork[LSODE_RWORK_HMAX];
  if (hmax < 0.0) {
    say(MSG_15_1, reals(hmax));
    return false;
  }
  st.hmax_inv = hmax > 0.0 ? 1.0 / hmax : 0.0;
  // An HMAX so small that its reciprocal overflows is held at the smallest bound the arithmetic
  // can express, so that the bound never makes a step size 0.
  if (std::isinf(st.hmax_inv)) st.hmax_inv = DBL_MAX;
  st.hmin = c.rwork[LSODE_RWORK_HMIN];
  if (st.hmin < 0.0) {
    say(MSG_16_1, reals(st.hmin));
    return false;
  }
  return true;
}

// The layout of the work arrays and the lengths needed, written before they are tested, so that a
// refused caller can read what is needed. Lengths are formed in 64 bits so that a huge N cannot
// wrap; a length beyond the 4-byte range is reported as the largest 4-byte value.
bool lay_out_work_arrays(const Call& c, Settings& st) {
  st.history_rows = *c.istate == LSODE_ISTATE_FIRST_CALL ? st.n : ls.HISTORY_ROWS;
  const std::int64_t n = st.n;
  const std::int64_t iter_matrix_at =
      FIXED_SLOTS + 1 + (std::int64_t{st.maxord} + 1) * st.history_rows;
  std::int64_t iter_matrix_length = 0;
  switch (st.iter_type) {
    case LSODE_ITER_FULL_JAC:
    case LSODE_ITER_FULL_DQ:
      iter_matrix_length = n * n + MATRIX_HEAD;
      break;
    case LSODE_ITER_DIAGONAL:
      iter_matrix_length = n + MATRIX_HEAD;
      break;
    case LSODE_ITER_BAND_JAC:
    case LSODE_ITER_BAND_DQ:
      iter_matrix_length = (2 * std::int64_t{st.ml} + st.mu + 1) * n + MATRIX_HEAD;
      break;
    default:
      iter_matrix_length = 0;
      break;
  }
  const std::int64_t ewt_at = iter_matrix_at + iter_matrix_length;
  const std::int64_t fsave_at = ewt_at + n;
  const std::int64_t corr_sum_at = fsave_at + n;
  const std::int64_t lenrw64 = corr_sum_at + n - 1;
  const std::int64_t leniw64 =
      (st.iter_type == LSODE_ITER_FUNCTIONAL || st.iter_type == LSODE_ITER_DIAGONAL)
          ? FIXED_SLOTS
          : FIXED_SLOTS + n;
  const int lenrw = lenrw64 > INT32_MAX ? INT32_MAX : static_cast<int>(lenrw64);
  const int leniw = leniw64 > INT32_MAX ? INT32_MAX : static_cast<int>(leniw64);
  c.iwork[LSODE_IWORK_LENRW] = lenrw;
  c.iwork[LSODE_IWORK_LENIW] = leniw;
  if (lenrw64 > *c.lrw) {
    say(MSG_17_1, ints(lenrw, *c.lrw));
    return false;
  }
  if (leniw64 > *c.liw) {
    say(MSG_18_1, ints(leniw, *c.liw));
    return false;
  }
  st.iter_matrix_at = static_cast<int>(iter_matrix_at);
  st.ewt_at = static_cast<int>(ewt_at);
  st.fsave_at = static_cast<int>(fsave_at);
  st.corr_sum_at = static_cast<int>(corr_sum_at);
  return true;
}

// The tolerances: the first offending component, its relative tolerance before its absolute one.
bool check_tolerances(const Call& c, const Settings& st) {
  const Tolerances tol(*c.itol, c.rtol, c.atol);
  for (int i = 0; i < st.n; ++i) {
    const double rtol = tol.rtol_of(i);
    const double atol = tol.atol_of(i);
    if (rtol < 0.0) {
      say(MSG_19_1, ints(i + 1), reals(rtol));
      return false;
    }
    if (atol < 0.0) {
      say(MSG_20_1, ints(i + 1), reals(atol));
      return false;
    }
  }
  return true;
}

// Puts checked settings into ls0001.
void commit(const Settings& st) {
  ls.N = st.n;
  ls.METHOD = st.method;
  ls.ITER_TYPE = st.iter_type;
  ls.MAXORD = st.maxord;
  ls.MXSTEP = st.mxstep;
  ls.MXHNIL = st.mxhnil;
  ls.HMIN = st.hmin;
  ls.HMAX_INV = st.hmax_inv;
  ls.HISTORY_AT = FIXED_SLOTS + 1;
  ls.HISTORY_ROWS = st.history_rows;
  ls.ITER_MATRIX_AT = st.iter_matrix_at;
  ls.EWT_AT = st.ewt_at;
  ls.FSAVE_AT = st.fsave_at;
  ls.CORR_SUM_AT = st.corr_sum_at;
  ls.IMATRIX_AT = 1;
}

// Initial step size from the weights just formed; false after message 22.
bool choose_h0(const Call& c, double& h0) {
  const int n = ls.N;
  const double time_span = std::fabs(*c.tout - *c.t);
  const double time_scale =
      std::fabs(*c.t) > std::fabs(*c.tout) ? std::fabs(*c.t) : std::fabs(*c.tout);
  if (time_span < (ls.UNIT_ROUNDOFF * 2.0) * time_scale) {
    say(MSG_22_1, reals(*c.tout, *c.t));
    return false;
  }
  const Tolerances tol(*c.itol, c.rtol, c.atol);
  double start_tol = c.rtol[0];
  if (tol.rtol_vector) {
    for (int i = 0; i < n; ++i) start_tol = c.rtol[i] > start_tol ? c.rtol[i] : start_tol;
  }
  if (start_tol <= 0.0) {
    for (int i = 0; i < n; ++i) {
      const double abs_y = std::fabs(c.y[i]);
      if (abs_y != 0.0) {
        const double q = tol.atol_of(i) / abs_y;
        start_tol = q > start_tol ? q : start_tol;
      }
    }
  }
  const double start_tol_min = START_TOL_MIN_ROUNDOFFS * ls.UNIT_ROUNDOFF;
  start_tol = start_tol_min > start_tol ? start_tol_min : start_tol;
  start_tol = START_TOL_MAX < start_tol ? START_TOL_MAX : start_tol;
  const double f_norm = vnorm(n, c.history() + ls.HISTORY_ROWS, c.ewt());
  double h = 1.0 / std::sqrt((f_norm * f_norm) * start_tol +
                             1.0 / ((time_scale * start_tol) * time_scale));
  // A step that is not a number (from a derivative that is not one) or 0 (the sum under the root
  // overflowed) falls back to the time span: the step then shrinks from there as errors demand,
  // and a step of length 0 could never advance.
  h = (h > 0.0 && h < time_span) ? h : time_span;
  h0 = (*c.tout - *c.t) >= 0.0 ? std::fabs(h) : -std::fabs(h);
  return true;
}

// Problem set-up of a first call; false after an illegal-input message (21, 22, 25).
bool set_up(Call& c, double h0) {
  ls.UNIT_ROUNDOFF = d1mach(4);
  ls.TCUR = *c.t;
  if (*c.itask == LSODE_ITASK_TO_TOUT_TCRIT || *c.itask == LSODE_ITASK_ONE_STEP_TCRIT) {
    c.tcrit = c.rwork[LSODE_RWORK_TCRIT];
    if (signed_product(c.tcrit - *c.tout, *c.tout - *c.t) < 0.0) {
      say(MSG_25_1, reals(c.tcrit, *c.tout));
      return false;
    }
    if (h0 != 0.0 && signed_product(*c.t + h0 - c.tcrit, h0) > 0.0) h0 = c.tcrit - *c.t;
  }
  ls.STEP_START = 0;
  if (ls.ITER_TYPE != LSODE_ITER_FUNCTIONAL) c.iter_matrix()[0] = std::sqrt(ls.UNIT_ROUNDOFF);
  ls.HNIL_COUNT = 0;
  ls.STEP_COUNT = 0;
  ls.JAC_COUNT = 0;
  ls.STEPS_AT_CALL = 0;
  ls.HU = 0.0;
  ls.ORDER_LAST = 0;
  ls.MAX_CONV_FAILS = STEP_LIMITS.MAX_CONV_FAILS;
  ls.HL0_RATIO_LIMIT = STEP_LIMITS.HL0_RATIO_LIMIT;
  ls.MAX_CORR_ITERS = STEP_LIMITS.MAX_CORR_ITERS;
  ls.MATRIX_MAX_AGE = STEP_LIMITS.MATRIX_MAX_AGE;

  double* history = c.history();
  double* history_col2 = history + ls.HISTORY_ROWS;
  c.f(c.neq, c.t, c.y, history_col2);
  ls.F_COUNT = 1;
  const int n = ls.N;
  for (int i = 0; i < n; ++i) history[i] = c.y[i];
  ls.ORDER = 1;

  double bad_weight = 0.0;
  const int bad = form_weights(c, bad_weight);
  if (bad != 0) {
    say(MSG_21_1, ints(bad), reals(bad_weight));
    return false;
  }

  if (h0 == 0.0 && !choose_h0(c, h0)) return false;
  h0 = std::copysign(hmax_bound(1.0, std::fabs(h0)), h0);
  ls.H = h0;
  for (int i = 0; i < n; ++i) history_col2[i] = history_col2[i] * h0;
  return true;
}

// The changed-input re-entry of an ISTATE 3 call, after the new settings are in force. What it
// writes into FSAVE and the iteration matrix waits for the step that takes the change
// (take_change).
void re_enter(Call& c) {
  ls.STEP_START = -1;
  const int n = ls.N;
  if (n != ls.HISTORY_ROWS) {
    const std::int64_t first = ls.HISTORY_AT + std::int64_t{ls.COEF_COUNT} * ls.HISTORY_ROWS;
    const std::int64_t last = ls.HISTORY_AT + (std::int64_t{ls.MAXORD} + 1) * ls.HISTORY_ROWS - 1;
    for (std::int64_t i = first; i <= last; ++i) c.rwork[i - 1] = 0.0;
  }
}

}  // namespace

Next check_inputs(Call& c) {
  ls.SAME_TOUT_COUNT = 0;
  Settings st{};
  if (!check_problem(c, st) || !read_optional_inputs(c, st) || !lay_out_work_arrays(c, st) ||
      !check_tolerances(c, st)) {
    return end_call(c, End::IllegalInput);
  }
  commit(st);
  if (*c.istate == LSODE_ISTATE_CHANGED_INPUTS) {
    re_enter(c);
    return Next::OutputPointBefore;
  }
  if (!set_up(c, st.h0)) return end_call(c, End::IllegalInput);
  return Next::AccuracyTest;
}

Next take_change(Call& c) {
  // A lowered MAXORD: the step about to be taken lowers the order, and the weights waited for it.
  const bool lowered = weights_wait();
  if (lowered) {
    // The column beyond the shortened history, kept for the step that lowers the order.
    const double* from = c.iter_matrix();
    double* fsave = c.fsave();
    for (int i = 0; i < ls.N; ++i) fsave[i] = from[i];
  }
  if (ls.ITER_TYPE != LSODE_ITER_FUNCTIONAL) c.iter_matrix()[0] = std::sqrt(ls.UNIT_ROUNDOFF);
  // Checked on this pass; no answer reads the columns under their place any more.
  if (lowered) {
    double unused = 0.0;
    form_weights(c, unused);
  }
  return Next::Step;
}

}  // namespace lsode_detail
