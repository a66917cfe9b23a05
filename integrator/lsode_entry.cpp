// The first half of the integrator's entry: the checks of every input in their order, the
// optional inputs, the layout of the caller's work arrays and the set-up of a new problem.
#include <cmath>
#include <cstdint>

#include "integrator/ls0001.h"
#include "integrator/lsode_parts.h"
#include "integrator/messages.h"

namespace lsode_detail {

using namespace lsmsg;

namespace {

constexpr int MORD[2] = {12, 5};  // largest order of Adams and of BDF
constexpr int MXSTP0 = 500;
constexpr int MXHNL0 = 10;

double rtol_of(int itol, const double* rtol, int i) { return (itol == 3 || itol == 4) ? rtol[i] : rtol[0]; }
double atol_of(int itol, const double* atol, int i) { return (itol == 2 || itol == 4) ? atol[i] : atol[0]; }

}  // namespace

void illegal_input(int* istate) {
  if (ls0001.ILLEGAL_COUNT >= 5) {
    say(MSG_302_1, 302);
    say(MSG_303_1, 303, 0, 0, 0, 0, 0.0, 0.0, 2);  // ends the run
    return;
  }
  ls0001.ILLEGAL_COUNT = ls0001.ILLEGAL_COUNT + 1;
  *istate = -3;
}

// Checks 6 to 13 of a call with ISTATE 1 or 3 and the layout; false after an illegal-input message.
bool check_inputs(int* neq, double* t, double* tout, int* itol, double* rtol, double* atol, int* istate, int* iopt,
                  double* rwork, int* lrw, int* iwork, int* liw, int* mf, Settings& st, double& h0) {
  const int neq1 = neq[0];
  if (neq1 <= 0) {
    say(MSG_4_1, 4, 1, neq1);
    return false;
  }
  if (*istate == 3 && neq1 > ls0001.N) {
    say(MSG_5_1, 5, 2, ls0001.N, neq1);
    return false;
  }
  st.n = neq1;
  if (*itol < 1 || *itol > 4) {
    say(MSG_6_1, 6, 1, *itol);
    return false;
  }
  if (*iopt < 0 || *iopt > 1) {
    say(MSG_7_1, 7, 1, *iopt);
    return false;
  }
  st.method = *mf / 10;
  st.iter_type = *mf - 10 * st.method;
  if (st.method < 1 || st.method > 2 || st.iter_type < 0 || st.iter_type > 5) {
    say(MSG_8_1, 8, 1, *mf);
    return false;
  }
  int ml = 0;
  int mu = 0;
  if (st.iter_type >= 4) {
    ml = iwork[0];
    mu = iwork[1];
    if (ml < 0 || ml >= neq1) {
      say(MSG_9_1, 9, 2, ml, neq1);
      return false;
    }
    if (mu < 0 || mu >= neq1) {
      say(MSG_10_1, 10, 2, mu, neq1);
      return false;
    }
  }

  // Optional inputs.
  const int mord = MORD[st.method - 1];
  if (*iopt == 0) {
    st.maxord = mord;
    st.mxstep = MXSTP0;
    st.mxhnil = MXHNL0;
    if (*istate == 1) h0 = 0.0;
    st.hmin = 0.0;
    st.hmax_inv = 0.0;
  } else {
    st.maxord = iwork[4];
    if (st.maxord < 0) {
      say(MSG_11_1, 11, 1, st.maxord);
      return false;
    }
    if (st.maxord == 0) st.maxord = mord;
    if (st.maxord > mord) st.maxord = mord;
    st.mxstep = iwork[5];
    if (st.mxstep < 0) {
      say(MSG_12_1, 12, 1, st.mxstep);
      return false;
    }
    if (st.mxstep == 0) st.mxstep = MXSTP0;
    st.mxhnil = iwork[6];
    if (st.mxhnil < 0) {
      say(MSG_13_1, 13, 1, st.mxhnil);
      return false;
    }
    if (st.mxhnil == 0) st.mxhnil = MXHNL0;
    if (*istate == 1) {
      h0 = rwork[4];
      if ((*tout - *t) * h0 < 0.0) {
        say(MSG_14_1, 14, 0, 0, 0, 2, *tout, *t);
        say(MSG_14_2, 14, 0, 0, 0, 1, h0);
        return false;
      }
    }
    const double hmax = rwork[5];
    if (hmax < 0.0) {
      say(MSG_15_1, 15, 0, 0, 0, 1, hmax);
      return false;
    }
    st.hmax_inv = hmax > 0.0 ? 1.0 / hmax : 0.0;
    st.hmin = rwork[6];
    if (st.hmin < 0.0) {
      say(MSG_16_1, 16, 0, 0, 0, 1, st.hmin);
      return false;
    }
  }

  // Layout of the work arrays. Lengths are formed in 64 bits so that a huge N cannot wrap;
  // a length beyond the 4-byte range is reported as the largest 4-byte value.
  st.history_rows = *istate == 1 ? st.n : ls0001.HISTORY_ROWS;
  const std::int64_t n = st.n;
  const std::int64_t iter_matrix_at = 21 + (std::int64_t{st.maxord} + 1) * st.history_rows;
  std::int64_t lenwm = 0;
  switch (st.iter_type) {
    case 1:
    case 2: lenwm = n * n + 2; break;
    case 3: lenwm = n + 2; break;
    case 4:
    case 5: lenwm = (2 * std::int64_t{ml} + mu + 1) * n + 2; break;
    default: lenwm = 0; break;
  }
  const std::int64_t ewt_at = iter_matrix_at + lenwm;
  const std::int64_t fsave_at = ewt_at + n;
  const std::int64_t corr_sum_at = fsave_at + n;
  const std::int64_t lenrw64 = corr_sum_at + n - 1;
  const std::int64_t leniw64 = (st.iter_type == 0 || st.iter_type == 3) ? 20 : 20 + n;
  const int lenrw = lenrw64 > INT32_MAX ? INT32_MAX : static_cast<int>(lenrw64);
  const int leniw = leniw64 > INT32_MAX ? INT32_MAX : static_cast<int>(leniw64);
  iwork[16] = lenrw;
  iwork[17] = leniw;
  if (lenrw64 > *lrw) {
    say(MSG_17_1, 17, 2, lenrw, *lrw);
    return false;
  }
  if (leniw64 > *liw) {
    say(MSG_18_1, 18, 2, leniw, *liw);
    return false;
  }
  st.iter_matrix_at = static_cast<int>(iter_matrix_at);
  st.ewt_at = static_cast<int>(ewt_at);
  st.fsave_at = static_cast<int>(fsave_at);
  st.corr_sum_at = static_cast<int>(corr_sum_at);

  // Tolerances: the first offending component, its relative tolerance before its absolute one.
  for (int i = 0; i < st.n; ++i) {
    const double r = rtol_of(*itol, rtol, i);
    const double a = atol_of(*itol, atol, i);
    if (r < 0.0) {
      say(MSG_19_1, 19, 1, i + 1, 0, 1, r);
      return false;
    }
    if (a < 0.0) {
      say(MSG_20_1, 20, 1, i + 1, 0, 1, a);
      return false;
    }
  }
  return true;
}

void commit(const Settings& st) {
  Ls0001& s = ls0001;
  s.N = st.n;
  s.METHOD = st.method;
  s.ITER_TYPE = st.iter_type;
  s.MAXORD = st.maxord;
  s.MXSTEP = st.mxstep;
  s.MXHNIL = st.mxhnil;
  s.HMIN = st.hmin;
  s.HMAX_INV = st.hmax_inv;
  s.HISTORY_AT = 21;
  s.HISTORY_ROWS = st.history_rows;
  s.ITER_MATRIX_AT = st.iter_matrix_at;
  s.EWT_AT = st.ewt_at;
  s.FSAVE_AT = st.fsave_at;
  s.CORR_SUM_AT = st.corr_sum_at;
  s.IMATRIX_AT = 1;
}

// Initial step size from the weights just formed; false after message 22.
static bool choose_h0(double* y, double* t, double* tout, int* itol, double* rtol, double* atol, double* rwork, double& h0) {
  const Ls0001& s = ls0001;
  const int n = s.N;
  const double tdist = std::fabs(*tout - *t);
  const double w0 = std::fabs(*t) > std::fabs(*tout) ? std::fabs(*t) : std::fabs(*tout);
  if (tdist < (s.UNIT_ROUNDOFF * 2.0) * w0) {
    say(MSG_22_1, 22, 0, 0, 0, 2, *tout, *t);
    return false;
  }
  double tol = rtol[0];
  if (*itol > 2) {
    for (int i = 0; i < n; ++i) tol = rtol[i] > tol ? rtol[i] : tol;
  }
  if (tol <= 0.0) {
    for (int i = 0; i < n; ++i) {
      const double ayi = std::fabs(y[i]);
      if (ayi != 0.0) {
        const double q = atol_of(*itol, atol, i) / ayi;
        tol = q > tol ? q : tol;
      }
    }
  }
  const double floor_tol = 100.0 * s.UNIT_ROUNDOFF;
  tol = floor_tol > tol ? floor_tol : tol;
  tol = 0.001 < tol ? 0.001 : tol;
  const double* yh2 = rwork + (s.HISTORY_AT - 1) + s.HISTORY_ROWS;
  const double sum = vnorm(n, yh2, rwork + (s.EWT_AT - 1));
  double h = 1.0 / std::sqrt((sum * sum) * tol + 1.0 / ((w0 * tol) * w0));
  // A NaN step (from a derivative that is not a number) falls back to the time span, so the
  // failure that follows reports a real step size.
  h = h < tdist ? h : tdist;
  h0 = (*tout - *t) >= 0.0 ? std::fabs(h) : -std::fabs(h);
  return true;
}

// Problem set-up of a first call; false after an illegal-input message (21, 22, 25).
bool set_up(lsode_f f, int* neq, double* y, double* t, double* tout, int* itol, double* rtol, double* atol,
            int* itask, double* rwork, double& h0, double& tcrit) {
  Ls0001& s = ls0001;
  s.UNIT_ROUNDOFF = d1mach(4);
  s.TCUR = *t;
  if (*itask == 4 || *itask == 5) {
    tcrit = rwork[0];
    if ((tcrit - *tout) * (*tout - *t) < 0.0) {
      say(MSG_25_1, 25, 0, 0, 0, 2, tcrit, *tout);
      return false;
    }
    if (h0 != 0.0 && (*t + h0 - tcrit) * h0 > 0.0) h0 = tcrit - *t;
  }
  s.STEP_START = 0;
  if (s.ITER_TYPE > 0) rwork[s.ITER_MATRIX_AT - 1] = std::sqrt(s.UNIT_ROUNDOFF);
  s.HNIL_COUNT = 0;
  s.STEP_COUNT = 0;
  s.JAC_COUNT = 0;
  s.STEPS_AT_CALL = 0;
  s.HU = 0.0;
  s.ORDER_LAST = 0;
  s.MAX_CONV_FAILS = 10;
  s.HL0_RATIO_LIMIT = 0.3;
  s.MAX_CORR_ITERS = 3;
  s.MATRIX_MAX_AGE = 20;

  double* yh = rwork + (s.HISTORY_AT - 1);
  double* yh2 = yh + s.HISTORY_ROWS;
  f(neq, t, y, yh2);
  s.F_COUNT = 1;
  const int n = s.N;
  for (int i = 0; i < n; ++i) yh[i] = y[i];
  s.ORDER = 1;

  double* ewt = rwork + (s.EWT_AT - 1);
  ewset(n, *itol, rtol, atol, yh, ewt);
  for (int i = 0; i < n; ++i) {
    if (ewt[i] <= 0.0) {
      say(MSG_21_1, 21, 1, i + 1, 0, 1, ewt[i]);
      return false;
    }
    ewt[i] = 1.0 / ewt[i];
  }

  if (h0 == 0.0 && !choose_h0(y, t, tout, itol, rtol, atol, rwork, h0)) return false;
  const double rh = std::fabs(h0) * s.HMAX_INV;
  if (rh > 1.0) h0 = h0 / rh;
  s.H = h0;
  for (int i = 0; i < n; ++i) yh2[i] = yh2[i] * h0;
  return true;
}

// The changed-input re-entry of an ISTATE 3 call, after the new settings are in force.
void re_enter(double* rwork) {
  Ls0001& s = ls0001;
  s.STEP_START = -1;
  const int n = s.N;
  if (s.MAXORD < s.ORDER) {
    // The column beyond the shortened history, kept for the step that lowers the order.
    const double* from = rwork + (s.ITER_MATRIX_AT - 1);
    double* to = rwork + (s.FSAVE_AT - 1);
    for (int i = 0; i < n; ++i) to[i] = from[i];
  }
  if (s.ITER_TYPE > 0) rwork[s.ITER_MATRIX_AT - 1] = std::sqrt(s.UNIT_ROUNDOFF);
  if (n != s.HISTORY_ROWS) {
    const std::int64_t first = s.HISTORY_AT + std::int64_t{s.COEF_COUNT} * s.HISTORY_ROWS;
    const std::int64_t last = s.HISTORY_AT + (std::int64_t{s.MAXORD} + 1) * s.HISTORY_ROWS - 1;
    for (std::int64_t i = first; i <= last; ++i) rwork[i - 1] = 0.0;
  }
}

}  // namespace lsode_detail
