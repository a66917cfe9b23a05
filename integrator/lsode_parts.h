// The two halves of the integrator's entry: input checks, layout and problem set-up
// (lsode_entry.cpp) and the output-point control, step loop and returns (lsode.cpp).
#pragma once

#include "integrator/ls0001.h"

namespace lsode_detail {

// Settings read and checked by a call with ISTATE 1 or 3; they reach ls0001 only once every
// check of the call has passed, so a refused ISTATE 3 call leaves the problem as it was.
struct Settings {
  int n;
  int method;
  int iter_type;
  int maxord;
  int mxstep;
  int mxhnil;
  double hmin;
  double hmax_inv;
  int history_rows;
  int iter_matrix_at;
  int ewt_at;
  int fsave_at;
  int corr_sum_at;
};

// The common exit for illegal input: ISTATE = -3, or the end of the run after five in a row.
void illegal_input(int* istate);

// Checks of a call with ISTATE 1 or 3 (NEQ to the tolerances) and the work-array layout;
// false after an illegal-input message.
bool check_inputs(int* neq, double* t, double* tout, int* itol, double* rtol, double* atol, int* istate, int* iopt,
                  double* rwork, int* lrw, int* iwork, int* liw, int* mf, Settings& st, double& h0);

// Puts checked settings into ls0001.
void commit(const Settings& st);

// Problem set-up of a first call up to the first step size; false after an illegal-input message.
bool set_up(lsode_f f, int* neq, double* y, double* t, double* tout, int* itol, double* rtol, double* atol,
            int* itask, double* rwork, double& h0, double& tcrit);

// The changed-input re-entry of an ISTATE 3 call, after the new settings are in force.
void re_enter(double* rwork);

}  // namespace lsode_detail
