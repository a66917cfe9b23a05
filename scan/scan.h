// The parameter-scan programs sobu and nira: one scan engine, one rate-constant record, and one
// scan configuration per program that selects everything in which the two differ.
#pragma once

#include <cstdint>
#include <string_view>

#include "integrator/lsode.h"
#include "tavik/conventions/conventions.h"

namespace scan {

// The rate constants k1 to k12 (k[0] is k1), written by the main routine and read by the
// models at every evaluation. Zero at program start.
struct RatCon {
  double k[12];
};
extern RatCon ratcon;

// Slot indexes of the record.
enum Slot : int { K1 = 0, K2, K3, K4, K5, K6, K7, K8, K9, K10, K11, K12 };

constexpr int NEQ = 2;              // Y(1) and Y(2)
constexpr int RATE_SET_VALUES = 8;  // values of a phase-2 or phase-3 set in the parameter file
constexpr int GROUP_SLOTS = 7;      // the first values of a set, loaded at its phase's set-up

// The two models and the Jacobian routine that is never called (the Jacobian comes from
// difference quotients).
void sobu_fex(int* neq, double* t, double* y, double* dydt);
void nira_fex(int* neq, double* t, double* y, double* dydt);
void scan_jex(int* neq, double* t, double* y, int* ml, int* mu, double* dfdy, int* nrows);

// What one of lines 3 to 13 of the parameter file holds.
struct ParamLine {
  enum Kind : int { Const, Step, Last };
  Kind kind;
  int slot;  // Const only
};

struct ScanInput;

// Work on the state after a scan point that does not end the scan, with the new scanned value.
using PointPreset = void (*)(const ScanInput& in, double knew, double* y);

struct ScanConfig {
  const conventions::ProgramProfile* profile;
  lsode_f fex;
  int scanned_slot;
  int restored_slot;
  int group_slots[GROUP_SLOTS];  // loaded from the phase-2 and phase-3 sets, in order
  ParamLine lines[11];           // lines 3 to 13
  bool keeps_maximum;            // maximum of Y(1) (sobu) or minimum (nira)
  double sentinel;               // the extremum value before any is recorded
  PointPreset preset;            // sobu's preset of Y(2); none in nira
  std::string_view title_line;
  std::string_view rule_line;
  std::string_view
      stop_label;  // "SCAN STOPPED.. K3 =": the guard line that names the scanned value
};

extern const ScanConfig SOBU_CONFIG;
extern const ScanConfig NIRA_CONFIG;

constexpr int NAME_WIDTH = 7;

// Everything the parameter file gives. Quantities that a "/" or a null value leaves unread
// keep these start values.
struct ScanInput {
  char name[NAME_WIDTH] = {' ', ' ', ' ', ' ', ' ', ' ', ' '};
  double tstart = 0.0;
  double dt = 0.0;
  double dur1 = 0.0, dur2 = 0.0, dur3 = 0.0;
  double dur_sum = 0.0;  // DUR2 + DUR3, summed as soon as line 2 is read
  double kstep = 0.0;
  double klast = 0.0;
  double ksave = 0.0;
  double ratset2[RATE_SET_VALUES] = {};
  double ratset3[RATE_SET_VALUES] = {};
  double y[NEQ] = {};
  double y2init = 0.0;     // Y(2) as read, for the preset
  std::int32_t nscan = 0;  // completed scan points, for the preset
  std::int32_t unused_line31 = 0;
};

// Reads the 31 lines from channel 5 into ratcon and the input; a read failure ends the run.
void read_parameters(const ScanConfig& cfg, ScanInput& in);

// The two-line table header: title and rule to the terminal, then both to the terminal-copy file.
void write_table_header(const ScanConfig& cfg);

// One extremum line: to the terminal, the extremum table and the terminal-copy file, in that order.
void write_extremum_line(double scanned, double time_less_dur2, double extremum, double excursion);

// The final block: one blank line, terminal only.
void write_final_block();

// How the scan ended when it comes back to the program.
enum class ScanEnd : int {
  PassedLast,      // the scanned value passed KLAST
  ZeroDuration,    // DUR2 or DUR3 was 0 at its phase start
  NoProgressScan,  // the scanned value would not have moved on towards KLAST
  NoProgressTime,  // the output time of a phase would not have moved on
};

// Runs the scan points; returns at the end of the scan, never after an integrator failure.
ScanEnd run_scan(const ScanConfig& cfg, ScanInput& in);

// The whole program: start, parameter file, files, banner, header, scan, final block, finish.
[[noreturn]] void run_scan_program(const ScanConfig& cfg);

}  // namespace scan
