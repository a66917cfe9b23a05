// End-to-end runs of tavik in a scratch directory: every output stream and file, byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/reports.h"
#include "tests/harness/run_process.h"

namespace {

namespace fs = std::filesystem;
using harness::mask_stamps;
using harness::ProcResult;
using harness::read_file;
using harness::TempDir;
using harness::write_file;

using Files = std::map<std::string, std::string>;

const std::string FULL = std::string(FIXTURES_DIR) + "/full/";

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// The 43 lines of the small full protocol: 5 output steps in each of three phases.
std::vector<std::string> base_input() { return split_lines(read_file(FULL + "TAVIK.INP")); }
constexpr int STEPS_PER_PHASE = 5;

// 0-based lines of the parameter file that the tests change.
constexpr int NAME_LINE = 0;
constexpr int TIMES_LINE = 1;  // TSTART, DT, DUR1, DUR2, DUR3
constexpr int SET1_K1_LINE = 2;
constexpr int SET1_K8_LINE = 9;    // k8, r
constexpr int SET1_K11_LINE = 12;  // k11, n
constexpr int SET2_K12_LINE = 26;  // k12, p
constexpr int SET3_K12_LINE = 39;  // k12, p
constexpr int STATE_LINE = 41;
constexpr int NSKIP_LINE = 42;

// A results-table line: 79 characters and the line end.
constexpr std::size_t RESULTS_LINE_BYTES = 80;

std::string golden(const std::string& name) { return read_file(FULL + name); }

Files dir_files(const std::string& dir) {
  Files files;
  for (const auto& e : fs::directory_iterator(dir))
    files[e.path().filename().string()] = read_file(e.path().string());
  return files;
}

// The start banner of the base protocol, stamps masked.
const std::string banner =
    "  \n"
    " Run protocol (DD-MMM-YY, HH:MM:SS)\n"
    " ================================= \n"
    "  \n";

struct Outcome {
  ProcResult proc;
  Files files;  // every file of the directory after the run, TAVIK.INP included
};

Outcome run_tavik(const std::string& dir, const std::vector<std::string>& argv_prefix = {}) {
  std::vector<std::string> argv = argv_prefix;
  argv.push_back(TAVIK_BIN);
  Outcome o;
  o.proc = harness::run_program(argv, dir);
  o.files = dir_files(dir);
  return o;
}

Outcome run_input(const std::vector<std::string>& input, const Files& before = {}) {
  TempDir d;
  write_file(d.file("TAVIK.INP"), join_lines(input));
  for (const auto& [name, content] : before) write_file(d.file(name), content);
  return run_tavik(d.path);
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
  return s;
}

// Expected outputs of the small protocol, checked line by line against the rules of the run.
void expect_golden(const Outcome& o, const std::string& name = "protocol") {
  EXPECT_EQ(o.proc.status, 0);
  EXPECT_EQ(o.proc.err, "");
  const std::string padded = (name + "        ").substr(0, 8);
  EXPECT_EQ(mask_stamps(o.proc.out), replace_all(golden("stdout.txt"), "protocol", padded));
  // File names drop the leading blanks of the name and keep the ones that fill it.
  const std::string stem = padded.substr(padded.find_first_not_of(' '));
  ASSERT_EQ(o.files.size(), 4u);
  EXPECT_EQ(o.files.at(stem + ".txt"), golden("protocol.txt"));
  EXPECT_EQ(mask_stamps(o.files.at(stem + "_copy_terminal.txt")),
            replace_all(golden("protocol_copy_terminal.txt"), "protocol", padded));
  EXPECT_EQ(mask_stamps(o.files.at("tmp")), replace_all(golden("tmp"), "protocol", padded));
}

TEST(TavikRun, MatchesGoldenFiles) { expect_golden(run_input(base_input())); }

TEST(TavikRun, CopyFileIsTerminalLessTerminalOnlyLines) {
  Outcome o = run_input(base_input());
  std::vector<std::string> kept;
  std::vector<std::string> out = split_lines(o.proc.out);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == " Phase  1" || out[i] == " Phase  2" || out[i] == " Phase  3") continue;
    // The blank line after the final state line.
    if (i >= 2 && out[i - 2] == "  Final concentrations:") continue;
    kept.push_back(out[i]);
  }
  EXPECT_EQ(o.files.at("protocol_copy_terminal.txt"), join_lines(kept));
}

