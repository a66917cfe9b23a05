// The frame shared by tavik, sobu and nira.
#include "tavik/conventions/conventions.h"

#include <cstddef>
#include <limits>

namespace conventions {

// Tavik's table goes on channel 8 and is opened before the run-info and terminal-copy files; its
// start rule has 33 "=".
const ProgramProfile TAVIK_PROFILE{.param_file = "TAVIK.INP",
                                   .table_suffix = ".txt",
                                   .table_unit = RESULTS_UNIT,
                                   .table_opened_first = true,
                                   .start_rule_width = 33};
// Both scan programs put their table on channel 7 and open it last, after the run-info and
// terminal-copy files.
const ProgramProfile SOBU_PROFILE{.param_file = "SOBU.INP",
                                  .table_suffix = "_TMAX_k3.txt",
                                  .table_unit = SCAN_TABLE_UNIT,
                                  .table_opened_first = false,
                                  .start_rule_width = 36};
const ProgramProfile NIRA_PROFILE{.param_file = "NIRA.INP",
                                  .table_suffix = "_tmin_k4.txt",
                                  .table_unit = SCAN_TABLE_UNIT,
                                  .table_opened_first = false,
                                  .start_rule_width = 36};

namespace {

constexpr int FILE_NAME_LEN = 80;
constexpr int END_RULE_WIDTH = 39;
// The rule buffer holds width "=" plus one blank, so every width passed to write_rule must stay at
// or below 63; the widths used (33, 36, 39) need at most 40 characters.
constexpr int MAX_RULE_WIDTH = 63;  // room for the start rules (33, 36) and the end rule
constexpr std::string_view COPY_SUFFIX = "_copy_terminal.txt";
constexpr std::string_view RUNINFO_NAME = "tmp";

// The span points into the caller's list, so it is used only inside the call that received that
// list.
std::span<const textrec::OutItem> as_span(std::initializer_list<textrec::OutItem> items) {
  return {items.begin(), items.size()};
}

// A rule of '=' followed by one blank, as one text.
void write_rule(int unit, int width) {
  // Example: width 36 fills rule[0..35] with "=", puts the blank at rule[36] and writes 37
  // characters; no terminator is needed because the view carries the length.
  char rule[MAX_RULE_WIDTH + 1];
  for (int i = 0; i < width; ++i) rule[i] = '=';
  rule[width] = ' ';
  textrec::write_free(unit, {std::string_view(rule, static_cast<std::size_t>(width) + 1)});
}

void dialogue_rule(int width) {
  write_rule(COPY_UNIT, width);
  write_rule(TERMINAL, width);
}

// The run name becomes part of every output file name: a "/" would reach into another
// directory. Every name is followed by a suffix, so "." and ".." give ordinary files here.
bool name_is_safe(std::string_view name) { return name.find('/') == std::string_view::npos; }

}  // namespace

void start(const ProgramProfile& profile, RunStamps& stamps) {
  textrec::time_stamp(stamps.time);
  textrec::date_stamp(stamps.date);
  // Channel 5 is also the terminal-copy channel, so close_parameter_file must run before
  // open_run_files opens the copy file on it.
  textrec::open_unit(PARAM_UNIT, profile.param_file, "UNKNOWN");
}

void refuse_endless_phases(double dt, double dur1, double dur2, double dur3) {
  const double inf = std::numeric_limits<double>::infinity();
  // A zero, negative, infinite or NaN step makes finite_step false, so the check is skipped.
  // Example: DT 0.5 with DUR2 0 and DUR3 infinite passes, since phase 3 never starts.
  const bool finite_step = dt > 0.0 && dt < inf;
  if (finite_step && (dur1 == inf || dur2 == inf || (dur2 != 0.0 && dur3 == inf))) {
    textrec::io_error_runtime("READ", PARAM_UNIT,
                              "Phase duration infinite: the run would never end");
  }
}

void close_parameter_file() { textrec::close_unit(PARAM_UNIT); }

void open_run_files(const ProgramProfile& profile, std::string_view name) {
  if (!name_is_safe(name)) {
    // The error names the channel that would have been opened first in this profile's order.
    int first_unit = profile.table_opened_first ? profile.table_unit : RUNINFO_UNIT;
    textrec::io_error_runtime("OPEN", first_unit, "Bad file specification");
  }
  char table_name[FILE_NAME_LEN];
  char copy_name[FILE_NAME_LEN];
  textrec::join_texts(table_name, FILE_NAME_LEN, {name, profile.table_suffix});
  textrec::join_texts(copy_name, FILE_NAME_LEN, {name, COPY_SUFFIX});
  // The views span all 80 characters of each buffer, not only the joined text.
  const std::string_view table(table_name, FILE_NAME_LEN);
  const std::string_view copy(copy_name, FILE_NAME_LEN);
  if (profile.table_opened_first) {
    textrec::open_unit(profile.table_unit, table);
    textrec::open_unit(RUNINFO_UNIT, RUNINFO_NAME);
    textrec::open_unit(COPY_UNIT, copy);
  } else {
    textrec::open_unit(RUNINFO_UNIT, RUNINFO_NAME);
    textrec::open_unit(COPY_UNIT, copy);
    textrec::open_unit(profile.table_unit, table);
  }
}

void start_record(const ProgramProfile& profile, std::string_view name, double dur_sum, double dur1,
                  double dur2, const RunStamps& stamps) {
  // The stamps carry no terminator; fixed-length views keep each write to the stamp's width.
  const std::string_view date(stamps.date, DATE_STAMP_LEN);
  const std::string_view time(stamps.time, TIME_STAMP_LEN);
  textrec::write_free(RUNINFO_UNIT, {name});
  textrec::write_free(RUNINFO_UNIT, {dur_sum});
  textrec::write_free(RUNINFO_UNIT, {dur1});
  textrec::write_free(RUNINFO_UNIT, {dur1 + dur2});

  dialogue_free({" "});
  dialogue_free({"Run ", name, " (", date, ", ", time, ")"});
  textrec::write_free(RUNINFO_UNIT, {"(", date, ", ", time, ")"});
  dialogue_rule(profile.start_rule_width);
  dialogue_free({" "});
}

void dialogue_free(std::initializer_list<textrec::OutItem> items) {
  textrec::write_free(COPY_UNIT, as_span(items));
  textrec::write_free(TERMINAL, as_span(items));
}

void terminal_free(std::initializer_list<textrec::OutItem> items) {
  textrec::write_free(TERMINAL, as_span(items));
}

void blank_line(int unit) { textrec::write_free(unit, {" "}); }

void finish(std::string_view name, RunStamps& stamps) {
  textrec::close_unit(RUNINFO_UNIT);
  textrec::close_unit(RESULTS_UNIT);
  textrec::close_unit(SCAN_TABLE_UNIT);

  dialogue_free({" "});
  textrec::time_stamp(stamps.time);
  textrec::date_stamp(stamps.date);
  const std::string_view date(stamps.date, DATE_STAMP_LEN);
  const std::string_view time(stamps.time, TIME_STAMP_LEN);
  dialogue_free({"Execution of ", name, " ended at: ", time});
  // The date line goes to the terminal first and then to the copy file, the reverse of
  // dialogue_free's order.
  textrec::write_free(TERMINAL, {"Date: ", date});
  textrec::write_free(COPY_UNIT, {"Date: ", date});
  dialogue_rule(END_RULE_WIDTH);
  dialogue_free({" "});
  // The copy file closes last because the end stamp and closing rule are still written to it.
  textrec::close_unit(COPY_UNIT);
  textrec::end_run();
}

void error_halt(int istate) {
  // The 22H descriptor counts exactly the 22 characters of " ERROR HALT.. ISTATE ="; I3 prints the
  // flag right-aligned in three columns, e.g. " -1".
  textrec::write_layout(TERMINAL, "(///22H ERROR HALT.. ISTATE =,I3)",
                        {static_cast<std::int32_t>(istate)});
  textrec::stop_run(" ");
}

// Only the scalars are reset; rwork and iwork keep their contents. With T and TOUT both 0, a
// phase's first solver_step asks for output at the start time, and callers raise TOUT by DT only
// after each step.
void restart_solver(SolverArgs& a, int neq) {
  a.neq = neq;
  a.t = 0.0;
  a.tout = 0.0;
  a.itol = SCALAR_TOLERANCES;
  a.rtol = RELATIVE_TOLERANCE;
  a.atol = ABSOLUTE_TOLERANCE;
  a.itask = LSODE_ITASK_TO_TOUT;
  a.istate = LSODE_ISTATE_FIRST_CALL;
  a.iopt = NO_OPTIONAL_INPUTS;
  a.lrw = RWORK_SIZE;
  a.liw = IWORK_SIZE;
  a.mf = BDF_DIFFERENCE_JACOBIAN;
}

void solver_step(SolverArgs& a, lsode_f f, lsode_jac jac, double* y) {
  lsode(f, &a.neq, y, &a.t, &a.tout, &a.itol, &a.rtol, &a.atol, &a.itask, &a.istate, &a.iopt,
        a.rwork, &a.lrw, a.iwork, &a.liw, jac, &a.mf);
  // A non-negative ISTATE is left as the integrator returned it, so the next call continues the
  // same problem instead of starting a new one.
  if (a.istate < 0) error_halt(a.istate);
}

}  // namespace conventions
