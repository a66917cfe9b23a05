// The phase driver: restarts the integrator at every phase and advances the state in output steps.
#include <string_view>

#include "integrator/lsode.h"
#include "tavik/conventions/conventions.h"
#include "tavik/tavik.h"

namespace tavik {

namespace {

// The minimum's value before a phase records one: phases 2 and 3 start their search from it.
constexpr double CGMP_MIN_START = 1.0E9;

// Every constant but k12, which keeps its phase-1 value for the whole run.
void load_rate_set(const double* set) {
  for (int i = 0; i < RATCON_SLOTS; ++i) {
    if (i != K12) ratcon.slot[i] = set[i];
  }
}

}  // namespace

void run_phases(Params& p, conventions::RunStamps& stamps) {
  // The integrator keeps its history and matrices in the work arrays here from call to call.
  conventions::SolverArgs solver;
  double* y = p.y;

  std::int32_t phase = 0;
  double duration = p.dur1;
  std::int32_t nskipcount = 0;
  double tminrun = 0.0;
  double y1ref1 = 0.0;
  double trun = p.tstart;
  double cgmp_min = CGMP_MIN_START;
  std::int32_t npeak = 0;
  // No history before the first output step: both start at 0.
  double y1prev1 = 0.0;
  double y1prev2 = 0.0;
  // Shown as 0 when phase 2 records no minimum.
  double max_excursion = 0.0;

  for (;;) {
    conventions::restart_solver(solver, NEQ);
    if (phase != 0) concentration_block(phase, y);
    ++phase;
    if (phase > 3) break;
    if (phase == 2) {
      if (p.dur2 == 0.0) break;
      load_rate_set(p.ratset2);
      duration = p.dur2;
    }
    if (phase == 3) {
      cgmp_min = CGMP_MIN_START;
      if (p.dur3 == 0.0) break;
      load_rate_set(p.ratset3);
      duration = p.dur3;
    }
    conventions::terminal_free({"Phase", phase});

    for (;;) {
      if (phase >= 2 && cgmp_min > y[0]) {
        cgmp_min = y[0];
        tminrun = trun;
        max_excursion = y1ref1 - y[0];
      }

      conventions::solver_step(solver, fex, jex, y);

      if (y1prev1 >= y[0] && y1prev1 >= y1prev2) ++npeak;
      y1prev2 = y1prev1;
      y1prev1 = y[0];

      if (p.nskip == 0) {
        results_line(trun, y);
      } else if (p.nskip > 0) {
        ++nskipcount;
        if (nskipcount >= p.nskip) {
          results_line(trun, y);
          nskipcount = 0;
        }
      }

      trun = trun + p.dt;
      solver.tout = solver.tout + p.dt;
      if (!(solver.tout <= duration)) break;
    }

    if (phase == 1) y1ref1 = y[0];
    phase_report(phase, y, cgmp_min, max_excursion, tminrun, p.dur1, p.dur2);
  }

  final_block(npeak, y);
  conventions::finish(std::string_view(p.name, NAME_LEN), stamps);
}

}  // namespace tavik
