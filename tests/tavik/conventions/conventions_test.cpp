// The program conventions as the scan programs use them: opening order, run names in file names,
// start record and finish with their own profile, and the error halt. Then the three programs'
// ends: every failure ends a run with the report, every file keeping what the run wrote to it.
#include "tavik/conventions/conventions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/harness/reports.h"
#include "tests/harness/run_process.h"

namespace {

namespace fs = std::filesystem;
using harness::mask_stamps;
using harness::NOT_FOR_WRITE;
using harness::ProcResult;
using harness::read_file;
using harness::run_child;
using harness::RUNTIME_ERROR;
using harness::SYSTEM_ERROR;
using harness::TempDir;
using harness::write_file;

int entries(const std::string& dir) {
  return static_cast<int>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

void in_dir(const std::string& dir) {
  if (chdir(dir.c_str()) != 0) std::abort();
}

TEST(ConventionsOpenRunFiles, ScanProfileOpensRunInfoAndCopyBeforeTable) {
  TempDir d;
  fs::create_symlink("missing/table", d.file("ab     _TMAX_k3.txt"));
  auto r = run_child([&] {
    in_dir(d.path);
    conventions::open_run_files(conventions::SOBU_PROFILE, "ab     ");
  });
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "? System Error:\n? No such file or directory\n? OPEN(UNIT=7,...\n");
  EXPECT_TRUE(harness::file_exists(d.file("tmp")));
  EXPECT_TRUE(harness::file_exists(d.file("ab     _copy_terminal.txt")));
  EXPECT_EQ(entries(d.path), 3);
}

TEST(ConventionsOpenRunFiles, TavikProfileOpensTableFirst) {
  TempDir d;
  fs::create_symlink("missing/table", d.file("ab      .txt"));
  auto r = run_child([&] {
    in_dir(d.path);
    conventions::open_run_files(conventions::TAVIK_PROFILE, "ab      ");
  });
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "? System Error:\n? No such file or directory\n? OPEN(UNIT=8,...\n");
  EXPECT_EQ(entries(d.path), 1);
}

TEST(ConventionsOpenRunFiles, NameOutsideWorkingDirectoryRefusedBeforeAnyOpen) {
  for (const char* name : {"../x   ", "a/b    ", "/      "}) {
    TempDir d;
    auto r = run_child([&] {
      in_dir(d.path);
      conventions::open_run_files(conventions::NIRA_PROFILE, name);
    });
    EXPECT_EQ(r.status, 255) << name;
    ASSERT_GT(r.err.find('\n'), 0u);
    EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), "? Bad file specification\n? OPEN(UNIT=9,...\n")
        << name;
    EXPECT_EQ(entries(d.path), 0) << name;
  }
}

// A suffix always follows the name, so dot names are ordinary files of the working directory;
// leading blanks drop out of the file name, the filling blanks stay.
TEST(ConventionsOpenRunFiles, DotNamesGiveOrdinaryFilesHere) {
  const struct {
    const char* name;
    std::set<std::string> files;
  } cases[] = {
      {".      ", {"tmp", ".      _copy_terminal.txt", ".      _tmin_k4.txt"}},
      {"..     ", {"tmp", "..     _copy_terminal.txt", "..     _tmin_k4.txt"}},
      {" ..    ", {"tmp", "..    _copy_terminal.txt", "..    _tmin_k4.txt"}},
  };
  for (const auto& c : cases) {
    TempDir d;
    auto r = run_child([&] {
      in_dir(d.path);
      conventions::open_run_files(conventions::NIRA_PROFILE, c.name);
    });
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(names_in(d.path), c.files) << c.name;
  }
}

