// The program conventions as the scan programs use them: opening order, run names in file names,
// start record and finish with their own profile, and the error halt.
#include "tavik/conventions/conventions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <set>
#include <string>

#include "tests/support/run_process.h"

namespace {

namespace fs = std::filesystem;
using testsupport::mask_stamps;
using testsupport::read_file;
using testsupport::run_child;
using testsupport::TempDir;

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

}  // namespace