TEST(TavikRun, PinnedClockStampsBannerRunInfoAndEnd) {
  TempDir d;
  write_file(d.file("TAVIK.INP"), join_lines(base_input()));
  Outcome o = run_tavik(d.path, {"faketime", "-f", "2026-12-15 03:56:04"});
  ASSERT_EQ(o.proc.status, 0) << o.proc.err;
  for (const std::string& text : {o.proc.out, o.files.at("protocol_copy_terminal.txt")}) {
    EXPECT_NE(text.find("\n Run protocol (15-Dec-26, 03:56:04)\n"), std::string::npos);
    EXPECT_NE(text.find("\n Execution of protocol ended at: 03:56:04\n Date: 15-Dec-26\n"),
              std::string::npos);
  }
  EXPECT_EQ(split_lines(o.files.at("tmp")).at(4), " (15-Dec-26, 03:56:04)");
}

TEST(TavikRun, RunPastMidnightShowsStartDateThenEndDate) {
  TempDir d;
  write_file(d.file("TAVIK.INP"), join_lines(base_input()));
  // Every reading of the clock advances it by half a second: the start stamps are taken before
  // midnight, the end stamps after it.
  Outcome o = run_tavik(d.path, {"faketime", "-f", "@2026-12-15 23:59:59 i0.5"});
  ASSERT_EQ(o.proc.status, 0) << o.proc.err;
  EXPECT_NE(o.proc.out.find("\n Run protocol (15-Dec-26, 23:59:59)\n"), std::string::npos);
  EXPECT_NE(o.proc.out.find("\n Date: 16-Dec-26\n"), std::string::npos);
  EXPECT_EQ(split_lines(o.files.at("tmp")).at(4), " (15-Dec-26, 23:59:59)");
}

TEST(TavikRun, ExampleProtocolShowsRealMinimumAndRecovery) {
  TempDir d;
  write_file(d.file("TAVIK.INP"), read_file(std::string(EXAMPLES_DIR) + "/tavik/TAVIK.INP"));
  Outcome o = run_tavik(d.path);
  ASSERT_EQ(o.proc.status, 0);
  EXPECT_EQ(o.proc.err, "");
  ASSERT_EQ(o.files.size(), 4u);
  // Phase 2 drives cGMP below its phase-1 end value; phase 3 brings it back above it.
  double end1 = 0, min2 = 0, excursion2 = 0, end3 = 0;
  int phase = 0;
  for (const auto& l : split_lines(o.proc.out)) {
    if (l.rfind("  At end of phase", 0) == 0) ++phase;
    if (l.rfind("  cGMP...................", 0) == 0)
      (phase == 1 ? end1 : end3) = std::stod(l.substr(25));
    if (phase == 2 && l.rfind("  cGMP_min...", 0) == 0) min2 = std::stod(l.substr(25));
    if (phase == 2 && l.rfind("  cGMP_max_excursion...", 0) == 0)
      excursion2 = std::stod(l.substr(25));
  }
  EXPECT_EQ(phase, 3);
  EXPECT_LT(min2, 0.7 * end1);
  EXPECT_GT(excursion2, 0.3 * end1);
  EXPECT_GT(end3, end1);
}

