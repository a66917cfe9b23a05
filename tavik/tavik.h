// tavik: three-variable model of cGMP, free calcium and potassium run through up to three phases.
#pragma once

#include <cstdint>

#include "tavik/conventions/conventions.h"

namespace tavik {

// Slots of the rate-constant record, in file order.
enum RatSlot : int {
  K1 = 0,
  K2,
  K3,
  K4,
  K5,
  K6,
  K7,
  K8,
  K9,
  K10,
  K11,
  K12,
  N_EXP,
  M_EXP,
  P_EXP,
  R_EXP,
  LEAK,
  CA_ER,
  RATCON_SLOTS
};

// The rate constants of the current phase, shared by the main routine and the model.
struct Ratcon {
  double slot[RATCON_SLOTS];
};
extern Ratcon ratcon;

// The model's two fixed coefficients: the single-precision 0.61 and 0.401, widened.
constexpr double COEF_A = 0.61000001430511474609375;
constexpr double COEF_B = 0.4009999930858612060546875;

// Right-hand side of the three rate equations (the integrator's F).
void fex(int* neq, double* t, double* y, double* dydt);
// Jacobian routine passed as JAC; never called with MF 22.
void jex(int* neq, double* t, double* y, int* ml, int* mu, double* dfdy, int* nrows);

constexpr int NAME_LEN = 8;
constexpr int NEQ = 3;  // Y(1) cGMP, Y(2) free calcium, Y(3) potassium

// Everything the parameter file gives besides the phase-1 constants, which go straight into ratcon.
struct Params {
  char name[NAME_LEN];
  double tstart;
  double dt;
  double dur1;
  double dur2;
  double dur3;
  double ratset2[RATCON_SLOTS];
  double ratset3[RATCON_SLOTS];
  double y[NEQ];
  std::int32_t nskip;
};

// The 43 reads from channel 5. Values a read leaves untouched (a "/" or null value) stay as
// set beforehand: blanks for the name, 0 for every number.
void read_parameters(Params& p);

// Refuses a run that would never end: an output interval that is negative or not a number
// (the output times would never pass the duration), or an infinite duration of a phase that
// runs with a finite positive interval. Reported like a bad value of the parameter file while
// it is still open, before any output file is opened; zero and every positive interval pass.
void check_run_length(const Params& p);

// Output of the run (results table, reports, blocks).
void results_line(double trun, const double y[NEQ]);
void phase_report(std::int32_t phase, const double y[NEQ], double cgmp_min, double max_excursion,
                  double tminrun, double dur1, double dur2);
void concentration_block(std::int32_t phase, const double y[NEQ]);
void final_block(std::int32_t npeak, const double y[NEQ]);

// Runs the phase protocol after the start banner and ends the run; does not return.
[[noreturn]] void run_phases(Params& p, conventions::RunStamps& stamps);

}  // namespace tavik
