// Cost of the integrator's entry and step:
//  - the programs' configuration (N = 3, MF 22, RTOL 1e-9, ATOL 1e-12) on a small stiff model:
//    time per step and the integrator's own overhead per step apart from the calls of F
//    (F's cost is calibrated separately and subtracted);
//  - a banded 1-D reaction-diffusion chain (MF 25, ML = MU = 1) for growing N.
// Heap allocations inside lsode are counted and reported (expected: 0).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <vector>

#include "integrator/lsode.h"

#include "support/alloc_counter.h"

using alloc_counter::allocations;
using alloc_counter::counting;

namespace {

// Small stiff three-species kinetics.
void kin_f(int*, double*, double* y, double* yd) {
  yd[0] = -0.04 * y[0] + 1.0e4 * y[1] * y[2];
  yd[1] = 0.04 * y[0] - 1.0e4 * y[1] * y[2] - 3.0e7 * y[1] * y[1];
  yd[2] = 3.0e7 * y[1] * y[1];
}

void no_jac(int*, double*, double*, int*, int*, double*, int*) {}

// Reaction-diffusion chain: u_i' = u_{i-1} - 2 u_i + u_{i+1} - u_i^2, zero-flux ends.
void chain_f(int* neq, double*, double* u, double* ud) {
  const int n = *neq;
  for (int i = 0; i < n; ++i) {
    const double left = i > 0 ? u[i - 1] : u[i];
    const double right = i < n - 1 ? u[i + 1] : u[i];
    ud[i] = (left - 2.0 * u[i] + right) - u[i] * u[i];
  }
}

// Nanoseconds per call of f on a representative state, measured in a tight loop.
double calibrate_f(lsode_f f, int n, const std::vector<double>& y) {
  std::vector<double> yy = y, yd(n);
  int neq = n;
  double t = 0.0;
  const int reps = n >= 1000 ? 2000 : 2000000;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < reps; ++r) {
    f(&neq, &t, yy.data(), yd.data());
    benchmark::DoNotOptimize(yd.data());
    benchmark::ClobberMemory();
  }
  const auto stop = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(stop - start).count() / reps;
}

// Per step: wall time, time in F (calibrated cost times calls), and what remains: the
// integrator's own overhead. Allocations inside lsode over the whole run.
void report(benchmark::State& state, long steps, long fcalls, double total_ns, double f_ns, int n) {
  const double per_step = total_ns / static_cast<double>(steps);
  const double f_per_step = f_ns * static_cast<double>(fcalls) / static_cast<double>(steps);
  state.counters["steps"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
  state.counters["F_calls_per_step"] = static_cast<double>(fcalls) / static_cast<double>(steps);
  state.counters["F_ns_per_call"] = f_ns;
  state.counters["ns_per_step"] = per_step;
  state.counters["F_ns_per_step"] = f_per_step;
  state.counters["overhead_ns_per_step"] = per_step - f_per_step;
  state.counters["ns_per_step_per_eq"] = per_step / n;
  state.counters["allocs"] = static_cast<double>(allocations);
}

void BM_ProgramsConfiguration(benchmark::State& state) {
  int neq = 3, itol = 1, itask = 1, iopt = 0, lrw = 158, liw = 28, mf = 22;
  double rtol = 1.0e-9, atol = 1.0e-12;
  std::vector<double> rwork(158), y(3);
  std::vector<int> iwork(28);
  long steps = 0, fcalls = 0;
  double total_ns = 0.0;
  const std::vector<double> y_typical = {0.7, 9.0e-6, 0.3};
  const double f_ns = calibrate_f(kin_f, 3, y_typical);
  for (auto _ : state) {
    y = {1.0, 0.0, 0.0};
    double t = 0.0, tout = 0.0;
    int istate = 1;
    const auto start = std::chrono::steady_clock::now();
    counting = true;
    // Output steps of 0.1 up to 40, like the programs' output loop.
    for (int k = 1; k <= 400; ++k) {
      tout = 0.1 * k;
      lsode(kin_f, &neq, y.data(), &t, &tout, &itol, &rtol, &atol, &itask, &istate, &iopt,
            rwork.data(), &lrw, iwork.data(), &liw, no_jac, &mf);
    }
    counting = false;
    total_ns +=
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (istate != 2) state.SkipWithError("integration failed");
    steps += iwork[LSODE_IWORK_STEP_COUNT];
    fcalls += iwork[LSODE_IWORK_F_COUNT];
  }
  report(state, steps, fcalls, total_ns, f_ns, 3);
}

void BM_BandChain(benchmark::State& state) {
  int neq = static_cast<int>(state.range(0));
  const int n = neq;
  int itol = 1, itask = 1, iopt = 0, mf = 25;
  int lrw = 22 + 13 * n, liw = 20 + n;
  double rtol = 1.0e-6, atol = 1.0e-9;
  std::vector<double> rwork(lrw), u(n), u0(n);
  std::vector<int> iwork(liw);
  for (int i = 0; i < n; ++i) u0[i] = 1.0 + 0.5 * std::sin(2.0 * M_PI * i / 50.0);
  const double f_ns = calibrate_f(chain_f, n, u0);
  long steps = 0, fcalls = 0;
  double total_ns = 0.0;
  for (auto _ : state) {
    u = u0;
    double t = 0.0, tout = 10.0;
    int istate = 1;
    iwork[LSODE_IWORK_ML] = 1;
    iwork[LSODE_IWORK_MU] = 1;
    const auto start = std::chrono::steady_clock::now();
    counting = true;
    lsode(chain_f, &neq, u.data(), &t, &tout, &itol, &rtol, &atol, &itask, &istate, &iopt,
          rwork.data(), &lrw, iwork.data(), &liw, no_jac, &mf);
    counting = false;
    total_ns +=
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (istate != 2) state.SkipWithError("integration failed");
    steps += iwork[LSODE_IWORK_STEP_COUNT];
    fcalls += iwork[LSODE_IWORK_F_COUNT];
  }
  report(state, steps, fcalls, total_ns, f_ns, n);
}

}  // namespace

BENCHMARK(BM_ProgramsConfiguration)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BandChain)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
