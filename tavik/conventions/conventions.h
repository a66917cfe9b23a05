// The frame shared by tavik, sobu and nira: start stamps, parameter file, output files named
// from the run name, run-info file, start banner, dialogue lines, finish with the end stamp,
// and the error halt. What differs between the programs is in the program profile.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "integrator/lsode.h"
#include "textrec/textrec.h"

namespace conventions {

// Fixed channels of a run.
constexpr int PARAM_UNIT = 5;  // parameter file; reused for the terminal-copy file
constexpr int COPY_UNIT = 5;
constexpr int SCAN_TABLE_UNIT = 7;
constexpr int RESULTS_UNIT = 8;
constexpr int RUNINFO_UNIT = 9;
constexpr int TERMINAL = textrec::DEFAULT_UNIT;

// What the frame needs to know of each program. The run name's width and run-info line 2 are the
// program's own: it reads the name and sums the durations itself.
struct ProgramProfile {
  std::string_view param_file;    // "TAVIK.INP"
  std::string_view table_suffix;  // ".txt", "_TMAX_k3.txt", "_tmin_k4.txt"
  int table_unit;                 // 8 or 7
  bool table_opened_first;        // tavik: table, run-info, copy; scans: run-info, copy, table
  int start_rule_width;           // number of "=" in the start rule: 33 or 36
};

extern const ProgramProfile TAVIK_PROFILE;
extern const ProgramProfile SOBU_PROFILE;
extern const ProgramProfile NIRA_PROFILE;

constexpr int TIME_STAMP_LEN = 8;  // hh:mm:ss
constexpr int DATE_STAMP_LEN = 9;  // dd-Mon-yy

struct RunStamps {
  char time[TIME_STAMP_LEN];
  char date[DATE_STAMP_LEN];
};

// Takes the time stamp, then the date stamp, and opens the parameter file on channel 5.
void start(const ProgramProfile& profile, RunStamps& stamps);

// Refuses a run that would never end: with a finite positive output interval the output times
// never pass an infinite duration of a phase that runs (phase 3 runs only when phase 2 does).
// Called after the last parameter read, while the parameter file is still open and before any
// output file exists, and reported like a bad value of that file.
void refuse_endless_phases(double dt, double dur1, double dur2, double dur3);

// Closes channel 5 after the last parameter line.
void close_parameter_file();

// Builds the output file names from the full-width run name and opens the three output files
// in the profile's order. A run name that would place a file outside the working directory is
// refused with the I/O error report before any file is opened.
void open_run_files(const ProgramProfile& profile, std::string_view name);

// Run-info lines 1 to 4, then the start banner with run-info line 5 between its second and third
// lines. dur_sum is run-info line 2, summed by the caller as soon as the durations were read.
void start_record(const ProgramProfile& profile, std::string_view name, double dur_sum, double dur1,
                  double dur2, const RunStamps& stamps);

// A dialogue line: once to the terminal-copy file, then once to the terminal.
void dialogue_free(std::initializer_list<textrec::OutItem> items);

// A line to the terminal alone.
void terminal_free(std::initializer_list<textrec::OutItem> items);

// The blank line: the free-format line of one blank.
void blank_line(int unit);

// Closes the table and run-info files, writes the end stamp, closes the terminal-copy file, exits
// 0. The new stamps replace the start stamps.
[[noreturn]] void finish(std::string_view name, RunStamps& stamps);

// Every program's protocol has up to three phases.
constexpr int LAST_PHASE = 3;

// The integrator call of all three programs: one call per output step, stiff method throughout.
constexpr int RWORK_SIZE = 158;                 // LRW; NEQ 3 with MF 22 needs 58
constexpr int IWORK_SIZE = 28;                  // LIW; NEQ 3 with MF 22 needs 23
constexpr int SCALAR_TOLERANCES = 1;            // ITOL: one RTOL and one ATOL for every component
constexpr double RELATIVE_TOLERANCE = 1.0e-9;   // RTOL
constexpr double ABSOLUTE_TOLERANCE = 1.0e-12;  // ATOL
constexpr int NO_OPTIONAL_INPUTS = 0;           // IOPT
// MF: BDF, full difference-quotient Jacobian; JAC unused
constexpr int BDF_DIFFERENCE_JACOBIAN = 10 * LSODE_METHOD_BDF + LSODE_ITER_FULL_DQ;

// The integrator's arguments as all three programs pass them. The scalars are stored afresh at
// every phase start; the work arrays keep whatever the integrator left in them for the whole run.
// With work arrays this small (about 1.4 KiB in all) the record lives on the caller's stack.
struct SolverArgs {
  int neq = 0;
  double t = 0.0;
  double tout = 0.0;
  int itol = 0;
  double rtol = 0.0;
  double atol = 0.0;
  int itask = 0;
  int istate = 0;
  int iopt = 0;
  double rwork[RWORK_SIZE] = {};
  int lrw = 0;
  int iwork[IWORK_SIZE] = {};
  int liw = 0;
  int mf = 0;
};

// Phase start: a new problem from T = TOUT = 0 with BDF and a difference-quotient Jacobian.
void restart_solver(SolverArgs& a, int neq);

// One output step's integrator call; a negative ISTATE ends the run through the error halt.
void solver_step(SolverArgs& a, lsode_f f, lsode_jac jac, double* y);

// Three empty lines and " ERROR HALT.. ISTATE =" with the flag, terminal only; exit status 0.
[[noreturn]] void error_halt(int istate);

}  // namespace conventions
