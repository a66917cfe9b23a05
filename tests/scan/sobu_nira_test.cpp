// End-to-end runs of sobu and nira in a fresh directory. Every case is the program's base parameter
// file with a few lines changed. The base runs are compared with their golden files; every other
// case names its extremum lines, the lines that end it and its run-info values, and standard
// output, standard error, the exit status and every file of the directory are compared whole with
// those lines set in the frame of a run (start banner, table header, final block, end stamp).
// Stamps are masked.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/reports.h"
#include "tests/harness/run_process.h"

namespace {

namespace fs = std::filesystem;
using harness::mask_stamps;
using harness::read_file;
using harness::write_file;

using Files = std::map<std::string, std::string>;

struct Program {
  const char* name;
  const char* bin;
  const char* input;   // the parameter file
  const char* run;     // the run name of the base file, 7 characters
  const char* table;   // the extremum table of that run
  const char* header;  // the table header as written
};

const Program SOBU = {"sobu",
                      SOBU_BIN,
                      "SOBU.INP",
                      "SOBURUN",
                      "SOBURUN_TMAX_k3.txt",
                      "      K3         TMAX          AMAX        AEXCURS\n"
                      "   -------------------------------------------------\n"};
const Program NIRA = {"nira",
                      NIRA_BIN,
                      "NIRA.INP",
                      "NIRARUN",
                      "NIRARUN_tmin_k4.txt",
                      "      K4         TMIN          AMIN        AEXCURS\n"
                      "   -------------------------------------------------\n"};

std::string fixture(const Program& p, const std::string& file) {
  return read_file(std::string(FIXTURES_DIR) + "/" + p.name + "/" + file);
}

std::string copy_file(const Program& p) { return std::string(p.run) + "_copy_terminal.txt"; }

// ---- parameter files: the base with changed lines ----

struct Edit {
  int line;  // counted from 1
  std::string text;
};
using Edits = std::vector<Edit>;

Edits operator+(Edits a, const Edits& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr int ALL_LINES = 31;

// The base file with the edits applied in order (a later edit of a line wins), cut to `keep` lines.
std::string edited(const Program& p, const Edits& edits, int keep = ALL_LINES) {
  std::vector<std::string> lines;
  std::istringstream in(fixture(p, p.input));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  for (const Edit& e : edits) lines.at(e.line - 1) = e.text;
  lines.resize(keep);
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// ---- runs ----

struct Outcome {
  harness::ProcResult proc;
  Files files;  // every file of the directory but the parameter file, stamps masked
};

// Runs the program on `input` in a fresh directory that holds `before`.
Outcome run(const Program& p, const std::string& input, const Files& before = {},
            const harness::ChildSetup& setup = {}) {
  harness::TempDir dir;
  write_file(dir.file(p.input), input);
  for (const auto& [name, content] : before) write_file(dir.file(name), content);
  Outcome o;
  o.proc = harness::run_program_with({p.bin}, dir.path, setup);
  for (const auto& e : fs::directory_iterator(dir.path)) {
    const std::string name = e.path().filename().string();
    if (name != p.input) o.files[name] = mask_stamps(read_file(e.path().string()));
  }
  EXPECT_EQ(read_file(dir.file(p.input)), input) << "the parameter file is never written";
  return o;
}

// ---- the frame of a run ----

std::string start_banner(const Program& p) {
  return std::string("  \n Run ") + p.run +
         " (DD-MMM-YY, HH:MM:SS)\n ==================================== \n  \n" + p.header;
}

std::string end_stamp(const Program& p) {
  return std::string("  \n Execution of ") + p.run +
         " ended at: HH:MM:SS\n Date: DD-MMM-YY\n ======================================= \n  \n";
}

std::string run_info(const Program& p, const std::string& lines_2_to_4) {
  return std::string(" ") + p.run + "\n" + lines_2_to_4 + " (DD-MMM-YY, HH:MM:SS)\n";
}

const std::string OLD_TABLE = "a line of an earlier run\n";

struct Expect {
  std::string lines;  // the extremum lines: terminal, extremum table and terminal-copy file
  std::string stop;   // a dialogue line that stops the scan, or empty
  std::string
      halt;  // terminal-only lines with which the run ends from the integrator; empty: normal end
  std::string runinfo;  // run-info lines 2 to 4
};

void expect_run(const Program& p, const Outcome& o, const Expect& e, bool old_table) {
  EXPECT_EQ(o.proc.status, 0);
  EXPECT_EQ(o.proc.err, "");
  const bool normal_end = e.halt.empty();
  const std::string dialogue = start_banner(p) + e.lines + e.stop;
  // A normal end writes the final block, a blank line on the terminal alone, before the end stamp.
  EXPECT_EQ(mask_stamps(o.proc.out), dialogue + e.halt + (normal_end ? "  \n" + end_stamp(p) : ""));
  // A table that gets no line keeps what it held, or stays as created, empty.
  const std::string table = !e.lines.empty() ? e.lines : old_table ? OLD_TABLE : "";
  const Files expected = {{"tmp", run_info(p, e.runinfo)},
                          {copy_file(p), dialogue + (normal_end ? end_stamp(p) : "")},
                          {p.table, table}};
  EXPECT_EQ(o.files, expected);
}

// ---- the base runs against their golden files ----

TEST(ScanBase, MatchesGoldenFiles) {
  for (const Program* p : {&SOBU, &NIRA}) {
    SCOPED_TRACE(p->name);
    const Outcome o = run(*p, fixture(*p, p->input));
    EXPECT_EQ(o.proc.status, 0);
    EXPECT_EQ(o.proc.err, "");
    EXPECT_EQ(mask_stamps(o.proc.out), fixture(*p, "stdout.txt"));
    const Files expected = {{"tmp", fixture(*p, "tmp")},
                            {copy_file(*p), fixture(*p, "copy_terminal.txt")},
                            {p->table, fixture(*p, "table.txt")}};
    EXPECT_EQ(o.files, expected);
  }
}

// ---- cases ----

struct Case {
  const char* name;
  const Program* program;
  Edits edits;
  Expect expect;
  bool old_table = false;  // an extremum table of an earlier run exists
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.program->name << " " << c.name; }

class ScanRun : public testing::TestWithParam<Case> {};

TEST_P(ScanRun, WritesItsLinesInTheFrame) {
  const Case& c = GetParam();
  const Files before = c.old_table ? Files{{c.program->table, OLD_TABLE}} : Files{};
  expect_run(*c.program, run(*c.program, edited(*c.program, c.edits), before), c.expect,
             c.old_table);
}

template <class C>
std::string param_name(const testing::TestParamInfo<C>& i) {
  return std::string(i.param.program->name) + "_" + i.param.name;
}

// sobu's base scans k3 from 0.0 to 0.3 by 0.1 with Y(1) relaxing in every phase.
// Constant rates instead: Y(1) grows by k1 + k3 per unit of time, Y(2) stays.
const Edits SOBU_LINEAR = {{2, "0.0 1.0 2.0 10.0 5.0"},
                           {3, "0.0"},
                           {6, "1.0"},
                           {7, "0.0"},
                           {8, "0.0"},
                           {14, "0.0"},
                           {16, "0.0"},
                           {22, "0.5"},
                           {24, "0.0"},
                           {30, "1.0 1.0"}};
// The first point runs; in the second the integrator gives up after 500 steps (ISTATE -1).
const Edits SOBU_HALT = {{2, "0.0 1.0 1.0 1.0 1.0"},
                         {3, "0.0"},
                         {5, "0.5"},
                         {6, "1.0"},
                         {7, "5.0"},
                         {8, "-1.0"},
                         {11, "-11.011"},
                         {14, "0.0"},
                         {16, "-1.0"},
                         {19, "-11.011"},
                         {22, "0.0"},
                         {24, "-1.0"},
                         {27, "-11.011"}};
// nira's base runs one point, k4 = 2.0 above KLAST 1.0. With phase-1 k1 and k4 at 0 (KLAST 0, one
// point), Y(1) changes at k1 + k3/P, that is at the rates the phase sets give.
const Edits NIRA_STILL = {{3, "0.0"}, {6, "0.0"}, {8, "0.0"}};

// Run-info lines 2 to 4 for the durations 20, 10, 5 and 2, 10, 5.
const std::string RUNINFO_20_10_5 =
    "   15.0000000000000\n   20.0000000000000\n   30.0000000000000\n";
const std::string RUNINFO_2_10_5 =
    "   15.0000000000000\n   2.00000000000000\n   12.0000000000000\n";

const std::string SOBU_LINES =
    "   0.0000E+00,  6.0000E+00,  1.9817E+00,  9.8168E-01\n"
    "   1.0000E-01,  6.0000E+00,  2.0817E+00,  9.8168E-01\n"
    "   2.0000E-01,  6.0000E+00,  2.1817E+00,  9.8168E-01\n";
const std::string SOBU_FIRST_LINE = SOBU_LINES.substr(0, 53);
const std::string LINEAR_LINE = "   0.0000E+00,  6.0000E+00,  3.0000E+00,  2.0000E+00\n";

const std::string REPEATED_CALLS =
    " LSODE--  REPEATED CALLS WITH ISTATE = 1 AND TOUT = T (=R1)  \n"
    "      IN ABOVE MESSAGE,  R1 =  0.0000000000000D+00\n"
    " LSODE--  RUN ABORTED.. APPARENT INFINITE LOOP       \n";
const std::string HALT_LINE = "   5.0000E-01,  1.0000E+00,  1.0584E+01,  0.0000E+00\n";
const std::string MXSTEP_HALT =
    " LSODE--  AT CURRENT T (=R1), MXSTEP (=I1) STEPS     \n"
    "       TAKEN ON THIS CALL BEFORE REACHING TOUT       \n"
    "      IN ABOVE MESSAGE,  I1 =       500\n"
    "      IN ABOVE MESSAGE,  R1 =  0.1753058687392D-01\n"
    "\n\n\n ERROR HALT.. ISTATE = -1\n";
const std::string HALT_RUNINFO = "   2.00000000000000\n   1.00000000000000\n   2.00000000000000\n";

// The free-format item of the scan update KSTEP + K for an infinite step from -INF, as this
// machine computes it: the sign of the NaN that the sum gives differs between machines, and the
// item is two blanks and "NaN", or a blank, "-" and "NaN" when the sign bit is set.
std::string infinite_step_nan() {
  volatile double kstep = std::numeric_limits<double>::infinity();
  volatile double k = -std::numeric_limits<double>::infinity();
  const double sum = kstep + k;
  return std::signbit(sum) ? " -NaN" : "  NaN";
}

// Output times, extremum times and the phases' references.
INSTANTIATE_TEST_SUITE_P(
    Timing, ScanRun,
    testing::Values(
        // DT 1, DUR2 10: the state at phase-3 time 4 (3.0) is reported at 6.0, 2.0 above Y1REF2.
        Case{"worked_timing", &SOBU, SOBU_LINEAR, {LINEAR_LINE, "", "", RUNINFO_2_10_5}},
        // Y(1) rises from 1.0 all through phase 3: the minimum is Y1REF2, at the first phase-3
        // step.
        Case{"extremum_end_of_phase2",
             &NIRA,
             NIRA_STILL + Edits{{14, "-0.1"}, {22, "0.5"}},
             {"   0.0000E+00,  1.0000E+00,  1.0000E+00,  0.0000E+00\n", "", "", RUNINFO_2_10_5}},
        // Y(1) rises in phase 2 and stays in phase 3: an equal Y(1) keeps the first time.
        Case{"plateau",
             &SOBU,
             SOBU_LINEAR + Edits{{14, "0.2"}, {22, "0.0"}, {30, "1.0 0.0"}},
             {"   0.0000E+00,  1.0000E+00,  3.0000E+00,  0.0000E+00\n", "", "", RUNINFO_2_10_5}},
        // Y(1) at 2.0E9 throughout: nothing recorded, so the sentinel, -DUR2 and 0.0.
        Case{"sentinel_first_point",
             &NIRA,
             NIRA_STILL + Edits{{14, "0.0"}, {22, "0.0"}, {30, "2.0E9 0.0"}},
             {"   0.0000E+00, -1.0000E+01,  1.0000E+09,  0.0000E+00\n", "", "", RUNINFO_2_10_5}},
        // The second point records nothing (Y(1) far below the sentinel after phase 1 runs on the
        // phase-3 set) and keeps the first point's excursion.
        Case{"sentinel_keeps_excursion",
             &SOBU,
             {{2, "0.0 1.0 25.0 10.0 5.0"},
              {3, "-1000.0"},
              {6, "0.5"},
              {7, "0.5"},
              {8, "0.0"},
              {14, "0.0"},
              {16, "0.0"},
              {22, "1.0"},
              {24, "-1.0"},
              {30, "25000.0 0.0"}},
             {"   0.0000E+00,  6.0000E+00,  5.3598E+01,  5.3598E+01\n"
              "   5.0000E-01, -1.0000E+01, -1.0000E+09,  5.3598E+01\n",
              "", "", "   15.0000000000000\n   25.0000000000000\n   35.0000000000000\n"}},
        // Y(1) falls while Y(2) is small, then rises past 1.0E9; phase 3 stays above the sentinel
        // and records nothing: the line shows phase 2's time and excursion.
        Case{"sentinel_keeps_phase2_time",
             &NIRA,
             NIRA_STILL + Edits{{13, "1.0E12"},
                                {14, "1.0E9"},
                                {16, "-2.0E9"},
                                {17, "1.0"},
                                {22, "0.0"},
                                {30, "0.0 0.0"}},
             {"   0.0000E+00, -8.0000E+00,  1.0000E+09,  3.8629E+08\n", "", "", RUNINFO_2_10_5}}),
    param_name<Case>);

// How the scan runs and ends.
INSTANTIATE_TEST_SUITE_P(
    Scan, ScanRun,
    testing::Values(
        // 0.0 to 0.3 by 0.1: three points; the fourth sum 0.30000000000000004 passes KLAST.
        Case{"three_points", &SOBU, {}, {SOBU_LINES, "", "", RUNINFO_20_10_5}},
        Case{"kstart_above_klast",
             &NIRA,
             {},
             {"   2.0000E+00,  6.0000E+00,  1.0003E+00,  9.9966E-01\n", "", "", RUNINFO_2_10_5}},
        Case{"dur2_zero",
             &SOBU,
             {{2, "0.0 1.0 2.0 0.0 5.0"}},
             {"", "", "", "   5.00000000000000\n   2.00000000000000\n   2.00000000000000\n"},
             true},
        Case{"dur3_zero",
             &NIRA,
             {{2, "0.0 1.0 2.0 3.0 0.0"}, {7, "0.1"}, {8, "3.0"}},
             {"", "", "", "   3.00000000000000\n   2.00000000000000\n   5.00000000000000\n"},
             true},
        // Phase 3 never runs, so its infinite duration ends nothing.
        Case{"dur2_zero_dur3_infinite",
             &SOBU,
             {{2, "0.0 1.0 20.0 0.0 1.0E400"}},
             {"", "", "", "   INF\n   20.0000000000000\n   20.0000000000000\n"},
             true},
        Case{"dur2_zero_dur3_infinite",
             &NIRA,
             {{2, "0.0 1.0 2.0 -0.0 1.0E400"}},
             {"", "", "", "   INF\n   2.00000000000000\n   2.00000000000000\n"},
             true},
        // Every phase shorter than DT: one line, then five same-time first calls in a row end the
        // run in phase 2 of the second point.
        Case{"phases_shorter_than_dt",
             &SOBU,
             {{2, "0.0 1.0 0.5 0.5 0.5"}, {6, "1.0"}, {7, "5.0"}, {30, "0.25 0.0"}},
             {"   0.0000E+00,  5.0000E-01,  2.5000E-01,  0.0000E+00\n", "", REPEATED_CALLS,
              "   1.00000000000000\n   0.500000000000000\n   1.00000000000000\n"}},
        // The integrator ends the run at the fifth call, in phase 1.
        Case{"dt_zero",
             &NIRA,
             {{2, "0.0 0.0 1.0 1.0 1.0"}, {7, "0.1"}, {8, "3.0"}},
             {"", "", REPEATED_CALLS,
              "   2.00000000000000\n   1.00000000000000\n   2.00000000000000\n"}},
        Case{"error_halt_mid_scan", &SOBU, SOBU_HALT, {HALT_LINE, "", MXSTEP_HALT, HALT_RUNINFO}}),
    param_name<Case>);

// Scans that would never end stop with a line that says why.
INSTANTIATE_TEST_SUITE_P(
    Guard, ScanRun,
    testing::Values(
        Case{"kstep_zero",
             &SOBU,
             {{6, "0.0"}, {7, "1.0"}},
             {SOBU_FIRST_LINE,
              " SCAN STOPPED.. K3 =  0.000000000000000 DOES NOT ADVANCE TOWARDS KLAST =  "
              "1.00000000000000\n",
              "", RUNINFO_20_10_5}},
        Case{"kstep_negative",
             &NIRA,
             {{6, "0.5"}, {7, "-0.1"}},
             {"   5.0000E-01,  6.0000E+00,  4.5393E+00,  3.4458E+00\n",
              " SCAN STOPPED.. K4 =  0.400000000000000 DOES NOT ADVANCE TOWARDS KLAST =  "
              "1.00000000000000\n",
              "", RUNINFO_2_10_5}},
        // -INF plus an infinite step is not a number, with the sign this machine gives it.
        Case{"kstart_nan",
             &NIRA,
             {{2, "0.0 1.0 0.5 0.5 0.5"}, {6, "-1.0E400"}, {7, "1.0E400"}},
             {"         -INF,  5.0000E-01,  2.0000E+00,  0.0000E+00\n",
              " SCAN STOPPED.. K4 =" + infinite_step_nan() +
                  " DOES NOT ADVANCE TOWARDS KLAST =  1.00000000000000\n",
              "", "   1.00000000000000\n   0.500000000000000\n   1.00000000000000\n"}},
        // A "/" leaves KSTEP at its start value 0.
        Case{"slash_leaves_kstep",
             &SOBU,
             {{6, "/"}},
             {SOBU_FIRST_LINE,
              " SCAN STOPPED.. K3 =  0.000000000000000 DOES NOT ADVANCE TOWARDS KLAST =  "
              "0.300000000000000\n",
              "", RUNINFO_20_10_5}},
        Case{"dt_negative",
             &SOBU,
             {{2, "0.0 -1.0 10.0 10.0 5.0"}},
             {"",
              " SCAN STOPPED.. DT = -1.00000000000000 DOES NOT ADVANCE THE OUTPUT TIME OF PHASE  "
              "1\n",
              "", "   15.0000000000000\n   10.0000000000000\n   20.0000000000000\n"}},
        // Durations below 0 give phases of one output step, so the scan runs into the integrator's
        // stop.
        Case{"dt_negative_short_phases",
             &NIRA,
             {{2, "0.0 -1.0 -2.0 -2.0 -2.0"}, {6, "0.0"}, {8, "5.0"}},
             {"   0.0000E+00,  1.0000E+00,  2.0000E+00,  0.0000E+00\n", "", REPEATED_CALLS,
              "  -4.00000000000000\n  -2.00000000000000\n  -4.00000000000000\n"}},
        // No value passes an infinite KLAST, but the value grows: the second point runs, here into
        // the same error halt as with a finite KLAST.
        Case{"klast_infinite",
             &SOBU,
             SOBU_HALT + Edits{{7, "1.0E400"}},
             {HALT_LINE, "", MXSTEP_HALT, HALT_RUNINFO}}),
    param_name<Case>);

// sobu's preset of Y(2) at the bounds of its ranges: two points, the second one preset or not.
// Y(2) stays as set and Y(1) settles at k3 x (Y(2) + 1) / k4 in each phase (k4 1000 in phase 2,
// 2000 in phase 3), so AMAX, the value at the end of phase 2, shows the Y(2) of the point.
Case preset(const char* name, const char* kstart, const char* kstep, const char* klast,
            const char* lines) {
  const Edits body = {{2, "0.0 1.0 50.0 50.0 2.0"},
                      {3, "0.0"},
                      {8, "1000.0"},
                      {14, "0.0"},
                      {16, "1000.0"},
                      {22, "0.0"},
                      {24, "2000.0"},
                      {30, "0.0 0.5"}};
  return Case{name,
              &SOBU,
              body + Edits{{5, kstart}, {6, kstep}, {7, klast}},
              {lines, "", "", "   52.0000000000000\n   50.0000000000000\n   100.000000000000\n"}};
}

INSTANTIATE_TEST_SUITE_P(
    Preset, ScanRun,
    testing::Values(preset("at_1", "0.5", "0.5", "1.0",
                           "   5.0000E-01,  1.0000E+00,  7.5000E-04,  0.0000E+00\n"
                           "   1.0000E+00,  1.0000E+00,  7.0000E-03,  0.0000E+00\n"),
                    preset("below_1", "0.499", "0.5", "0.9995",
                           "   4.9900E-01,  1.0000E+00,  7.4850E-04,  0.0000E+00\n"
                           "   9.9900E-01,  1.0000E+00,  1.4985E-03,  0.0000E+00\n"),
                    preset("at_1024", "1000.0", "24.0", "1024.0",
                           "   1.0000E+03,  1.0000E+00,  1.5000E+00,  0.0000E+00\n"
                           "   1.0240E+03,  1.0000E+00,  1.0342E+00,  0.0000E+00\n"),
                    preset("at_2048", "2000.0", "48.0", "2048.0",
                           "   2.0000E+03,  1.0000E+00,  3.0000E+00,  0.0000E+00\n"
                           "   2.0480E+03,  1.0000E+00,  2.0591E+00,  0.0000E+00\n"),
                    preset("at_4096", "4000.0", "96.0", "4096.0",
                           "   4.0000E+03,  1.0000E+00,  6.0000E+00,  0.0000E+00\n"
                           "   4.0960E+03,  1.0000E+00,  6.1440E+00,  0.0000E+00\n"),
                    // Y2INIT 0.5 and KSTEP 100: the second point starts with Y(2) = 1100.5.
                    preset("step_100", "1.0", "100.0", "101.0",
                           "   1.0000E+00,  1.0000E+00,  1.5000E-03,  0.0000E+00\n"
                           "   1.0100E+02,  1.0000E+00,  1.1125E+02,  0.0000E+00\n")),
    param_name<Case>);

// ---- runs refused before any output ----

struct Refusal {
  const char* name;
  const Program* program;
  Edits edits;
  int keep;             // lines of the file kept
  const char* message;  // second line of the report
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.program->name << " " << c.name; }

class RefusedRun : public testing::TestWithParam<Refusal> {};

// The report goes to standard error with exit status 255; nothing reaches standard output, no
// output file is created (tmp is opened first) and none is changed.
TEST_P(RefusedRun, ReportsAndTouchesNoOutputFile) {
  const Refusal& c = GetParam();
  const Program& p = *c.program;
  const Files before = {{copy_file(p), "old copy\n"}, {p.table, OLD_TABLE}};
  const Outcome o = run(p, edited(p, c.edits, c.keep), before);
  EXPECT_EQ(o.proc.status, 255);
  EXPECT_EQ(o.proc.out, "");
  EXPECT_EQ(o.proc.err, harness::report(harness::RUNTIME_ERROR, c.message, "READ(UNIT=5,..."));
  EXPECT_EQ(o.files, before);
}

using harness::END_OF_FILE;
using harness::ENDLESS;
using harness::ILLEGAL;

INSTANTIATE_TEST_SUITE_P(
    Scan, RefusedRun,
    testing::Values(
        Refusal{"lines_30", &SOBU, {}, 30, END_OF_FILE},
        Refusal{"lines_30", &NIRA, {}, 30, END_OF_FILE},
        Refusal{"line31_real", &SOBU, {{31, "0.0"}}, ALL_LINES, ILLEGAL},
        Refusal{"line31_real", &NIRA, {{31, "0.0"}}, ALL_LINES, ILLEGAL},
        Refusal{"phase1_infinite", &SOBU, {{2, "0.0 1.0 1.0E400 10.0 5.0"}}, ALL_LINES, ENDLESS},
        Refusal{"phase1_infinite", &NIRA, {{2, "0.0 1.0 1.0E400 10.0 5.0"}}, ALL_LINES, ENDLESS},
        Refusal{"phase2_infinite", &SOBU, {{2, "0.0 1.0 20.0 1.0E400 0.0"}}, ALL_LINES, ENDLESS},
        Refusal{"phase2_infinite", &NIRA, {{2, "0.0 1.0 2.0 1.0E400 0.0"}}, ALL_LINES, ENDLESS},
        Refusal{"phase3_infinite", &SOBU, {{2, "0.0 1.0 20.0 10.0 1.0E400"}}, ALL_LINES, ENDLESS},
        Refusal{"phase3_infinite", &NIRA, {{2, "0.0 1.0 2.0 10.0 1.0E400"}}, ALL_LINES, ENDLESS}),
    param_name<Refusal>);

// ---- standard descriptors the program starts without ----

// 2000 points: the terminal's lines fill more than one batch.
const Edits LONG_SCAN = {{6, "0.0001"}, {7, "0.1999"}};

// No file takes the number of a closed standard output: the run-info file holds its five records,
// the table the first lines of a whole run's table and its copy the banner and the same lines. The
// first batch for the terminal fails with the report, which is seen only while standard error is
// open.
TEST(ScanClosedDescriptors, TerminalLinesReachNoFile) {
  const Outcome whole = run(SOBU, edited(SOBU, LONG_SCAN));
  ASSERT_EQ(whole.proc.status, 0);
  const std::string& whole_table = whole.files.at(SOBU.table);
  for (const std::vector<int>& closed : {std::vector<int>{1}, std::vector<int>{0, 1, 2}}) {
    SCOPED_TRACE(closed.size());
    const Outcome o = run(SOBU, edited(SOBU, LONG_SCAN), {}, {closed});
    EXPECT_EQ(o.proc.status, 255);
    EXPECT_EQ(o.proc.out, "");
    EXPECT_EQ(o.proc.err, closed.size() == 1
                              ? "? System Error:\n? Bad file descriptor\n? WRITE(UNIT=6,...\n"
                              : "");
    ASSERT_EQ(o.files.size(), 3u);
    EXPECT_EQ(o.files.at("tmp"), run_info(SOBU, RUNINFO_20_10_5));
    const std::string& table = o.files.at(SOBU.table);
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.back(), '\n');
    EXPECT_LT(table.size(), whole_table.size());
    EXPECT_EQ(table, whole_table.substr(0, table.size()));
    EXPECT_EQ(o.files.at(copy_file(SOBU)), start_banner(SOBU) + table);
  }
}

// With only standard input and error closed the run is whole.
TEST(ScanClosedDescriptors, InputAndErrorClosedRunWhole) {
  const Outcome o = run(SOBU, fixture(SOBU, SOBU.input), {}, {{0, 2}});
  EXPECT_EQ(o.proc.status, 0);
  EXPECT_EQ(mask_stamps(o.proc.out), fixture(SOBU, "stdout.txt"));
  const Files expected = {{"tmp", fixture(SOBU, "tmp")},
                          {copy_file(SOBU), fixture(SOBU, "copy_terminal.txt")},
                          {SOBU.table, fixture(SOBU, "table.txt")}};
  EXPECT_EQ(o.files, expected);
}

// ---- the shipped examples ----

// They run to their end and tabulate an extremum that moves with the scanned constant.
TEST(ScanExamples, RunAndMove) {
  struct Ex {
    const char* program;
    const char* bin;
    const char* table;
    int lines;
  };
  const Ex examples[] = {{"sobu", SOBU_BIN, "SOBUDEM_TMAX_k3.txt", 21},
                         {"nira", NIRA_BIN, "NIRADEM_tmin_k4.txt", 17}};
  for (const Ex& e : examples) {
    harness::TempDir dir;
    const std::string input = std::string(e.program) == "sobu" ? "SOBU.INP" : "NIRA.INP";
    write_file(dir.file(input),
               read_file(std::string(EXAMPLES_DIR) + "/" + e.program + "/" + input));
    const auto r = harness::run_program({e.bin}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string table = read_file(dir.file(e.table));
    std::vector<std::string> lines;
    for (size_t p = 0, q; (q = table.find('\n', p)) != std::string::npos; p = q + 1)
      lines.push_back(table.substr(p, q - p));
    ASSERT_EQ(static_cast<int>(lines.size()), e.lines) << e.program;
    for (const auto& l : lines) EXPECT_EQ(l.size(), 52u);
    EXPECT_NE(lines.front().substr(14, 12), lines.back().substr(14, 12))
        << "extremum time does not move";
    EXPECT_NE(lines.front().substr(27, 12), lines.back().substr(27, 12))
        << "extremum value does not move";
  }
}

}  // namespace
