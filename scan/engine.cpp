// The scan engine shared by sobu and nira: for every value of the scanned constant it runs the
// three phases as fresh integrator problems, follows the extremum of Y(1) through phases 2 and 3
// and writes one extremum line per completed scan point.
#include <cmath>
#include <cstdint>

#include "scan/scan.h"

namespace scan {

ScanEnd run_scan(const ScanConfig& cfg, ScanInput& in) {
  double* k = ratcon.k;
  double* y = in.y;
  const bool maximum = cfg.keeps_maximum;

  // The integrator's work arrays live for the whole scan; the engine never touches their contents.
  conventions::SolverArgs solver;

  // The excursion of the last recorded extremum; a line before any record shows 0.
  double aexcurs = 0.0;

  for (;;) {
    // Scan point start.
    std::int32_t phase = 0;
    double ext_time = 0.0;
    double ext_value = cfg.sentinel;
    double telapsed = 0.0;
    double y1ref1 = 0.0;
    double y1ref2 = 0.0;
    k[cfg.restored_slot] = in.ksave;
    double duration = in.dur1;

    for (;;) {
      // Phase start.
      conventions::restart_solver(solver, 2);
      phase = phase + 1;
      if (phase > 3) break;
      if (phase == 2) {
        telapsed = 0.0;
        if (in.dur2 == 0.0) return ScanEnd::ZeroDuration;
        duration = in.dur2;
        for (int i = 0; i < 7; ++i) k[cfg.group_slots[i]] = in.ratset2[i];
      } else if (phase == 3) {
        ext_value = cfg.sentinel;
        if (in.dur3 == 0.0) return ScanEnd::ZeroDuration;
        duration = in.dur3;
        for (int i = 0; i < 7; ++i) k[cfg.group_slots[i]] = in.ratset3[i];
      }

      for (;;) {
        // Output step: the extremum check sees the state before this step's call.
        if (phase >= 2) {
          const double ref = phase == 2 ? y1ref1 : y1ref2;
          if (maximum ? y[0] > ext_value : y[0] < ext_value) {
            aexcurs = maximum ? y[0] - ref : ref - y[0];
            ext_value = y[0];
            ext_time = telapsed;
          }
        }
        conventions::solver_step(solver, cfg.fex, scan_jex, y);
        const double tout_before = solver.tout;
        solver.tout = solver.tout + in.dt;
        telapsed = in.dt + telapsed;
        if (!(solver.tout <= duration)) break;
        // A phase that would go on with an output time no later than the last one never ends.
        // A zero DT is left alone: the integrator itself ends a run of same-time calls.
        if (in.dt != 0.0 && !(solver.tout > tout_before)) {
          conventions::dialogue_free(
              {"SCAN STOPPED.. DT =", in.dt, "DOES NOT ADVANCE THE OUTPUT TIME OF PHASE", phase});
          return ScanEnd::NoProgressTime;
        }
      }

      // Phase end.
      if (phase == 1) {
        y1ref1 = y[0];
      } else if (phase == 2) {
        y1ref2 = y[0];
      }
    }

    // Extremum line: the time column is the extremum time less DUR2, formed once.
    const double tcol = ext_time - in.dur2;
    write_extremum_line(k[cfg.scanned_slot], tcol, ext_value, aexcurs);

    // Scan update.
    const double before = k[cfg.scanned_slot];
    k[cfg.scanned_slot] = in.kstep + k[cfg.scanned_slot];
    in.nscan = static_cast<std::int32_t>(static_cast<std::uint32_t>(in.nscan) + 1u);
    const double knew = k[cfg.scanned_slot];
    if (knew > in.klast) return ScanEnd::PassedLast;
    // A value that no longer grows never passes KLAST, and no value passes a KLAST that is not a
    // number.
    if (!(knew > before) || std::isnan(in.klast)) {
      conventions::dialogue_free(
          {cfg.stop_label, knew, "DOES NOT ADVANCE TOWARDS KLAST =", in.klast});
      return ScanEnd::NoProgressScan;
    }
    if (cfg.preset != nullptr) cfg.preset(in, knew, y);
  }
}

void run_scan_program(const ScanConfig& cfg) {
  const conventions::ProgramProfile& profile = *cfg.profile;
  ScanInput in;
  conventions::RunStamps stamps;

  conventions::start(profile, stamps);
  read_parameters(cfg, in);
  conventions::refuse_endless_phases(in.dt, in.dur1, in.dur2, in.dur3);
  conventions::close_parameter_file();

  const std::string_view name(in.name, NAME_WIDTH);
  conventions::open_run_files(profile, name);
  conventions::start_record(profile, name, in.dur_sum, in.dur1, in.dur2, stamps);
  write_table_header(cfg);

  run_scan(cfg, in);

  write_final_block();
  conventions::finish(name, stamps);
}

}  // namespace scan
