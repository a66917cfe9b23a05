// Scan throughput of the built sobu and nira programs: each iteration runs the program as a child
// process on a scan of N points in a fresh directory. The cost should grow linearly with N.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The scanned constant steps by 2^-10, so the running sums are exact and the scan has exactly
// n points; all values stay below 1, outside sobu's Y(2) preset.
constexpr double STEP = 0.0009765625;

std::string sobu_file(int n) {
  std::ostringstream f;
  f.precision(17);
  f << "BENCHSO\n0.0 0.05 20.0 10.0 20.0\n0.1\n0.1\n0.0\n"
    << STEP << "\n"
    << (n - 1) * STEP << "\n"
    << "2.0\n0.1\n0.2\n0.05\n0.5\n0.0\n"
    << "0.1\n0.1\n2.0\n0.1\n0.2\n0.05\n0.5\n0.0\n"
    << "2.0\n0.1\n2.0\n0.1\n0.2\n0.05\n0.5\n0.0\n"
    << "0.1 1.0\n0\n";
  return f.str();
}

std::string nira_file(int n) {
  std::ostringstream f;
  f.precision(17);
  f << "BENCHNI\n0.0 0.05 20.0 10.0 20.0\n2.0\n0.1\n2.0\n0.25\n"
    << STEP << "\n"
    << 0.25 + (n - 1) * STEP << "\n"
    << "0.2\n1.0\n0.1\n0.1\n0.5\n"
    << "2.0\n0.1\n2.0\n0.2\n1.0\n0.1\n0.1\n0.0\n"
    << "0.2\n0.1\n2.0\n0.2\n1.0\n0.1\n0.1\n0.0\n"
    << "1.0 1.0\n0\n";
  return f.str();
}

struct Program {
  const char* bin;
  const char* input;
  const char* table;
  std::string (*file)(int);
};

const Program SOBU = {SOBU_BIN, "SOBU.INP", "BENCHSO_TMAX_k3.txt", sobu_file};
const Program NIRA = {NIRA_BIN, "NIRA.INP", "BENCHNI_tmin_k4.txt", nira_file};

int run_in(const std::string& dir, const char* bin) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  char* argv[] = {const_cast<char*>(bin), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, bin, &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void BM_Scan(benchmark::State& state, const Program& p) {
  const int n = static_cast<int>(state.range(0));
  char tmpl[] = "/tmp/scanbench.XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  std::ofstream(dir + "/" + p.input) << p.file(n);

  for (auto _ : state) {
    if (run_in(dir, p.bin) != 0) {
      state.SkipWithError("program failed");
      break;
    }
  }

  // The table must hold one line per point, or the figures mean nothing.
  std::ifstream table(dir + "/" + p.table);
  int lines = 0;
  for (std::string l; std::getline(table, l);) ++lines;
  if (lines != n) state.SkipWithError("wrong number of table lines");
  fs::remove_all(dir);

  state.SetComplexityN(n);
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(BM_Scan, sobu, SOBU)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_Scan, nira, NIRA)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
