// The scan engine shared by sobu and nira: for every value of the scanned constant it runs the
// three phases as fresh integrator problems, follows the extremum of Y(1) through phases 2 and 3
// and writes one extremum line per completed scan point.
#include <cmath>
#include <cstdint>
#include <optional>

#include "scan/scan.h"

namespace scan {

namespace {

// The engine's variables: the solver arguments and the excursion live for the whole scan, the
// others for one scan point.
struct Engine {
  // The integrator's work arrays; the engine never touches their contents.
  conventions::SolverArgs solver;
  // The excursion of the last recorded extremum; a line before any record shows 0.
  double aexcurs = 0.0;
  std::int32_t phase = 0;
  double duration = 0.0;
  double telapsed = 0.0;
  double ext_time = 0.0;
  double ext_value = 0.0;
  double y1ref1 = 0.0;
  double y1ref2 = 0.0;
};

// What the phase start leads to.
enum class PhaseStart { OutputSteps, PointComplete, ZeroDuration };

// What an output step leads to.
enum class StepEnd { NextStep, PhaseEnd, NoProgressTime };

void start_scan_point(const ScanConfig& cfg, const ScanInput& in, Engine& e) {
  e.phase = 0;
  e.ext_time = 0.0;
  e.ext_value = cfg.sentinel;
  e.telapsed = 0.0;
  e.y1ref1 = 0.0;
  e.y1ref2 = 0.0;
  ratcon.k[cfg.restored_slot] = in.ksave;
  e.duration = in.dur1;
}

// The group slots take the first values of the phase's set, in order.
void load_group(const ScanConfig& cfg, const double* set) {
  for (int i = 0; i < GROUP_SLOTS; ++i) ratcon.k[cfg.group_slots[i]] = set[i];
}

PhaseStart start_phase(const ScanConfig& cfg, const ScanInput& in, Engine& e) {
  conventions::restart_solver(e.solver, NEQ);
  e.phase = e.phase + 1;
  if (e.phase > conventions::LAST_PHASE) return PhaseStart::PointComplete;
  if (e.phase == 2) {
    e.telapsed = 0.0;
    if (in.dur2 == 0.0) return PhaseStart::ZeroDuration;
    e.duration = in.dur2;
    load_group(cfg, in.ratset2);
  } else if (e.phase == 3) {
    e.ext_value = cfg.sentinel;
    if (in.dur3 == 0.0) return PhaseStart::ZeroDuration;
    e.duration = in.dur3;
    load_group(cfg, in.ratset3);
  }
  return PhaseStart::OutputSteps;
}

// Phases 2 and 3: a strictly larger (sobu) or smaller (nira) Y(1) becomes the extremum.
void check_extremum(const ScanConfig& cfg, const double* y, Engine& e) {
  if (e.phase < 2) return;
  const bool maximum = cfg.keeps_maximum;
  const double ref = e.phase == 2 ? e.y1ref1 : e.y1ref2;
  if (maximum ? y[0] > e.ext_value : y[0] < e.ext_value) {
    e.aexcurs = maximum ? y[0] - ref : ref - y[0];
    e.ext_value = y[0];
    e.ext_time = e.telapsed;
  }
}

// The extremum check sees the state before this step's call.
StepEnd output_step(const ScanConfig& cfg, ScanInput& in, Engine& e) {
  check_extremum(cfg, in.y, e);
  conventions::solver_step(e.solver, cfg.fex, scan_jex, in.y);
  const double tout_before = e.solver.tout;
  e.solver.tout = e.solver.tout + in.dt;
  e.telapsed = in.dt + e.telapsed;
  if (!(e.solver.tout <= e.duration)) return StepEnd::PhaseEnd;
  // A phase that would go on with an output time no later than the last one never ends.
  // A zero DT is left alone: the integrator itself ends a run of same-time calls.
  if (in.dt != 0.0 && !(e.solver.tout > tout_before)) {
    conventions::dialogue_free(
        {"SCAN STOPPED.. DT =", in.dt, "DOES NOT ADVANCE THE OUTPUT TIME OF PHASE", e.phase});
    return StepEnd::NoProgressTime;
  }
  return StepEnd::NextStep;
}

void end_phase(const double* y, Engine& e) {
  if (e.phase == 1) {
    e.y1ref1 = y[0];
  } else if (e.phase == 2) {
    e.y1ref2 = y[0];
  }
}

// The phases of one scan point; no value when the point is complete.
std::optional<ScanEnd> run_scan_point(const ScanConfig& cfg, ScanInput& in, Engine& e) {
  start_scan_point(cfg, in, e);
  for (;;) {
    switch (start_phase(cfg, in, e)) {
      case PhaseStart::PointComplete:
        return std::nullopt;
      case PhaseStart::ZeroDuration:
        return ScanEnd::ZeroDuration;
      case PhaseStart::OutputSteps:
        break;
    }
    StepEnd step = StepEnd::NextStep;
    while (step == StepEnd::NextStep) step = output_step(cfg, in, e);
    if (step == StepEnd::NoProgressTime) return ScanEnd::NoProgressTime;
    end_phase(in.y, e);
  }
}

// The time column is the extremum time less DUR2, formed once.
void extremum_line(const ScanConfig& cfg, const ScanInput& in, const Engine& e) {
  const double tcol = e.ext_time - in.dur2;
  write_extremum_line(ratcon.k[cfg.scanned_slot], tcol, e.ext_value, e.aexcurs);
}

// No value when the scan goes on with the next scan point.
std::optional<ScanEnd> update_scan(const ScanConfig& cfg, ScanInput& in) {
  double* k = ratcon.k;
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
  if (cfg.preset != nullptr) cfg.preset(in, knew, in.y);
  return std::nullopt;
}

}  // namespace

ScanEnd run_scan(const ScanConfig& cfg, ScanInput& in) {
  Engine e;
  for (;;) {
    if (const std::optional<ScanEnd> end = run_scan_point(cfg, in, e)) return *end;
    extremum_line(cfg, in, e);
    if (const std::optional<ScanEnd> end = update_scan(cfg, in)) return *end;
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
