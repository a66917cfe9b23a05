// The phase driver: restarts the integrator at every phase and advances the state in output steps.
#include <string_view>

#include "integrator/lsode.h"
#include "tavik/conventions/conventions.h"
#include "tavik/tavik.h"

namespace tavik {

namespace {

// The minimum's value before a phase records one: phases 2 and 3 start their search from it.
constexpr double CGMP_MIN_START = 1.0E9;

// The driver's variables, kept for the whole run.
struct Driver {
  std::int32_t phase = 0;
  double duration = 0.0;
  std::int32_t nskipcount = 0;
  double tminrun = 0.0;
  double y1ref1 = 0.0;
  double trun = 0.0;
  double cgmp_min = CGMP_MIN_START;
  std::int32_t npeak = 0;
  // No history before the first output step: both start at 0.
  double y1prev1 = 0.0;
  double y1prev2 = 0.0;
  // Shown as 0 when phase 2 records no minimum.
  double max_excursion = 0.0;
};

// Every constant but k12, which keeps its phase-1 value for the whole run.
void load_rate_set(const double* set) {
  for (int i = 0; i < RATCON_SLOTS; ++i) {
    if (i != K12) ratcon.slot[i] = set[i];
  }
}

// False when the protocol is over and the final block follows.
bool start_phase(const Params& p, Driver& d, conventions::SolverArgs& solver) {
  conventions::restart_solver(solver, NEQ);
  if (d.phase != 0) concentration_block(d.phase, p.y);
  ++d.phase;
  if (d.phase > conventions::LAST_PHASE) return false;
  if (d.phase == 2) {
    if (p.dur2 == 0.0) return false;
    load_rate_set(p.ratset2);
    d.duration = p.dur2;
  }
  if (d.phase == 3) {
    d.cgmp_min = CGMP_MIN_START;
    if (p.dur3 == 0.0) return false;
    load_rate_set(p.ratset3);
    d.duration = p.dur3;
  }
  conventions::terminal_free({"Phase", d.phase});
  return true;
}

// Phases 2 and 3: a cGMP strictly below the minimum so far becomes the minimum.
void check_minimum(const double* y, Driver& d) {
  if (d.phase >= 2 && d.cgmp_min > y[0]) {
    d.cgmp_min = y[0];
    d.tminrun = d.trun;
    d.max_excursion = d.y1ref1 - y[0];
  }
}

void count_peak(const double* y, Driver& d) {
  if (d.y1prev1 >= y[0] && d.y1prev1 >= d.y1prev2) ++d.npeak;
  d.y1prev2 = d.y1prev1;
  d.y1prev1 = y[0];
}

// Every step with NSKIP 0, every NSKIP-th step of the run with NSKIP above 0, none below 0.
void thinned_results_line(const Params& p, Driver& d) {
  if (p.nskip == 0) {
    results_line(d.trun, p.y);
  } else if (p.nskip > 0) {
    ++d.nskipcount;
    if (d.nskipcount >= p.nskip) {
      results_line(d.trun, p.y);
      d.nskipcount = 0;
    }
  }
}

// False when the phase ends.
bool output_step(Params& p, Driver& d, conventions::SolverArgs& solver) {
  check_minimum(p.y, d);
  conventions::solver_step(solver, fex, jex, p.y);
  count_peak(p.y, d);
  thinned_results_line(p, d);
  d.trun = d.trun + p.dt;
  solver.tout = solver.tout + p.dt;
  return solver.tout <= d.duration;
}

void end_phase(const Params& p, Driver& d) {
  if (d.phase == 1) d.y1ref1 = p.y[0];
  phase_report(d.phase, p.y, d.cgmp_min, d.max_excursion, d.tminrun, p.dur1, p.dur2);
}

}  // namespace

void run_phases(Params& p, conventions::RunStamps& stamps) {
  // The integrator keeps its history and matrices in the work arrays here from call to call.
  conventions::SolverArgs solver;
  Driver d;
  d.duration = p.dur1;
  d.trun = p.tstart;

  while (start_phase(p, d, solver)) {
    bool phase_goes_on = true;
    while (phase_goes_on) phase_goes_on = output_step(p, d, solver);
    end_phase(p, d);
  }

  final_block(d.npeak, p.y);
  conventions::finish(std::string_view(p.name, NAME_LEN), stamps);
}

}  // namespace tavik
