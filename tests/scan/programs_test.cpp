// End-to-end runs of sobu and nira in a fresh directory: standard output, standard error, exit
// status and every file the run leaves are compared with the golden files of the case.
//
// Each case is a directory of fixtures/: its parameter file, an optional before/ with files that
// exist when the run starts, and expected/ with stdout, stderr, status and files/ (every file of
// the directory after the run, except the parameter file). Stamps are masked.
// SCAN_FIXTURES_REGEN=1 rewrites expected/ from the programs instead of comparing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "tests/support/run_process.h"

namespace fs = std::filesystem;
using testsupport::mask_stamps;
using testsupport::read_file;
using testsupport::write_file;

namespace {

constexpr int NOBODY = 65534;

struct Case {
  const char* name;
  const char* program;  // "sobu" or "nira"
  bool unprivileged;    // run as an unprivileged user in a directory that user owns
};

// How gtest shows a case in test listings and failure messages.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.program << " " << c.name << (c.unprivileged ? " (unprivileged)" : "");
}

std::map<std::string, std::string> files_in(const fs::path& dir, const std::string& skip) {
  std::map<std::string, std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n != skip) out[n] = mask_stamps(read_file(e.path().string()));
  }
  return out;
}

void run_case(const Case& c) {
  const fs::path fix = fs::path(FIXTURES_DIR) / c.name;
  const std::string prog = c.program;
  const std::string input = prog == "sobu" ? "SOBU.INP" : "NIRA.INP";
  const std::string bin = prog == "sobu" ? SOBU_BIN : NIRA_BIN;

  testsupport::TempDir dir;
  write_file(dir.file(input), read_file((fix / input).string()));
  if (fs::exists(fix / "before")) {
    for (const auto& e : fs::directory_iterator(fix / "before")) {
      const std::string target = dir.file(e.path().filename().string());
      write_file(target, read_file(e.path().string()));
      chmod(target.c_str(), 0644);  // owned by root: not writable for the unprivileged user
    }
  }

  std::vector<std::string> argv{bin};
  if (c.unprivileged) {
    ASSERT_EQ(chown(dir.path.c_str(), NOBODY, NOBODY), 0);
    argv = testsupport::as_unprivileged(bin);
  }
  const testsupport::ProcResult r = testsupport::run_program(argv, dir.path);
  const std::string out = mask_stamps(r.out);
  const std::string status = std::to_string(r.status) + "\n";
  const auto files = files_in(dir.path, input);

  const fs::path exp = fix / "expected";
  if (std::getenv("SCAN_FIXTURES_REGEN") != nullptr) {
    fs::remove_all(exp);
    fs::create_directories(exp / "files");
    write_file((exp / "stdout").string(), out);
    write_file((exp / "stderr").string(), r.err);
    write_file((exp / "status").string(), status);
    for (const auto& [n, content] : files) write_file((exp / "files" / n).string(), content);
    GTEST_SKIP() << "fixtures rewritten";
  }

  EXPECT_EQ(status, read_file((exp / "status").string()));
  EXPECT_EQ(out, read_file((exp / "stdout").string()));
  EXPECT_EQ(r.err, read_file((exp / "stderr").string()));
  const auto expected_files = files_in(exp / "files", "");
  EXPECT_EQ(files.size(), expected_files.size());
  for (const auto& [n, content] : expected_files) {
    auto it = files.find(n);
    ASSERT_NE(it, files.end()) << "missing file " << n;
    EXPECT_EQ(it->second, content) << "file " << n;
  }
}

class ScanPrograms : public ::testing::TestWithParam<Case> {};

TEST_P(ScanPrograms, MatchesGoldenFiles) { run_case(GetParam()); }

const Case CASES[] = {
    // Output times, extremum times and the phases' references.
    {"worked_timing", "sobu", false},            // DT 1, DUR2 10: state at phase-3 time 4 reported at 6.0
    {"extremum_end_of_phase2", "nira", false},   // Y(1) rises all through phase 3: the minimum is Y1REF2
    {"plateau", "sobu", false},                  // an equal Y(1) keeps the first time
    {"sentinel_first_point", "nira", false},     // nothing recorded: the sentinel, -DUR2 and 0.0
    {"sentinel_keeps_excursion", "sobu", false},  // second point records nothing; phase 1 runs on the phase-3 set
    {"sentinel_keeps_phase2_time", "nira", false},  // phase 3 records nothing: phase 2's time and excursion
    // How the scan runs and ends.
    {"kstart_above_klast", "nira", false},
    {"three_points", "sobu", false},  // 0.0 to 0.3 by 0.1
    {"dur2_zero", "sobu", false},     // a table of an earlier run keeps its content
    {"dur3_zero", "nira", false},
    {"phases_shorter_than_dt", "sobu", false},  // the integrator ends the run in phase 2 of point 2
    {"dt_zero", "nira", false},                 // the integrator ends the run at the fifth call
    {"error_halt_mid_scan", "sobu", false},
    // sobu's preset of Y(2) at the bounds of its ranges.
    {"preset_at_1", "sobu", false},
    {"preset_below_1", "sobu", false},
    {"preset_at_1024", "sobu", false},
    {"preset_at_2048", "sobu", false},
    {"preset_at_4096", "sobu", false},
    {"preset_step_100", "sobu", false},
    // Guards against scans that would never end.
    {"guard_kstep_zero", "sobu", false},
    {"guard_kstep_negative", "nira", false},
    {"guard_klast_inf", "sobu", false},
    {"guard_kstart_nan", "nira", false},  // -inf plus an infinite step
    {"guard_dt_negative", "sobu", false},
    {"guard_dt_negative_short_phases", "nira", false},
    {"slash_leaves_kstep", "sobu", false},  // a "/" leaves KSTEP at its start value 0
    // Files and parameter-file failures.
    {"table_read_only", "sobu", true},
    {"param_30_lines", "sobu", false},
    {"param_line31_real", "nira", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScanPrograms, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The shipped examples run to their end and tabulate an extremum that moves with the scanned constant.
TEST(ScanExamples, RunAndMove) {
  struct Ex {
    const char* program;
    const char* bin;
    const char* table;
    int lines;
  };
  const Ex examples[] = {{"sobu", SOBU_BIN, "SOBUDEM_TMAX_k3.txt", 21}, {"nira", NIRA_BIN, "NIRADEM_tmin_k4.txt", 17}};
  for (const Ex& e : examples) {
    testsupport::TempDir dir;
    const std::string input = std::string(e.program) == "sobu" ? "SOBU.INP" : "NIRA.INP";
    write_file(dir.file(input), read_file(std::string(EXAMPLES_DIR) + "/" + e.program + "/" + input));
    const auto r = testsupport::run_program({e.bin}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string table = read_file(dir.file(e.table));
    std::vector<std::string> lines;
    for (size_t p = 0, q; (q = table.find('\n', p)) != std::string::npos; p = q + 1) lines.push_back(table.substr(p, q - p));
    ASSERT_EQ(static_cast<int>(lines.size()), e.lines) << e.program;
    for (const auto& l : lines) EXPECT_EQ(l.size(), 52u);
    EXPECT_NE(lines.front().substr(14, 12), lines.back().substr(14, 12)) << "extremum time does not move";
    EXPECT_NE(lines.front().substr(27, 12), lines.back().substr(27, 12)) << "extremum value does not move";
  }
}

}  // namespace
