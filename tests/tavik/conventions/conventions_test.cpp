// The program conventions as the scan programs use them: opening order, run names in file names,
// start record and finish with their own profile, and the error halt. Then the three programs'
// ends: every failure ends a run with the report, every file keeping what the run wrote to it.
#include "tavik/conventions/conventions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/run_process.h"

namespace {

namespace fs = std::filesystem;
using testsupport::mask_stamps;
using testsupport::ProcResult;
using testsupport::read_file;
using testsupport::run_child;
using testsupport::TempDir;
using testsupport::write_file;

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
  EXPECT_TRUE(testsupport::file_exists(d.file("tmp")));
  EXPECT_TRUE(testsupport::file_exists(d.file("ab     _copy_terminal.txt")));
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
  const char* param_file;
  const char* fixtures;  // under the tests' directory
  Files golden;          // file of the run directory -> its golden file among the fixtures
  std::string fixture(const std::string& file) const {
    return read_file(std::string(TESTS_DIR) + "/" + fixtures + "/" + file);
  }
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

const Program TAVIK = {"tavik",
                       TAVIK_BIN,
                       "TAVIK.INP",
                       "tavik/fixtures/full",
                       {{"protocol.txt", "protocol.txt"},
                        {"protocol_copy_terminal.txt", "protocol_copy_terminal.txt"},
                        {"tmp", "tmp"}}};
const Program SOBU = {"sobu",
                      SOBU_BIN,
                      "SOBU.INP",
                      "scan/fixtures/sobu",
                      {{"SOBURUN_TMAX_k3.txt", "table.txt"},
                       {"SOBURUN_copy_terminal.txt", "copy_terminal.txt"},
                       {"tmp", "tmp"}}};
const Program NIRA = {"nira",
                      NIRA_BIN,
                      "NIRA.INP",
                      "scan/fixtures/nira",
                      {{"NIRARUN_tmin_k4.txt", "table.txt"},
                       {"NIRARUN_copy_terminal.txt", "copy_terminal.txt"},
                       {"tmp", "tmp"}}};

// Output files of an earlier run, one for each file a run writes.
Files earlier_run(const Program& p) {
  Files files;
  for (const auto& entry : p.golden) files[entry.first] = "an earlier run's " + entry.first + "\n";
  return files;
}

struct Outcome {
  ProcResult proc;
  Files files;  // every file of the directory but the parameter file, stamps masked
};

// Runs the program on `input` in a fresh directory that holds `before`.
Outcome run(const Program& p, const std::string& input, const Files& before,
            const testsupport::ChildSetup& setup) {
  TempDir dir;
  write_file(dir.file(p.param_file), input);
  for (const auto& [name, content] : before) write_file(dir.file(name), content);
  Outcome o;
  o.proc = testsupport::run_program_with({p.bin}, dir.path, setup);
  for (const auto& e : fs::directory_iterator(dir.path)) {
    const std::string name = e.path().filename().string();
    if (name != p.param_file) o.files[name] = mask_stamps(read_file(e.path().string()));
  }
  return o;
}

void expect_whole_run(const Program& p, const Outcome& o) {
  EXPECT_EQ(o.proc.status, 0);
  EXPECT_EQ(o.proc.err, "");
  EXPECT_EQ(mask_stamps(o.proc.out), p.fixture("stdout.txt"));
  Files expected;
  for (const auto& [file, golden] : p.golden) expected[file] = p.fixture(golden);
  EXPECT_EQ(o.files, expected);
}

class ProgramEnd : public testing::TestWithParam<Program> {};

INSTANTIATE_TEST_SUITE_P(Programs, ProgramEnd, testing::Values(TAVIK, SOBU, NIRA),
                         [](const testing::TestParamInfo<Program>& i) { return i.param.name; });

constexpr long long PAGE = 4096;

// The lowest limit, in pages, between lo (refused) and hi (accepted) that `accepted` takes, for an
// outcome that does not go back as the limit grows.
long long lowest_limit(long long lo, long long hi, const std::function<bool(long long)>& accepted) {
  while (hi - lo > PAGE) {
    const long long mid = lo + (hi - lo) / PAGE / 2 * PAGE;
    (accepted(mid) ? hi : lo) = mid;
  }
  return hi;
}

// Below the limit at which the system can load the program nothing of it runs (exit status 127
// from the loader or from a failed exec). From there on, each limit ends the run either whole or
// with the report of memory running out: while the program stamps its start, outside any
// statement, or while it reads its parameter file, and then before any output file is opened. A
// legal parameter line of 1,000,000 characters needs memory of its own to be read: under limits
// at which the base file runs whole, the run with that line ends with the report of its READ.
TEST_P(ProgramEnd, MemoryRunningOutEndsWithTheReport) {
  if (testsupport::kAddressSanitizer) GTEST_SKIP() << "no address-space limit under the sanitizer";
  const Program& p = GetParam();
  const Files before = earlier_run(p);
  const std::string base = p.fixture(p.param_file);
  std::string long_line = base;
  const std::size_t name_end = long_line.find_first_of(" \n");
  long_line.replace(name_end, long_line.find('\n') - name_end,
                    " " + std::string(1000000 - name_end - 1, 'x'));
  auto limited = [&](const std::string& input, long long limit) {
    return run(p, input, before, {{}, -1, limit});
  };
  constexpr long long LOW = 1 << 20, HIGH = 256 << 20;
  ASSERT_EQ(limited(base, LOW).proc.status, 127);
  expect_whole_run(p, limited(base, HIGH));

  const long long loaded =
      lowest_limit(LOW, HIGH, [&](long long l) { return limited(base, l).proc.status != 127; });
  const long long whole =
      lowest_limit(loaded, HIGH, [&](long long l) { return limited(base, l).proc.status == 0; });
  const long long whole_long_line = lowest_limit(
      whole, HIGH, [&](long long l) { return limited(long_line, l).proc.status == 0; });

  const std::string report = "? System Error:\n? Cannot allocate memory\n? ";
  const std::string start_up = report + "(no I/O statement)\n";
  const std::string reading = report + "READ(UNIT=5,...\n";
  std::set<std::string> seen;
  auto expect_report = [&](const Outcome& o, long long limit) {
    EXPECT_EQ(o.proc.status, 255) << limit;
    EXPECT_EQ(o.proc.out, "") << limit;
    EXPECT_EQ(o.files, before) << limit;
    seen.insert(o.proc.err);
    return o.proc.err;
  };
  for (long long limit = loaded; limit < whole; limit += 2 * PAGE) {
    const std::string err = expect_report(limited(base, limit), limit);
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

}  // namespace