// Every phase shorter than DT: the state never changes, so each report value can be worked out
// by hand. All constants differ, so a row showing the wrong slot, a derived value taking the
// wrong constant (b with leak times Ca_ER, tmin with DUR2 in phase 2) or a phase's constants
// missing from its report or its table line shows. Each phase's minimum is the carried state,
// recorded at the TRUN of the phase's one step (110, 120), with no excursion from Y1REF1.
TEST(TavikRun, ReportRowsFromTheirOwnSlots) {
  const std::string still = std::string(FIXTURES_DIR) + "/still/";
  TempDir d;
  write_file(d.file("TAVIK.INP"), read_file(still + "TAVIK.INP"));
  Outcome o = run_tavik(d.path);
  EXPECT_EQ(o.proc.status, 0);
  EXPECT_EQ(o.proc.err, "");
  ASSERT_EQ(o.files.size(), 4u);
  EXPECT_EQ(mask_stamps(o.proc.out), read_file(still + "stdout.txt"));
  EXPECT_EQ(mask_stamps(o.files.at("rows    _copy_terminal.txt")),
            read_file(still + "copy_terminal.txt"));
  EXPECT_EQ(o.files.at("rows    .txt"), read_file(still + "table.txt"));
  EXPECT_EQ(mask_stamps(o.files.at("tmp")), read_file(still + "tmp"));
}

// k12 of phases 2 and 3 is read and never used.
TEST(TavikRun, PhaseTwoAndThreeK12Ignored) {
  std::vector<std::string> in = base_input();
  in[SET2_K12_LINE] = "7.5 1.0";
  in[SET3_K12_LINE] = "-3.0 1.0";
  expect_golden(run_input(in));
}

// ---- protocol ending early: the outputs are the golden run's up to the last completed block ----

std::vector<std::string> golden_stdout_until_rule(int rules) {
  std::vector<std::string> out;
  int seen = 0;
  for (const auto& l : split_lines(golden("stdout.txt"))) {
    out.push_back(l);
    if (l == " ---------------------------------------" && ++seen == rules) break;
  }
  return out;
}

std::vector<std::string> end_stamp() {
  return {"  ", " Execution of protocol ended at: HH:MM:SS", " Date: DD-MMM-YY",
          " ======================================= ", "  "};
}

struct CutCase {
  const char* what;
  int line;             // 0-based line of the parameter file to change
  const char* text;     // its new content
  int phases;           // phases that run
  bool no_maximum;      // "no maximum found" expected
  const char* runinfo;  // run-info lines 2 to 4
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.what; }

class ProtocolCut : public testing::TestWithParam<CutCase> {};

TEST_P(ProtocolCut, EndsAfterLastRunningPhase) {
  const CutCase& c = GetParam();
  std::vector<std::string> in = base_input();
  in[c.line] = c.text;
  Outcome o = run_input(in);
  ASSERT_EQ(o.proc.status, 0) << o.proc.err;
  EXPECT_EQ(o.proc.err, "");

  std::vector<std::string> out = golden_stdout_until_rule(c.phases);
  const std::string state = out[out.size() - 3];
  std::vector<std::string> copy;
  for (const auto& l : out)
    if (l.rfind(" Phase  ", 0) != 0) copy.push_back(l);
  std::vector<std::string> final_out;
  std::vector<std::string> final_copy;
  if (c.no_maximum) final_out.push_back(" no maximum found");
  final_out.insert(final_out.end(), {"  Final concentrations:", state});
  final_copy = final_out;
  final_out.push_back("  ");
  for (auto* block : {&final_out, &final_copy}) {
    auto stamp = end_stamp();
    block->insert(block->end(), stamp.begin(), stamp.end());
  }
  out.insert(out.end(), final_out.begin(), final_out.end());
  copy.insert(copy.end(), final_copy.begin(), final_copy.end());

  EXPECT_EQ(mask_stamps(o.proc.out), join_lines(out));
  EXPECT_EQ(mask_stamps(o.files.at("protocol_copy_terminal.txt")), join_lines(copy));
  std::vector<std::string> table = split_lines(golden("protocol.txt"));
  table.resize(STEPS_PER_PHASE * c.phases);
  EXPECT_EQ(o.files.at("protocol.txt"), join_lines(table));
  EXPECT_EQ(mask_stamps(o.files.at("tmp")),
            " protocol\n" + std::string(c.runinfo) + " (DD-MMM-YY, HH:MM:SS)\n");
}

