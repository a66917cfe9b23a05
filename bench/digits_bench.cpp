// The 1PE12.5 field that every table line writes, against the platform's "%.5E" on the
// same values. The ratio counter is our time over the platform's (below 1: faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "textrec/layout.h"

namespace {

using textrec::OutItem;

// A spread like the tables': mostly moderate magnitudes, some tiny and huge, both signs.
const std::vector<double>& values() {
  // The values are built once, on the first call, from a fixed seed, so every benchmark and every
  // run formats the same 1024 numbers.
  static const std::vector<double> v = [] {
    std::mt19937_64 g(12345);
    std::uniform_real_distribution<double> mant(1.0, 10.0);
    std::uniform_int_distribution<int> small_exp(-12, 12);
    std::uniform_int_distribution<int> wide_exp(-300, 300);
    std::vector<double> out;
    for (int i = 0; i < 1024; ++i) {
      // Indices 0, 8, 16 and so on draw an exponent from -300 to 300; all other indices draw from
      // -12 to 12.
      const int e = (i % 8 == 0) ? wide_exp(g) : small_exp(g);
      double x = mant(g) * std::pow(10.0, e);
      // Zeroing comes after negation, so index 0 (a multiple of 3 and of 97) and index 291 end as
      // plain 0.0.
      if (i % 3 == 0) x = -x;
      if (i % 97 == 0) x = 0.0;
      out.push_back(x);
    }
    return out;
  }();
  return v;
}

// This receives the byte counts of rendered lines, so the output is consumed without being stored.
struct Sink {
  std::size_t bytes = 0;
};

// ctx is the Sink passed to render_layout; DoNotOptimize keeps the line data live, so the
// rendering is not discarded.
void count_line(void* ctx, const char* data, std::size_t len) {
  benchmark::DoNotOptimize(data);
  static_cast<Sink*>(ctx)->bytes += len;
}

void BM_E12_5_Field(benchmark::State& state) {
  const auto& v = values();
  char out[12];
  for (auto _ : state) {
    for (double x : v) {
      // The buffer holds exactly 12 characters, the same number as the second argument.
      textrec::put_exp_field(out, 12, 5, -1, 1, 'E', x);
      benchmark::DoNotOptimize(out);
    }
  }
  // One item is one formatted value, so each iteration counts 1024.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * v.size()));
}
BENCHMARK(BM_E12_5_Field);

void BM_E12_5_Layout(benchmark::State& state) {
  const auto& v = values();
  Sink sink;
  for (auto _ : state) {
    for (double x : v) {
      const OutItem item(x);
      // The whole layout string goes through render_layout for every single value, so unlike
      // BM_E12_5_Field this time includes handling the layout and the 1X field.
      textrec::render_layout("(1X,1PE12.5)", std::span<const OutItem>(&item, 1), count_line, &sink);
    }
  }
  benchmark::DoNotOptimize(sink.bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * v.size()));
}
BENCHMARK(BM_E12_5_Layout);

void BM_Snprintf_5E(benchmark::State& state) {
  const auto& v = values();
  char out[32];
  for (auto _ : state) {
    for (double x : v) {
      // 32 bytes holds any "%.5E" result, whose longest form is 13 characters, such as
      // -1.23456E-300.
      std::snprintf(out, sizeof out, "%.5E", x);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * v.size()));
}
BENCHMARK(BM_Snprintf_5E);

// A whole results-table line of six values.
void BM_ResultsLine(benchmark::State& state) {
  const auto& v = values();
  Sink sink;
  std::size_t i = 0;
  for (auto _ : state) {
    // Masking with 1023 wraps the index into the 1024 values; because i grows by 6, consecutive
    // lines take the next six values.
    const OutItem items[6] = {v[i & 1023],       v[(i + 1) & 1023], v[(i + 2) & 1023],
                              v[(i + 3) & 1023], v[(i + 4) & 1023], v[(i + 5) & 1023]};
    textrec::render_layout("(1X,1PE12.5,7(',',1PE12.5))", items, count_line, &sink);
    i += 6;
  }
  benchmark::DoNotOptimize(sink.bytes);
  // Here one item is one whole line, not one value.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ResultsLine);

// Both over the same values in each iteration; counters give the ratio of the times.
void BM_Ratio_LayoutOverSnprintf(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto& v = values();
  Sink sink;
  char out[32];
  double ours = 0.0;
  double theirs = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (double x : v) {
      const OutItem item(x);
      textrec::render_layout("(1X,1PE12.5)", std::span<const OutItem>(&item, 1), count_line, &sink);
    }
    const auto t1 = Clock::now();
    for (double x : v) {
      std::snprintf(out, sizeof out, "%.5E", x);
      benchmark::DoNotOptimize(out);
    }
    const auto t2 = Clock::now();
    // Both sums cover the same values in the same iteration, so drifts in machine speed affect
    // both sides alike.
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  benchmark::DoNotOptimize(sink.bytes);
  // This is the count of values per side: for example, 500 iterations give 512000.
  const double n = static_cast<double>(state.iterations() * v.size());
  state.counters["ours_ns"] = ours / n * 1e9;
  state.counters["snprintf_ns"] = theirs / n * 1e9;
  state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_Ratio_LayoutOverSnprintf);

}  // namespace

BENCHMARK_MAIN();