TEST(ConventionsStartAndFinish, ScanProfileWritesItsBannerRunInfoAndEndStamp) {
  TempDir d;
  auto r = run_child([&] {
    in_dir(d.path);
    const std::string_view name = "ab     ";
    conventions::open_run_files(conventions::SOBU_PROFILE, name);
    conventions::RunStamps s{{'0', '3', ':', '5', '6', ':', '0', '4'},
                             {'1', '5', '-', 'D', 'e', 'c', '-', '2', '6'}};
    conventions::start_record(conventions::SOBU_PROFILE, name, 3.5, 1.0, 2.0, s);
    conventions::terminal_free({" "});
    conventions::finish(name, s);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string banner =
      "  \n"
      " Run ab      (15-Dec-26, 03:56:04)\n"
      " ==================================== \n"
      "  \n";
  const std::string end =
      "  \n"
      " Execution of ab      ended at: HH:MM:SS\n"
      " Date: DD-MMM-YY\n"
      " ======================================= \n"
      "  \n";
  EXPECT_EQ(mask_stamps(r.out.substr(banner.size())), "  \n" + end);
  EXPECT_EQ(r.out.substr(0, banner.size()), banner);
  const std::string copy = read_file(d.file("ab     _copy_terminal.txt"));
  EXPECT_EQ(copy.substr(0, banner.size()), banner);
  EXPECT_EQ(mask_stamps(copy.substr(banner.size())), end);
  EXPECT_EQ(read_file(d.file("tmp")),
            " ab     \n   3.50000000000000\n   1.00000000000000\n   3.00000000000000\n (15-Dec-26, "
            "03:56:04)\n");
  EXPECT_EQ(read_file(d.file("ab     _TMAX_k3.txt")), "");
}

// Only a finite positive output interval makes an infinite phase endless: with DT = 0 the
// integrator ends the run itself, and phase 3 runs only when phase 2 does.
TEST(ConventionsRefuseEndlessPhases, RefusesAnInfinitePhaseOnlyUnderAFinitePositiveInterval) {
  constexpr double INF = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    double dt, dur1, dur2, dur3;
    bool refused;
  } cases[] = {
      {"infinite phase 1", 0.25, INF, 1.0, 1.0, true},
      {"infinite phase 2", 0.25, 1.0, INF, 0.0, true},
      {"infinite phase 3", 0.25, 1.0, 1.0, INF, true},
      {"tiny DT, infinite phase 3", 5e-324, 1.0, 1.0, INF, true},
      {"zero DT, infinite phases", 0.0, INF, INF, INF, false},
      {"negative zero DT, infinite phase 1", -0.0, INF, 1.0, 1.0, false},
      {"infinite DT", INF, INF, INF, INF, false},
      {"phase 3 not run", 0.25, 1.0, 0.0, INF, false},
      {"finite phases", 0.25, 1.0, 1.0, 1.0, false},
  };
  for (const auto& c : cases) {
    auto r = run_child([&] { conventions::refuse_endless_phases(c.dt, c.dur1, c.dur2, c.dur3); });
    if (c.refused) {
      EXPECT_EQ(r.status, 255) << c.what;
      EXPECT_EQ(r.err,
                "? Run-time I/O error:\n? Phase duration infinite: the run would never end\n"
                "? READ(UNIT=5,...\n")
          << c.what;
    } else {
      EXPECT_EQ(r.status, 0) << c.what;
      EXPECT_EQ(r.err, "") << c.what;
    }
  }
}

TEST(ConventionsErrorHalt, ThreeEmptyLinesAndFlagOnTerminalExitZero) {
  auto r = run_child([] { conventions::error_halt(-4); });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\n\n\n ERROR HALT.. ISTATE = -4\n");
  EXPECT_EQ(r.err, "");
}

// ---- the three programs' ends ----

using Files = std::map<std::string, std::string>;

// A program with its base parameter file and the golden outputs of a run on it.
struct Program {
  const char* name;
  const char* bin;
  const char* failing_bin;  // the program with an allocation that fails on request
  const char* param_file;
  const char* fixtures;  // under the tests' directory
  std::string table;     // the output files of the base run, with their golden files
  const char* golden_table;
  std::string copy;
  const char* golden_copy;
  int table_unit;
  const char* example_table;  // the table of a run on the program's example
  // Lines of the golden terminal output and terminal-copy file written before the first table
  // line: the start banner and the scans' table header, and on the terminal also tavik's phase
  // line or the scans' first extremum line, which reach it before the table.
  std::size_t terminal_lines_before_table;
  std::size_t copy_lines_before_table;

  std::string fixture(const std::string& file) const {
    return read_file(std::string(TESTS_DIR) + "/" + fixtures + "/" + file);
  }
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

const Program TAVIK = {.name = "tavik",
                       .bin = TAVIK_BIN,
                       .failing_bin = TAVIK_FAILING_BIN,
                       .param_file = "TAVIK.INP",
                       .fixtures = "tavik/fixtures/full",
                       .table = "protocol.txt",
                       .golden_table = "protocol.txt",
                       .copy = "protocol_copy_terminal.txt",
                       .golden_copy = "protocol_copy_terminal.txt",
                       .table_unit = 8,
                       .example_table = "rodflash.txt",
                       .terminal_lines_before_table = 5,
                       .copy_lines_before_table = 4};
const Program SOBU = {.name = "sobu",
                      .bin = SOBU_BIN,
                      .failing_bin = SOBU_FAILING_BIN,
                      .param_file = "SOBU.INP",
                      .fixtures = "scan/fixtures/sobu",
                      .table = "SOBURUN_TMAX_k3.txt",
                      .golden_table = "table.txt",
                      .copy = "SOBURUN_copy_terminal.txt",
                      .golden_copy = "copy_terminal.txt",
                      .table_unit = 7,
                      .example_table = "SOBUDEM_TMAX_k3.txt",
                      .terminal_lines_before_table = 7,
                      .copy_lines_before_table = 6};
const Program NIRA = {.name = "nira",
                      .bin = NIRA_BIN,
                      .failing_bin = NIRA_FAILING_BIN,
                      .param_file = "NIRA.INP",
                      .fixtures = "scan/fixtures/nira",
                      .table = "NIRARUN_tmin_k4.txt",
                      .golden_table = "table.txt",
                      .copy = "NIRARUN_copy_terminal.txt",
                      .golden_copy = "copy_terminal.txt",
                      .table_unit = 7,
                      .example_table = "NIRADEM_tmin_k4.txt",
                      .terminal_lines_before_table = 7,
                      .copy_lines_before_table = 6};

// The output files of the base run.
Files golden_files(const Program& p) {
  return {{p.table, p.fixture(p.golden_table)},
          {p.copy, p.fixture(p.golden_copy)},
          {"tmp", p.fixture("tmp")}};
}

// Output files of an earlier run, one for each file a run writes.
Files earlier_run(const Program& p) {
  Files files;
  for (const auto& entry : golden_files(p)) {
    files[entry.first] = "an earlier run's " + entry.first + "\n";
  }
  return files;
}

// The first n lines of a text.
std::string first_lines(const std::string& text, std::size_t n) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < n; ++i) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

struct Outcome {
  ProcResult proc;
  Files files;  // every file of the directory but the parameter file, stamps masked
};

// How the program is started: as root, as an unprivileged user (for whom root's files of mode
// 0644 may not be written), or with a standard output whose reader has gone.
enum class Start { Normal, Unprivileged, ReaderGone };

// Runs the program on `input` in a fresh directory that holds `before` (root's files, mode 0644).
Outcome run(const Program& p, const std::string& input, const Files& before,
            Start how = Start::Normal, const harness::ChildSetup& setup = {}) {
  TempDir dir;
  write_file(dir.file(p.param_file), input);
  for (const auto& [name, content] : before) {
    write_file(dir.file(name), content);
    chmod(dir.file(name).c_str(), 0644);
  }
  std::vector<std::string> argv{p.bin};
  if (how == Start::Unprivileged) {
    chmod(dir.path.c_str(), 0777);
    argv = harness::as_unprivileged(p.bin);
  }
  Outcome o;
  o.proc = how == Start::ReaderGone ? harness::run_program_reader_gone(argv, dir.path)
                                    : harness::run_program_with(argv, dir.path, setup);
  for (const auto& e : fs::directory_iterator(dir.path)) {
    const std::string name = e.path().filename().string();
    if (name != p.param_file) o.files[name] = mask_stamps(read_file(e.path().string()));
  }
  EXPECT_EQ(read_file(dir.file(p.param_file)), input) << "the parameter file is never written";
  return o;
}

void expect_whole_run(const Program& p, const Outcome& o) {
  EXPECT_EQ(o.proc.status, 0);
  EXPECT_EQ(o.proc.err, "");
  EXPECT_EQ(mask_stamps(o.proc.out), p.fixture("stdout.txt"));
  EXPECT_EQ(o.files, golden_files(p));
}

class ConventionsProgramEnd : public testing::TestWithParam<Program> {};

INSTANTIATE_TEST_SUITE_P(Programs, ConventionsProgramEnd, testing::Values(TAVIK, SOBU, NIRA),
                         [](const testing::TestParamInfo<Program>& i) { return i.param.name; });

// Piped into a reader that quits early, the run does not end silently: its output to the terminal
// fails with the report, and every file keeps what the run wrote to it, as a normal run leaves it.
TEST_P(ConventionsProgramEnd, ReaderGoneReportsAndTheFilesAreWhole) {
  const Program& p = GetParam();
  const Outcome o = run(p, p.fixture(p.param_file), earlier_run(p), Start::ReaderGone);
  EXPECT_EQ(o.proc.status, 255);
  EXPECT_EQ(o.proc.err, harness::report(SYSTEM_ERROR, "Broken pipe", "CLOSE(UNIT=6,..."));
  EXPECT_EQ(o.files, golden_files(p));
}

// An output file that exists and may not be written fails the run at its first write to it, with
// the report; the file keeps its content and every other file what the run wrote to it.
TEST_P(ConventionsProgramEnd, ReadOnlyOutputFileFailsAtItsFirstWrite) {
  const Program& p = GetParam();
  const std::string roots = "root's file\n";
  const std::string terminal = p.fixture("stdout.txt");
  const Files golden = golden_files(p);
  {
    SCOPED_TRACE("table");
    const Outcome o = run(p, p.fixture(p.param_file), {{p.table, roots}}, Start::Unprivileged);
    EXPECT_EQ(o.proc.status, 255);
    EXPECT_EQ(o.proc.err, harness::report(RUNTIME_ERROR, NOT_FOR_WRITE,
                                          "WRITE(UNIT=" + std::to_string(p.table_unit) + ",..."));
    EXPECT_EQ(mask_stamps(o.proc.out), first_lines(terminal, p.terminal_lines_before_table));
    const Files expected = {{p.table, roots},
                            {p.copy, first_lines(golden.at(p.copy), p.copy_lines_before_table)},
                            {"tmp", golden.at("tmp")}};
    EXPECT_EQ(o.files, expected);
  }
  {
    // The start banner's first line goes to the copy first: the terminal gets nothing. Run-info
    // lines 1 to 4 come before the banner and are kept; the table is created and never written.
    SCOPED_TRACE("terminal copy");
    const Outcome o = run(p, p.fixture(p.param_file), {{p.copy, roots}}, Start::Unprivileged);
    EXPECT_EQ(o.proc.status, 255);
    EXPECT_EQ(o.proc.err, harness::report(RUNTIME_ERROR, NOT_FOR_WRITE, "WRITE(UNIT=5,..."));
    EXPECT_EQ(o.proc.out, "");
    const Files expected = {
        {p.table, ""}, {p.copy, roots}, {"tmp", first_lines(golden.at("tmp"), 4)}};
    EXPECT_EQ(o.files, expected);
  }
}

constexpr long long PAGE = 4096;

// The lowest limit, to a page, between lo (refused) and hi (accepted) that `accepted` takes, for
// an outcome that does not go back as the limit grows.
long long lowest_limit(long long lo, long long hi, const std::function<bool(long long)>& accepted) {
  while (hi - lo > PAGE) {
    const long long mid = lo + (hi - lo) / PAGE / 2 * PAGE;
    (accepted(mid) ? hi : lo) = mid;
  }
  return hi;
}

// Below the limit at which the system can load the program nothing of it runs (the loader's exit
// status 127, or a failed exec). From there on, each limit ends the run either whole or with the
// report of memory running out: while the program stamps its start, outside any statement, or
// while it reads its parameter file, and then before any output file is opened. A legal parameter
// line of 1,000,000 characters needs memory of its own to be read: under limits at which the base
// file runs whole, the run with that line ends with the report of its READ.
TEST_P(ConventionsProgramEnd, MemoryRunningOutEndsWithTheReport) {
  if (harness::kAddressSanitizer) GTEST_SKIP() << "no address-space limit under the sanitizer";
  const Program& p = GetParam();
  const Files before = earlier_run(p);
  const std::string base = p.fixture(p.param_file);
  std::string long_line = base;
  const std::size_t name_end = long_line.find_first_of(" \n");
  long_line.replace(name_end, long_line.find('\n') - name_end,
                    " " + std::string(1000000 - name_end - 1, 'x'));
  auto limited = [&](const std::string& input, long long limit) {
    return run(p, input, before, Start::Normal, {{}, -1, limit});
  };
  auto ran = [](const Outcome& o) { return o.proc.status == 0 || o.proc.status == 255; };
  constexpr long long LOW = 1 << 20, HIGH = 256 << 20;
  ASSERT_FALSE(ran(limited(base, LOW)));
  expect_whole_run(p, limited(base, HIGH));

  const long long loaded =
      lowest_limit(LOW, HIGH, [&](long long l) { return ran(limited(base, l)); });
  const long long whole =
      lowest_limit(loaded, HIGH, [&](long long l) { return limited(base, l).proc.status == 0; });
  const long long whole_long_line = lowest_limit(
      whole, HIGH, [&](long long l) { return limited(long_line, l).proc.status == 0; });

  const std::string start_up =
      harness::report(SYSTEM_ERROR, "Cannot allocate memory", "(no I/O statement)");
  const std::string reading =
      harness::report(SYSTEM_ERROR, "Cannot allocate memory", "READ(UNIT=5,...");
  std::set<std::string> seen;
  auto expect_report = [&](const Outcome& o, long long limit) {
    EXPECT_EQ(o.proc.status, 255) << limit;
    EXPECT_EQ(o.proc.out, "") << limit;
    EXPECT_EQ(o.files, before) << limit;
    seen.insert(o.proc.err);
    return o.proc.err;
  };
  for (long long limit = loaded; limit < whole; limit += 2 * PAGE) {
    const Outcome o = limited(base, limit);
    if (o.proc.status == 0) {  // the boundary need not fall on the same page every run
      expect_whole_run(p, o);
      continue;
    }
    const std::string err = expect_report(o, limit);
    EXPECT_TRUE(err == start_up || err == reading) << limit << "\n" << err;
  }
  EXPECT_EQ(seen, (std::set<std::string>{start_up, reading}));
  constexpr int STEPS = 16;
  for (int i = 0; i < STEPS; ++i) {
    const long long limit = whole + (whole_long_line - whole) / STEPS * i;
    EXPECT_EQ(expect_report(limited(long_line, limit), limit), reading) << limit;
  }
  expect_whole_run(p, limited(long_line, whole_long_line));
}

// Each allocation of a run on the program's example fails in a run of its own: the run ends with
// the report of memory running out, and every file, standard output included, holds whole lines
// only, as much as the whole run had written to it by then.
TEST_P(ConventionsProgramEnd, EveryAllocationCanFailAndEveryFileKeepsWholeLines) {
  const Program& p = GetParam();
  const std::string input =
      read_file(std::string(EXAMPLES_DIR) + "/" + p.name + "/" + p.param_file);
  Program failing = p;
  failing.bin = p.failing_bin;
  auto run_failing = [&](long k) {
    harness::ChildSetup setup;
    setup.environment = {"FAIL_ALLOCATION=" + std::to_string(k)};
    Outcome o = run(failing, input, {}, Start::Normal, setup);
    o.files["standard output"] = mask_stamps(o.proc.out);
    return o;
  };
  const Outcome whole = run_failing(0);
  ASSERT_EQ(whole.proc.status, 0);
  ASSERT_EQ(whole.proc.err, "");

  // The report names the statement under way, if any.
  auto memory_report = [](const std::string& statement) {
    return harness::report(SYSTEM_ERROR, "Cannot allocate memory", statement);
  };
  std::set<std::string> reports = {memory_report("(no I/O statement)")};
  for (const char* kind : {"READ", "WRITE", "OPEN", "CLOSE"}) {
    for (int unit = 5; unit <= 9; ++unit) {
      reports.insert(memory_report(std::string(kind) + "(UNIT=" + std::to_string(unit) + ",..."));
    }
  }
  int part_tables = 0;  // runs that end while the table is under way
  long k = 1;
  for (;; ++k) {
    ASSERT_LT(k, 100000) << "no run gets past the last allocation";
    const Outcome o = run_failing(k);
    if (o.proc.status == 0) {  // k lies past the run's last allocation
      EXPECT_EQ(o.files, whole.files);
      break;
    }
    EXPECT_EQ(o.proc.status, 255) << k;
    EXPECT_EQ(reports.count(o.proc.err), 1u) << "allocation " << k << ":\n" << o.proc.err;
    for (const auto& [name, text] : o.files) {
      const auto full = whole.files.find(name);
      ASSERT_NE(full, whole.files.end()) << "allocation " << k << ": " << name;
      EXPECT_TRUE(text.empty() || text.back() == '\n') << "allocation " << k << ": " << name;
      EXPECT_TRUE(full->second.starts_with(text)) << "allocation " << k << ": " << name;
    }
    const auto table = o.files.find(p.example_table);
    if (table != o.files.end() && !table->second.empty() &&
        table->second != whole.files.at(p.example_table)) {
      ++part_tables;
    }
  }
  EXPECT_GT(k, 1) << "no allocation failed";
  EXPECT_GT(part_tables, 0);
}

}  // namespace