INSTANTIATE_TEST_SUITE_P(
    Tavik, ProtocolCut,
    testing::Values(CutCase{"dur2 zero", TIMES_LINE, "100.0 0.25 1.0 0.0 1.0", 1, false,
                            "   2.00000000000000\n   1.00000000000000\n   1.00000000000000\n"},
                    CutCase{"dur2 negative zero", TIMES_LINE, "100.0 0.25 1.0 -0.0 1.0", 1, false,
                            "   2.00000000000000\n   1.00000000000000\n   1.00000000000000\n"},
                    CutCase{"dur3 zero", TIMES_LINE, "100.0 0.25 1.0 1.0 0", 2, true,
                            "   2.00000000000000\n   1.00000000000000\n   2.00000000000000\n"},
                    // Phase 3 never runs, so its infinite duration ends nothing.
                    CutCase{"dur2 zero, dur3 infinite", TIMES_LINE, "100.0 0.25 1.0 0.0 1e400", 1,
                            false, "   INF\n   1.00000000000000\n   1.00000000000000\n"}));

// ---- table thinning: only the results table changes ----

struct SkipCase {
  const char* nskip;
  std::vector<int> steps;  // 1-based output steps of the run that get a line
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << "NSKIP " << c.nskip; }

class Thinning : public testing::TestWithParam<SkipCase> {};

