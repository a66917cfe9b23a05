// The integrator's one public entry, for C and C++ callers.
//
// Besides returning, a call may write solver messages to standard output, and it may end the
// whole process with exit status 0 instead of returning: at the fifth first call in a row whose
// TOUT equals T, and at the sixth call in a row refused as illegal input. The state lives in
// process-wide records: one problem at a time, and F and JAC must not call lsode.
//
// A call with ISTATE 3 refused by the checks of its inputs (an illegal ITASK, NEQ, ITOL, IOPT, MF,
// ML or MU, optional input or tolerance, or a work array too short) leaves the problem as it was:
// the next call goes on with the settings before it. Once its inputs pass, the new settings are in
// force. A call refused after that, because TOUT or TCRIT does not fit the steps taken (TOUT behind
// the last step, TCRIT behind TCUR or behind TOUT), keeps them, a lowered MAXORD with its shorter
// layout of the work arrays included, and the next call, with ISTATE 2 or 3, goes on with them.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*lsode_f)(int* neq, double* t, double* y, double* dydt);
typedef void (*lsode_jac)(int* neq, double* t, double* y, int* ml, int* mu, double* dfdy,
                          int* nrows);
void lsode(lsode_f f, int* neq, double* y, double* t, double* tout, int* itol, double* rtol,
           double* atol, int* itask, int* istate, int* iopt, double* rwork, int* lrw, int* iwork,
           int* liw, lsode_jac jac, int* mf);

// ITASK: what a call is to do.
enum {
  LSODE_ITASK_TO_TOUT = 1,        // return at TOUT, interpolating where the steps pass it
  LSODE_ITASK_ONE_STEP = 2,       // take one step and return
  LSODE_ITASK_PAST_TOUT = 3,      // stop at the first internal point at or beyond TOUT
  LSODE_ITASK_TO_TOUT_TCRIT = 4,  // as TO_TOUT, never stepping beyond TCRIT
  LSODE_ITASK_ONE_STEP_TCRIT = 5  // as ONE_STEP, never stepping beyond TCRIT
};

// ISTATE in: the kind of call; out: how it ended.
enum {
  LSODE_ISTATE_FIRST_CALL = 1,          // in: first call of a problem; out: a same-time first call
  LSODE_ISTATE_CONTINUE = 2,            // in: continuation; out: success
  LSODE_ISTATE_CHANGED_INPUTS = 3,      // in: continuation after changed inputs
  LSODE_ISTATE_TOO_MUCH_WORK = -1,      // MXSTEP steps on this call before TOUT
  LSODE_ISTATE_TOO_MUCH_ACCURACY = -2,  // tolerances below what the machine can hold
  LSODE_ISTATE_ILLEGAL_INPUT = -3,
  // repeated error-test failures, or abs(H) = HMIN, or a step shrunk to 0 after any of them
  LSODE_ISTATE_ERROR_TEST_FAILED = -4,
  // repeated convergence failures, or abs(H) = HMIN, or a step shrunk to 0 by them alone
  LSODE_ISTATE_CONVERGENCE_FAILED = -5,
  LSODE_ISTATE_WEIGHT_NOT_POSITIVE = -6  // an error weight became zero or negative
};

// MF = 10 * method + iteration type.
enum {
  LSODE_METHOD_ADAMS = 1,     // non-stiff, orders 1 to 12
  LSODE_METHOD_BDF = 2,       // stiff, orders 1 to 5
  LSODE_ITER_FUNCTIONAL = 0,  // functional iteration, no matrix
  LSODE_ITER_FULL_JAC = 1,    // chord, full Jacobian from JAC
  LSODE_ITER_FULL_DQ = 2,     // chord, full Jacobian by difference quotients
  LSODE_ITER_DIAGONAL = 3,    // chord, diagonal approximation
  LSODE_ITER_BAND_JAC = 4,    // chord, band Jacobian from JAC (ML, MU in IWORK)
  LSODE_ITER_BAND_DQ = 5      // chord, band Jacobian by difference quotients
};

// Fixed slots of the work arrays as 0-based indices: rwork[LSODE_RWORK_HU] is RWORK(11).
enum {
  LSODE_RWORK_TCRIT = 0,  // in: the time not to step beyond with ITASK 4 and 5
  LSODE_RWORK_H0 = 4,     // in (IOPT 1, first call): first step size, 0 to let lsode choose
  LSODE_RWORK_HMAX = 5,   // in (IOPT 1): largest absolute step size, 0 for no limit
  LSODE_RWORK_HMIN = 6,   // in (IOPT 1): smallest absolute step size
  LSODE_RWORK_HU = 10,    // out: step size of the last successful step
  LSODE_RWORK_H = 11,     // out: step size to be attempted next
  LSODE_RWORK_TCUR = 12,  // out: the integrator's current internal time
  LSODE_RWORK_TOLSF = 13  // out (ISTATE -2, or -3 at the start): tolerance scale factor
};
enum {
  LSODE_IWORK_ML = 0,           // in (MF x4, x5): lower half-bandwidth
  LSODE_IWORK_MU = 1,           // in (MF x4, x5): upper half-bandwidth
  LSODE_IWORK_MAXORD = 4,       // in (IOPT 1): largest order, 0 for the method's largest
  LSODE_IWORK_MXSTEP = 5,       // in (IOPT 1): most steps in one call, 0 for 500
  LSODE_IWORK_MXHNIL = 6,       // in (IOPT 1): most "T + H = T" warnings, 0 for 10
  LSODE_IWORK_STEP_COUNT = 10,  // out: steps taken in this problem
  LSODE_IWORK_F_COUNT = 11,     // out: calls of F
  LSODE_IWORK_JAC_COUNT = 12,   // out: iteration-matrix evaluations
  LSODE_IWORK_ORDER_LAST = 13,  // out: order of the last successful step
  LSODE_IWORK_ORDER = 14,       // out: order to be attempted next
  LSODE_IWORK_I_MAX_ERR = 15,   // out (ISTATE -4, -5): component of largest weighted local error
  LSODE_IWORK_LENRW = 16,       // out: length of RWORK needed
  LSODE_IWORK_LENIW = 17        // out: length of IWORK needed
};

#ifdef __cplusplus
}
#endif
