// Free-format lines: writing numbers and texts, and reading parameter lines.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "textrec/textrec.h"

namespace {

// Writing and reading use separate unit numbers, so the read benchmark's connection never meets
// the write benchmarks'.
constexpr int kOutUnit = 20;
constexpr int kInUnit = 21;

void BM_WriteFreeReals(benchmark::State& state) {
  textrec::open_unit(kOutUnit, "/dev/null");
  double x = 0.1;
  for (auto _ : state) {
    // The first value changes on each iteration, so the same line is not formatted over and over.
    textrec::write_free(kOutUnit, {x, 2.0 / 3.0, -1.0e-9});
    x += 1.0;
  }
  textrec::close_unit(kOutUnit);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteFreeReals);

void BM_WriteFreeTextLine(benchmark::State& state) {
  textrec::open_unit(kOutUnit, "/dev/null");
  for (auto _ : state) {
    textrec::write_free(kOutUnit, {" At end of phase ", std::int32_t{2}, ":"});
  }
  textrec::close_unit(kOutUnit);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteFreeTextLine);

void BM_ReadFreeLine(benchmark::State& state) {
  constexpr int kLines = 4096;
  // mkstemp rewrites the XXXXXX in place, so path then names the created file that is opened
  // below.
  char path[] = "/tmp/freefmt_bench.XXXXXX";
  int fd = mkstemp(path);
  std::string content;
  for (int i = 0; i < kLines; ++i) content += "  1.25E-3, 0.5 , 3*2.0  remark\n";
  if (write(fd, content.data(), content.size()) < 0) state.SkipWithError("write failed");
  close(fd);
  double v[5];
  int left = 0;
  for (auto _ : state) {
    // Once all 4096 lines have been read, the unit is reconnected with timing paused, so only the
    // line reads are measured.
    if (left == 0) {
      state.PauseTiming();
      textrec::close_unit(kInUnit);  // a new connection reads from the start
      textrec::open_unit(kInUnit, path);
      left = kLines;
      state.ResumeTiming();
    }
    // Each line yields five values: 1.25E-3, 0.5, and 3*2.0 read as three values of 2.0.
    textrec::read_free(kInUnit, {v[0], v[1], v[2], v[3], v[4]});
    --left;
    benchmark::DoNotOptimize(v);
  }
  textrec::close_unit(kInUnit);
  // The temporary file from mkstemp is deleted once the unit is closed.
  std::remove(path);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadFreeLine);

}  // namespace

BENCHMARK_MAIN();
