// tavik as a user runs it: the built program as a child process in a scratch directory.
// Long protocols give output steps per second and the child's peak memory, which must not
// grow with the number of steps; the example protocol gives the time of one ordinary run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string scratch_dir() {
  char tmpl[] = "/tmp/tavikbench.XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  return tmpl;
}

// 0-based lines of the parameter file that the long protocols change.
constexpr int TIMES_LINE = 1;  // TSTART, DT, DUR1, DUR2, DUR3
constexpr int NSKIP_LINE = 42;
// A results-table line: 79 characters and the line end.
constexpr std::uintmax_t RESULTS_LINE_BYTES = 80;

std::vector<std::string> example_lines() {
  std::ifstream in(std::string(EXAMPLES_DIR) + "/tavik/TAVIK.INP");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

void write_input(const std::string& dir, const std::vector<std::string>& lines) {
  std::ofstream out(dir + "/TAVIK.INP");
  for (const auto& l : lines) out << l << "\n";
}

// Runs tavik in dir with its output discarded; returns the child's peak resident size in KiB.
long run_tavik(const std::string& dir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string prog = TAVIK_BIN;
  char* argv[] = {const_cast<char*>(prog.c_str()), nullptr};
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv, environ);
  fs::current_path(cwd);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) std::abort();
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return ru.ru_maxrss;
}

// A protocol of about `steps` output steps: DT 0.01 over phases of 50 %, 20 % and 30 % of
// the steps, a results-table line at every step.
void BM_LongProtocol(benchmark::State& state) {
  const long steps = state.range(0);
  const std::string dir = scratch_dir();
  std::vector<std::string> lines = example_lines();
  std::ostringstream times;
  times << "0.0 0.01 " << steps / 2 * 0.01 << " " << steps / 5 * 0.01 << " "
        << steps * 3 / 10 * 0.01;
  lines.at(TIMES_LINE) = times.str();
  lines.at(NSKIP_LINE) = std::string("0");  // a plain literal trips a false -Wrestrict warning
  write_input(dir, lines);

  long peak_kib = 0;
  for (auto _ : state) peak_kib = run_tavik(dir);

  struct rusage children {};
  getrusage(RUSAGE_CHILDREN, &children);
  state.counters["steps_per_s"] = benchmark::Counter(
      static_cast<double>(steps) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["peak_rss_KiB"] = static_cast<double>(peak_kib);
  state.counters["children_max_rss_KiB"] = static_cast<double>(children.ru_maxrss);
  std::error_code ec;
  state.counters["table_lines"] =
      static_cast<double>(fs::file_size(dir + "/rodflash.txt", ec) / RESULTS_LINE_BYTES);
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_LongProtocol)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_ExampleRun(benchmark::State& state) {
  const std::string dir = scratch_dir();
  write_input(dir, example_lines());
  long peak_kib = 0;
  for (auto _ : state) peak_kib = run_tavik(dir);
  state.counters["peak_rss_KiB"] = static_cast<double>(peak_kib);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_ExampleRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