TEST_P(Thinning, SelectsStepsCountedAcrossPhases) {
  const SkipCase& c = GetParam();
  std::vector<std::string> in = base_input();
  in[NSKIP_LINE] = c.nskip;
  Outcome o = run_input(in, {{"protocol.txt", "old table\n"}});
  ASSERT_EQ(o.proc.status, 0) << o.proc.err;
  EXPECT_EQ(mask_stamps(o.proc.out), golden("stdout.txt"));
  EXPECT_EQ(mask_stamps(o.files.at("protocol_copy_terminal.txt")),
            golden("protocol_copy_terminal.txt"));
  std::vector<std::string> all = split_lines(golden("protocol.txt"));
  ASSERT_EQ(all.size(), 3u * STEPS_PER_PHASE);
  std::vector<std::string> expected;
  for (int s : c.steps) expected.push_back(all[s - 1]);
  // A run that writes no line leaves the former table as it was.
  EXPECT_EQ(o.files.at("protocol.txt"), c.steps.empty() ? "old table\n" : join_lines(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Tavik, Thinning,
    testing::Values(SkipCase{"-1", {}}, SkipCase{"-2147483648", {}},
                    SkipCase{"0", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
                    SkipCase{"1", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
                    SkipCase{"3", {3, 6, 9, 12, 15}}, SkipCase{"7", {7, 14}}, SkipCase{"16", {}}));

// ---- run names ----

struct NameCase {
  const char* line1;
  const char* name;  // the 8-character run name
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.line1; }

class RunName : public testing::TestWithParam<NameCase> {};

TEST_P(RunName, UsedAtFullWidthEverywhere) {
  std::vector<std::string> in = base_input();
  in[NAME_LINE] = GetParam().line1;
  Outcome o = run_input(in);
  ASSERT_EQ(std::string(GetParam().name).size(), 8u);
  expect_golden(o, GetParam().name);
}

// Dot names run like any other: a suffix always follows the name, so "." writes ".       .txt"
// and ".       _copy_terminal.txt" in the working directory.
INSTANTIATE_TEST_SUITE_P(
    Tavik, RunName,
    testing::Values(NameCase{"ab", "ab      "}, NameCase{"abcdefgh", "abcdefgh"},
                    NameCase{"abcdefghijkl remark", "abcdefgh"},
                    NameCase{"'a b c' remark", "a b c   "}, NameCase{"' ab'", " ab     "},
                    NameCase{".", ".       "}, NameCase{"'  ..'", "  ..    "},
                    NameCase{"...", "...     "}, NameCase{"'.. x'", ".. x    "}));

// ---- failures before any output ----

constexpr int MISSING = -1;
constexpr int ALL = 43;

struct FailCase {
  const char* what;
  int keep;  // lines of the parameter file kept, or MISSING
  int line;  // 0-based line to change, or -1
  const char* text;
  const char* message;    // second line of the report
  const char* statement;  // third line of the report
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.what; }

class RefusedRun : public testing::TestWithParam<FailCase> {};

TEST_P(RefusedRun, ReportsAndTouchesNoOutputFile) {
  const FailCase& c = GetParam();
  TempDir top;
  // The run directory sits one level down, so a name reaching upwards would show here.
  const std::string dir = top.file("work");
  fs::create_directory(dir);
  std::vector<std::string> in = base_input();
  const bool write_input = c.keep != MISSING;
  if (c.line >= 0) in[c.line] = c.text;
  if (write_input) in.resize(c.keep);
  if (write_input) write_file(dir + "/TAVIK.INP", join_lines(in));
  const Files before = {{"tmp", "old run info\n"},
                        {"protocol.txt", "old table\n"},
                        {"protocol_copy_terminal.txt", "old copy\n"}};
  for (const auto& [name, content] : before) write_file(dir + "/" + name, content);

  Outcome o = run_tavik(dir);
  EXPECT_EQ(o.proc.status, 255);
  EXPECT_EQ(o.proc.out, "");
  std::vector<std::string> err = split_lines(o.proc.err);
  ASSERT_EQ(err.size(), 3u) << o.proc.err;
  EXPECT_EQ(err[0].substr(0, 2), "? ");
  EXPECT_EQ(err[1], std::string("? ") + c.message);
  EXPECT_EQ(err[2], std::string("? ") + c.statement);

  Files expected = before;
  expected["TAVIK.INP"] = write_input ? join_lines(in) : "";  // a missing file is created empty
  EXPECT_EQ(o.files, expected);
  EXPECT_EQ(std::distance(fs::directory_iterator(top.path), fs::directory_iterator()), 1);
}

using harness::BAD_NAME;
using harness::END_OF_FILE;
using harness::ENDLESS;
using harness::ILLEGAL;
constexpr const char* READ5 = "READ(UNIT=5,...";
constexpr const char* OPEN8 = "OPEN(UNIT=8,...";
constexpr const char* BAD_DT = "Output interval DT negative or not a number";

INSTANTIATE_TEST_SUITE_P(
    Tavik, RefusedRun,
    testing::Values(
        FailCase{"missing file", MISSING, -1, "", END_OF_FILE, READ5},
        FailCase{"empty file", 0, -1, "", END_OF_FILE, READ5},
        FailCase{"28 lines", 28, -1, "", END_OF_FILE, READ5},
        FailCase{"42 lines", 42, -1, "", END_OF_FILE, READ5},
        FailCase{"word for a rate constant", ALL, SET1_K8_LINE, "high", ILLEGAL, READ5},
        FailCase{"comment line taking a value", ALL, SET1_K1_LINE, "k1 basal synthesis", ILLEGAL,
                 READ5},
        FailCase{"real for the thinning count", ALL, NSKIP_LINE, "5.", ILLEGAL, READ5},
        FailCase{"name with a slash", ALL, NAME_LINE, "'a/b'", BAD_NAME, OPEN8},
        FailCase{"name reaching upwards", ALL, NAME_LINE, "'../up'", BAD_NAME, OPEN8},
        FailCase{"negative output interval", ALL, TIMES_LINE, "100.0 -0.25 1.0 1.0 1.0", BAD_DT,
                 READ5},
        FailCase{"negative infinite output interval", ALL, TIMES_LINE, "100.0 -1e400 1.0 1.0 1.0",
                 BAD_DT, READ5},
        FailCase{"infinite phase 1", ALL, TIMES_LINE, "100.0 0.25 1e400 1.0 1.0", ENDLESS, READ5},
        FailCase{"infinite phase 2", ALL, TIMES_LINE, "100.0 0.25 1.0 1e400 0.0", ENDLESS, READ5},
        FailCase{"infinite phase 3", ALL, TIMES_LINE, "100.0 0.25 1.0 1.0 1e400", ENDLESS, READ5}));

// ---- a file-size limit; a parameter line that never ends ----

// Under a file-size limit the table's first batch fails with the report instead of the limit's
// signal ending the run unseen: the table holds what fitted, and every other file keeps what the
// run wrote to it.
TEST(TavikFileSizeLimit, ReportAndTheRunsFiles) {
  constexpr long long FILE_SIZE_LIMIT = 64 * 1024;
  std::vector<std::string> in = base_input();
  in[TIMES_LINE] = "100.0 0.001 1.0 1.0 1.0";  // phase 1 alone has 1001 table lines
  TempDir d;
  write_file(d.file("TAVIK.INP"), join_lines(in));
  const ProcResult r = harness::run_program_with({TAVIK_BIN}, d.path, {{}, FILE_SIZE_LIMIT});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "? System Error:\n? File too large\n? WRITE(UNIT=8,...\n");
  EXPECT_EQ(mask_stamps(r.out), banner + " Phase  1\n");
  const Files files = dir_files(d.path);
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files.at("protocol.txt").size(), static_cast<std::size_t>(FILE_SIZE_LIMIT));
  EXPECT_EQ(files.at("protocol.txt").substr(0, RESULTS_LINE_BYTES),
            golden("protocol.txt").substr(0, RESULTS_LINE_BYTES));
  EXPECT_EQ(mask_stamps(files.at("protocol_copy_terminal.txt")), banner);
  EXPECT_EQ(mask_stamps(files.at("tmp")), golden("tmp"));
}

// A parameter file that is one endless line (here the zero device) ends with the report instead of
// taking all memory; no output file is opened.
TEST(TavikEndlessLine, ReportBeforeAnyOutputFile) {
  TempDir d;
  ASSERT_EQ(symlink("/dev/zero", d.file("TAVIK.INP").c_str()), 0);
  const ProcResult r = harness::run_program({TAVIK_BIN}, d.path);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "? Run-time I/O error:\n? Input record too long\n? READ(UNIT=5,...\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 1);
}

// ---- DT = 0: four output steps, then the integrator ends the run ----

TEST(TavikZeroInterval, FourStepsThenIntegratorAbort) {
  for (const char* dt : {"0.0", "-0.0"}) {
    SCOPED_TRACE(dt);
    std::vector<std::string> in = base_input();
    in[TIMES_LINE] = std::string("100.0 ") + dt + " 1.0 1.0 1.0";
    Outcome o = run_input(in, {{"protocol.txt", "old table\n"}});
    EXPECT_EQ(o.proc.status, 0);
    EXPECT_EQ(o.proc.err, "");
    EXPECT_EQ(mask_stamps(o.proc.out),
              banner +
                  " Phase  1\n"
                  " LSODE--  REPEATED CALLS WITH ISTATE = 1 AND TOUT = T (=R1)  \n"
                  "      IN ABOVE MESSAGE,  R1 =  0.0000000000000D+00\n"
                  " LSODE--  RUN ABORTED.. APPARENT INFINITE LOOP       \n");
    EXPECT_EQ(mask_stamps(o.files.at("protocol_copy_terminal.txt")), banner);
    const std::string line =
        "  1.00000E+02, 9.99000E+00, 1.50000E-01, 6.64000E+00, 1.00000E+00, 5.00000E-01,\n";
    EXPECT_EQ(o.files.at("protocol.txt"), line + line + line + line);
    EXPECT_EQ(mask_stamps(o.files.at("tmp")), golden("tmp"));
  }
}

// ---- values the protocol never sets: the history before the first steps and the excursion ----

// All rate constants 0: every derivative is 0 and the state stays as given.
std::vector<std::string> still_input(const std::string& times, const std::string& state) {
  std::vector<std::string> in = base_input();
  for (int i = SET1_K1_LINE; i < STATE_LINE; ++i) in[i] = "0 0";
  in[TIMES_LINE] = times;
  in[STATE_LINE] = state;
  return in;
}

TEST(TavikUnsetValues, PeakHistoryStartsAtZero) {
  // Three steps of a constant cGMP: the second and third count a peak against a history of 0,
  // so the count is exactly 2.
  Outcome o = run_input(still_input("0.0 0.25 0.5 0.0 0.0", "5.0 1.0 1.0"));
  ASSERT_EQ(o.proc.status, 0) << o.proc.err;
  EXPECT_EQ(o.files.at("protocol.txt").size(), 3 * RESULTS_LINE_BYTES);
  const std::string final_block =
      "\n no maximum found\n  Final concentrations:\n  5.00000E+00, 1.00000E+00, 1.00000E+00\n";
  EXPECT_NE(o.proc.out.find(final_block), std::string::npos);
  EXPECT_NE(o.files.at("protocol_copy_terminal.txt").find(final_block), std::string::npos);
}

TEST(TavikUnsetValues, NoPhaseTwoMinimumShowsZeroExcursion) {
  // A cGMP above the start value 1.0E9 of the minimum: phase 2 records no minimum.
  Outcome o = run_input(still_input("100.0 0.25 0.5 0.5 0.0", "2.0E9 1.0 1.0"));
  ASSERT_EQ(o.proc.status, 0) << o.proc.err;
  const std::string rows =
      "  cGMP_min...............  1.0000E+09\n"
      "  cGMP_max_excursion.....  0.0000E+00\n"
      "  tmin................... -5.0000E-01\n"
      "  Concentrations at end of phase   2 :\n";
  EXPECT_NE(o.proc.out.find(rows), std::string::npos) << o.proc.out;
}

// ---- the phase-3 report's tmin: (TMINRUN - DUR1) - DUR2, in this order ----

// Constants 0 keep the state still, so phase 3 records its minimum at its first output step:
// TMINRUN is TSTART plus DT once for each output step of phases 1 and 2 (two in the first case,
// three in the second). TMINRUN - DUR1 - DUR2 then cancels down to rounding errors, where
// TMINRUN - (DUR1 + DUR2) and (TMINRUN - DUR2) - DUR1 show another value.
TEST(TavikReport, PhaseThreeTminSubtractsDur1ThenDur2) {
  const struct {
    const char* times;
    const char* tmin;  // the row; both other groupings give the value in the comment
  } cases[] = {
      {"-1.1 1.0 0.7 0.2 0.5", "  tmin................... -5.5511E-17\n"},  // 0
      {"-0.7 0.5 0.7 0.1 0.4", "  tmin...................  8.3267E-17\n"},  // 1.1102E-16
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.times);
    Outcome o = run_input(still_input(c.times, "5.0 1.0 1.0"));
    ASSERT_EQ(o.proc.status, 0) << o.proc.err;
    const std::string end3 = std::string(c.tmin) + "  Concentrations at end of phase   3 :\n";
    EXPECT_NE(o.proc.out.find(end3), std::string::npos) << o.proc.out;
    EXPECT_NE(o.files.at("protocol_copy_terminal.txt").find(end3), std::string::npos);
  }
}

// ---- an integrator failure ends the run through the error halt ----

TEST(TavikErrorHalt, NegativeStateFlagStopsWithoutReportsOrEndStamp) {
  std::vector<std::string> in = base_input();
  in[SET1_K11_LINE] = "15.0 2.5";  // n: a negative cGMP raised to it is not a number
  in[STATE_LINE] = "-1.0 0.15 6.64";
  Outcome o = run_input(in);
  EXPECT_EQ(o.proc.status, 0);
  EXPECT_EQ(o.proc.err, "");
  const std::string out = mask_stamps(o.proc.out);
  const std::string halt = "\n\n\n ERROR HALT.. ISTATE = -5\n";
  EXPECT_EQ(out.substr(0, banner.size() + 10), banner + " Phase  1\n");
  ASSERT_GT(out.size(), banner.size() + 10 + halt.size());
  EXPECT_EQ(out.substr(out.size() - halt.size()), halt);
  // Between them only the integrator's message.
  EXPECT_EQ(out.find(" LSODE--  "), banner.size() + 10);
  // The first output step did not integrate and got its table line; the failing second got none.
  EXPECT_EQ(o.files.at("protocol.txt"),
            "  1.00000E+02,-1.00000E+00, 1.50000E-01, 6.64000E+00, 1.00000E+00, 5.00000E-01,\n");
  EXPECT_EQ(mask_stamps(o.files.at("protocol_copy_terminal.txt")), banner);
}

}  // namespace
