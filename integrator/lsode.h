// The integrator's one public entry, for C and C++ callers.
//
// Besides returning, a call may write solver messages to standard output, and it may end the
// whole process with exit status 0 instead of returning: at the fifth first call in a row whose
// TOUT equals T, and at the sixth call in a row refused as illegal input. The state lives in
// process-wide records: one problem at a time, and F and JAC must not call lsode.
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
