// The step driven directly on small problems, set up as the driver does for a first call,
// and the step's counts pinned through the driver on y' = -y.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "integrator/ls0001.h"
#include "integrator/lsode.h"
#include "textrec/textrec.h"

namespace {

// ---- models: one switch selects the right-hand side ----

enum class Model { Zero, Decay, Jump, Constant };
int g_hmin_at_call = -1;  // Jump: at this value of F_COUNT, F sets HMIN to half of abs(H)
Model g_model = Model::Zero;
double g_lambda = 1.0;  // Decay: y' = -lambda y

void model_f(int* neq, double* t, double* y, double* ydot) {
  if (g_model == Model::Jump && ls0001.F_COUNT == g_hmin_at_call)
    ls0001.HMIN = 0.5 * std::fabs(ls0001.H);
  for (int i = 0; i < neq[0]; ++i) {
    switch (g_model) {
      case Model::Zero:
        ydot[i] = 0.0;
        break;
      case Model::Decay:
        ydot[i] = -g_lambda * y[i];
        break;
      case Model::Jump:
        ydot[i] = *t > 0.0 ? 1.0 : 0.0;
        break;  // y' jumps from 0 to 1 after t = 0
      case Model::Constant:
        ydot[i] = 1.0e6;
        break;
    }
  }
}

// The Jacobian of Decay, full (called with NROWS = N) or in band storage (diagonal at row MU + 1).
void decay_jac(int* neq, double*, double*, int*, int* mu, double* pd, int* nrowpd) {
  const bool full = *nrowpd == *neq;
  for (int i = 0; i < neq[0]; ++i) pd[(full ? i : *mu) + i * *nrowpd] = -g_lambda;
}

// An order-3 history of two equations with dyadic values, so that the prediction and its undoing
// are exact; column 5 lies beyond the order.
constexpr double kOrder3History[10] = {1.0, -3.0, 0.5, 0.75, 0.25, -0.375, 0.125, 0.0625, 7.0, 9.0};

// The caller's side of the step: history, weights and work vectors, set up as a first call does.
struct Stepper {
  int n;
  int neq[1];
  double rtol, atol;
  std::vector<double> history, y, ewt, fsave, corr_sum, iter_matrix;
  std::vector<int> imatrix;

  Stepper(int mf, int n_, const double* y0, double h0, double rtol_, double atol_)
      : n(n_), neq{n_}, rtol(rtol_), atol(atol_) {
    Ls0001& ls = ls0001;
    ls = Ls0001{};
    ls.UNIT_ROUNDOFF = d1mach(4);
    ls.N = n;
    ls.METHOD = mf / 10;
    ls.ITER_TYPE = mf % 10;
    ls.MAXORD = MORD[ls.METHOD - 1];
    ls.HISTORY_ROWS = n;
    ls.MAX_CONV_FAILS = STEP_LIMITS.MAX_CONV_FAILS;
    ls.HL0_RATIO_LIMIT = STEP_LIMITS.HL0_RATIO_LIMIT;
    ls.MAX_CORR_ITERS = STEP_LIMITS.MAX_CORR_ITERS;
    ls.MATRIX_MAX_AGE = STEP_LIMITS.MATRIX_MAX_AGE;
    ls.STEP_START = 0;
    ls.TCUR = 0.0;
    history.assign(static_cast<std::size_t>(ls.MAXORD + 1) * n, 0.0);
    y.assign(y0, y0 + n);
    ewt.assign(n, 0.0);
    fsave.assign(n, 0.0);
    corr_sum.assign(n, 0.0);
    iter_matrix.assign(static_cast<std::size_t>(n) * n + 2, 0.0);
    imatrix.assign(20 + n, 0);
    iter_matrix[0] = std::sqrt(ls.UNIT_ROUNDOFF);
    double t = 0.0;
    model_f(neq, &t, y.data(), history.data() + n);
    ls.F_COUNT = 1;
    for (int i = 0; i < n; ++i) history[i] = y[i];
    ls.ORDER = 1;
    weights();
    ls.H = h0;
    for (int i = 0; i < n; ++i) history[n + i] = history[n + i] * h0;
  }

  // Puts the step at order q as loading the coefficients does (HL0_RATIO left alone).
  void set_order(int q) {
    Ls0001& ls = ls0001;
    ls.ORDER = q;
    ls.COEF_COUNT = q + 1;
    for (int i = 0; i <= q; ++i) ls.COEF[i] = ls.COEF_TABLE[q - 1][i];
    ls.L0 = ls.COEF[0];
    ls.CONV_CONST = 0.5 / static_cast<double>(q + 2);
    ls.ORDER_ROWS = q * n;
  }

  void weights() {
    ewset(n, 1, &rtol, &atol, history.data(), ewt.data());
    for (double& w : ewt) w = 1.0 / w;
  }

  int step() {
    if (ls0001.STEP_COUNT > 0) weights();
    stode(neq, y.data(), history.data(), n, history.data(), ewt.data(), fsave.data(),
          corr_sum.data(), iter_matrix.data(), imatrix.data(), model_f, decay_jac, prepj, solsy);
    return ls0001.STEP_RESULT;
  }
};

// ---- step size and order control on an exact problem ----

// With y' = 0 every step is exact: the error estimates are 0 and the ratios are at their largest,
// so H grows by RATIO_MAX: 1.0E4 at the first choice, then 10 at every choice (every 2 steps at
// order 1), and the matrix is formed again after every change (H·L0 drifts by more than 0.3).
TEST(Stode, ExactStepsGrowHByRatioMax) {
  for (int mf : {10, 22}) {
    g_model = Model::Zero;
    const double y0 = 3.0;
    Stepper s(mf, 1, &y0, 1.0e-3, 1.0e-6, 1.0e-9);
    const double expect_h[8] = {1.0e-3,
                                1.0e-3 * 1.0e4,
                                1.0e-3 * 1.0e4,
                                1.0e-3 * 1.0e4 * 10.0,
                                1.0e-3 * 1.0e4 * 10.0,
                                1.0e-3 * 1.0e4 * 10.0 * 10.0,
                                1.0e-3 * 1.0e4 * 10.0 * 10.0,
                                1.0e-3 * 1.0e4 * 10.0 * 10.0 * 10.0};
    double t = 0.0;
    for (int k = 1; k <= 8; ++k) {
      const double h = ls0001.H;
      ASSERT_EQ(s.step(), 0) << "mf " << mf << " step " << k;
      t = h + t;
      EXPECT_EQ(ls0001.HU, h);
      EXPECT_EQ(ls0001.TCUR, t);
      EXPECT_EQ(ls0001.H, expect_h[k - 1]) << "mf " << mf << " after step " << k;
      EXPECT_EQ(ls0001.H_OLD, ls0001.H);
      EXPECT_EQ(ls0001.RATIO_MAX, k < 2 ? 1.0e4 : 10.0);
      EXPECT_EQ(ls0001.ORDER, 1);
      EXPECT_EQ(ls0001.STEP_START, 1);
      EXPECT_EQ(s.history[0], 3.0);
      EXPECT_EQ(ls0001.CONV_RATE, 0.7);  // every corrector converged at its first iteration
    }
    EXPECT_EQ(ls0001.STEP_COUNT, 8);
    if (mf == 10) {
      EXPECT_EQ(ls0001.F_COUNT, 1 + 8);
      EXPECT_EQ(ls0001.JAC_COUNT, 0);
    } else {
      // Matrices at steps 1, 3, 5 and 7, one extra evaluation of F each (N = 1).
      EXPECT_EQ(ls0001.JAC_COUNT, 4);
      EXPECT_EQ(ls0001.F_COUNT, 1 + 8 + 4);
    }
  }
}

// Forty steps of y' = -y from y = 1, pinned to the bit: any change in the grouping of the
// prediction, corrector, error estimates or ratios moves these values.
TEST(Stode, DecayTrajectoryToTheBit) {
  struct Case {
    int mf;
    double tcur, h, y;
    int order, fevals, jacs;
  };
  const Case cases[] = {
      {10, 0x1.918b5d396649bp+1, 0x1.a62c8e7dc9bb3p-4, 0x1.639b16ff88f74p-5, 4, 55, 0},
      {22, 0x1.3896e5b188a3cp+1, 0x1.dedc2ced942d9p-4, 0x1.6442a93393f6fp-4, 5, 56, 6},
  };
  for (const Case& c : cases) {
    g_model = Model::Decay;
    g_lambda = 1.0;
    const double y0 = 1.0;
    Stepper s(c.mf, 1, &y0, 1.0e-3, 1.0e-6, 1.0e-9);
    for (int k = 0; k < 40; ++k) ASSERT_EQ(s.step(), 0);
    EXPECT_EQ(ls0001.TCUR, c.tcur) << "mf " << c.mf;
    EXPECT_EQ(ls0001.H, c.h) << "mf " << c.mf;
    EXPECT_EQ(s.history[0], c.y) << "mf " << c.mf;
    EXPECT_EQ(ls0001.ORDER, c.order) << "mf " << c.mf;
    EXPECT_EQ(ls0001.F_COUNT, c.fevals) << "mf " << c.mf;
    EXPECT_EQ(ls0001.JAC_COUNT, c.jacs) << "mf " << c.mf;
  }
}

// HMAX caps every growth: abs(H) comes out at HMAX up to rounding.
TEST(Stode, HmaxCapsTheGrowth) {
  g_model = Model::Zero;
  const double y0 = 1.0;
  Stepper s(10, 1, &y0, 1.0e-3, 1.0e-6, 1.0e-9);
  ls0001.HMAX_INV = 1.0 / 0.05;
  for (int k = 0; k < 6; ++k) ASSERT_EQ(s.step(), 0);
  EXPECT_NEAR(ls0001.H, 0.05, 1.0e-15);
}

// The first choice asks for RATIO_MAX (1.0E4); the HMAX bound divides that ratio by
// (abs(H)*HMAX_INV)*ratio when the product exceeds 1, and the new H is ratio*H, each product
// rounded in that grouping. The values of HMAX are ones where another grouping rounds differently,
// or where the bounded step is not HMAX itself (0.7, 0.9).
TEST(Stode, HmaxBoundsTheRescalingToTheBit) {
  for (double hmax : {0.43, 0.61, 6.7, 1.3, 0.37, 0.7, 0.9, 20.0}) {
    g_model = Model::Zero;
    const double y0 = 1.0, h0 = 1.0e-3;
    Stepper s(10, 1, &y0, h0, 1.0e-6, 1.0e-9);
    ls0001.HMAX_INV = 1.0 / hmax;
    ASSERT_EQ(s.step(), 0);
    ASSERT_EQ(s.step(), 0);
    const double ratio = 1.0e4;
    const double bounded = ratio / std::max(1.0, (h0 * ls0001.HMAX_INV) * ratio);
    EXPECT_EQ(ls0001.H, bounded * h0) << "hmax " << hmax;
  }
  EXPECT_EQ(ls0001.H, 10.0);  // HMAX 20 does not bind
}

// An error estimate of exactly 1 passes the error test; one just above fails it, and the step is
// taken again with a smaller H. The step of y' = 0 -> 1 from y = 0 with weight 2 (ATOL 0.5)
// converges at its second iteration with the correction H, so the estimate is 2H/TEST_TABLE(2, 1) =
// H.
TEST(Stode, ErrorEstimateOfExactlyOnePasses) {
  struct Case {
    double h;
    bool passes;
  };
  for (const Case& c : {Case{1.0, true}, Case{0x1.0000000000001p+0, false}}) {
    g_model = Model::Jump;
    const double y0 = 0.0;
    Stepper s(10, 1, &y0, c.h, 0.0, 0.5);
    ASSERT_EQ(s.step(), 0) << c.h;
    EXPECT_EQ(ls0001.HU == c.h, c.passes) << c.h;
    EXPECT_EQ(ls0001.RATIO_MAX, c.passes ? 1.0e4 : 2.0) << c.h;
    // The set-up, then two evaluations per attempt.
    EXPECT_EQ(ls0001.F_COUNT, c.passes ? 1 + 2 : 1 + 2 * 2) << c.h;
  }
}

// A convergence test of exactly 1 counts as converged. At the first iteration of the first step
// (CONV_RATE 0.7, so its weight min(1, 1.5·0.7) is 1) the step of y' = 0 -> 1 from y = 0 with
// weight 2 has the increment norm 2H, and the test is 2H/(CONV_CONST·TEST_TABLE(2, 1)) =
// 2H/(CONV_CONST·2): exactly 1 for H = CONV_CONST = 0.5/3. Just above, a second iteration (and
// evaluation) follows.
TEST(Stode, ConvergenceTestOfExactlyOneConverges) {
  const double conv_const = 0.5 / 3.0;
  struct Case {
    double h;
    int f_count;  // the set-up, then one evaluation per iteration
  };
  for (const Case& c : {Case{conv_const, 1 + 1}, Case{std::nextafter(conv_const, 1.0), 1 + 2}}) {
    g_model = Model::Jump;
    const double y0 = 0.0;
    Stepper s(10, 1, &y0, c.h, 0.0, 0.5);
    ASSERT_EQ(s.step(), 0) << c.h;
    EXPECT_EQ(ls0001.HU, c.h);
    EXPECT_EQ(ls0001.F_COUNT, c.f_count) << c.h;
  }
}

// STEP_START = -2: the new H is applied through the rescaling without the HMIN bound,
// but limited by RATIO_MAX.
TEST(Stode, ChangedHIsRescaledWithoutHminBound) {
  g_model = Model::Zero;
  const double y0 = 1.0;
  Stepper s(10, 1, &y0, 0.5, 1.0e-6, 1.0e-9);
  ASSERT_EQ(s.step(), 0);
  ls0001.HMIN = 1.0;  // above the new H: not applied by this rescaling
  ls0001.H = 0.125;
  ls0001.STEP_START = -2;
  ASSERT_EQ(s.step(), 0);
  EXPECT_EQ(ls0001.HU, 0.125);

  ls0001.HMIN = 0.0;
  ls0001.RATIO_MAX = 2.0;
  ls0001.H = ls0001.H_OLD * 1000.0;
  ls0001.STEP_START = -2;
  const double before = ls0001.H_OLD;
  ASSERT_EQ(s.step(), 0);
  EXPECT_EQ(ls0001.HU, 2.0 * before);
}

// ---- failures ----

// A failure at abs(H) = HMIN ends the step at once; the retraction restores the history bit for
// bit (dyadic values make the prediction and its undoing exact) and TCUR as at entry.
TEST(Stode, FailureAtHminRestoresTheHistory) {
  struct Case {
    Model model;
    int result;
    int conv_fail_flag;
    int f_calls;
  };
  // Constant y' = 1.0E6: the corrector converges at the second iteration, the error test fails.
  // y' = -1.0E8 y with functional iteration: the increments grow, divergence after two iterations.
  for (const Case& c : {Case{Model::Constant, -1, 0, 2}, Case{Model::Decay, -2, 2, 2}}) {
    g_model = Model::Zero;
    const double y0[2] = {1.0, -3.0};
    Stepper s(10, 2, y0, 0.5, 1.0e-6, 1.0e-6);
    ASSERT_EQ(s.step(), 0);

    Ls0001& ls = ls0001;
    s.set_order(3);
    std::memcpy(s.history.data(), kOrder3History, sizeof kOrder3History);
    ls.HMIN = ls.H / 1.000005;  // abs(H) <= HMIN*1.00001 counts as at HMIN
    const double t0 = ls.TCUR;
    const double h = ls.H;
    const int f0 = ls.F_COUNT;

    g_model = c.model;
    g_lambda = 1.0e8;
    EXPECT_EQ(s.step(), c.result);
    EXPECT_EQ(std::memcmp(s.history.data(), kOrder3History, sizeof kOrder3History), 0);
    EXPECT_EQ(ls.TCUR, t0);
    EXPECT_EQ(ls.H, h);
    EXPECT_EQ(ls.H_OLD, h);
    EXPECT_EQ(ls.RATIO_MAX, 2.0);
    EXPECT_EQ(ls.STEP_START, 1);
    EXPECT_EQ(ls.CONV_FAIL_FLAG, c.conv_fail_flag);
    EXPECT_EQ(ls.F_COUNT - f0, c.f_calls);
    EXPECT_EQ(ls.STEP_COUNT, 1);
    EXPECT_EQ(ls.ORDER, 3);
  }
}

// An error that no step size can pass: two reductions by the chosen ratio, then seven restarts
// at order 1 with a tenth of H each, and the tenth failure ends the step.
TEST(Stode, TenthErrorTestFailureEndsTheStep) {
  g_model = Model::Jump;
  const double y0 = 0.0;
  Stepper s(10, 1, &y0, 1.0, 0.0, 1.0e-100);
  EXPECT_EQ(s.step(), -1);
  // Two evaluations per attempt (the corrector converges at its second iteration), ten attempts,
  // and one evaluation per restart.
  EXPECT_EQ(ls0001.F_COUNT, 1 + 10 * 2 + 7);
  EXPECT_EQ(ls0001.TCUR, 0.0);
  EXPECT_EQ(ls0001.STEP_COUNT, 0);
  EXPECT_EQ(ls0001.ORDER, 1);
  EXPECT_EQ(ls0001.STEPS_TO_CHANGE, 5);
  EXPECT_EQ(ls0001.RATIO_MAX, 2.0);
  EXPECT_GT(std::fabs(ls0001.H), 0.0);
  EXPECT_LT(std::fabs(ls0001.H), 1.0e-80);
  EXPECT_EQ(s.history[0], 0.0);
}

// The restart at order 1 takes a tenth of H unless HMIN/abs(H) is larger. HMIN is raised to half of
// abs(H) just before the third attempt, so the third failure restarts at H/2 = HMIN and the fourth
// ends the step there.
TEST(Stode, RestartAtOrderOneKeepsTheHminBound) {
  g_model = Model::Jump;
  g_hmin_at_call = 1 + 2 * 2;  // the first evaluation of the third attempt
  const double y0 = 0.0;
  Stepper s(10, 1, &y0, 1.0, 0.0, 1.0e-100);
  EXPECT_EQ(s.step(), -1);
  g_hmin_at_call = -1;
  EXPECT_EQ(ls0001.F_COUNT, 1 + 4 * 2 + 1);
  EXPECT_GT(ls0001.HMIN, 0.0);
  EXPECT_EQ(ls0001.H, ls0001.HMIN);
  EXPECT_EQ(ls0001.STEPS_TO_CHANGE, 5);
}

// A call with changed inputs puts off a choice that was due at the next step by one step.
TEST(Stode, ChangedInputsPutOffAChoiceDueNow) {
  g_model = Model::Zero;
  const double y0 = 1.0;
  Stepper s(10, 1, &y0, 1.0e-3, 1.0e-6, 1.0e-9);
  ASSERT_EQ(s.step(), 0);
  ASSERT_EQ(ls0001.STEPS_TO_CHANGE, 1);
  ls0001.STEP_START = -1;
  ASSERT_EQ(s.step(), 0);
  EXPECT_EQ(ls0001.STEPS_TO_CHANGE, 1);
  EXPECT_EQ(ls0001.H, 1.0e-3);
  ASSERT_EQ(s.step(), 0);
  EXPECT_EQ(ls0001.H, 1.0e-3 * 1.0e4);
}

// A matrix from an earlier step that no longer fits: the chord iteration diverges, the step forms a
// new matrix and tries again at the same prediction (CONV_FAIL_FLAG 1), then converges.
TEST(Stode, StaleMatrixIsFormedAgainBeforeReducingH) {
  g_model = Model::Decay;
  g_lambda = 1.0;
  const double y0 = 1.0;
  Stepper s(22, 1, &y0, 0.01, 1.0e-2, 1.0e-6);
  ASSERT_EQ(s.step(), 0);
  EXPECT_EQ(ls0001.JAC_COUNT, 1);
  const int f0 = ls0001.F_COUNT;

  g_lambda = 1000.0;
  ls0001.HMIN = ls0001.H;  // the error test then fails at once, with nothing else changed
  EXPECT_EQ(s.step(), -1);
  EXPECT_EQ(ls0001.CONV_FAIL_FLAG, 1);
  EXPECT_EQ(ls0001.JAC_COUNT, 2);
  // Two evaluations for the diverging attempt, then F, the matrix column and one more iteration.
  EXPECT_EQ(ls0001.F_COUNT - f0, 5);
}

// A singular iteration matrix is a hard convergence failure at once: no second matrix at the same
// H, but a quarter of H and a new matrix there. y' = 2y with H*L0 = 0.5 makes P = 1 - H*L0*2 zero.
TEST(Stode, SingularMatrixQuartersHWithoutRetry) {
  g_model = Model::Decay;
  g_lambda = -2.0;
  const double y0 = 1.0;
  Stepper s(21, 1, &y0, 0.5, 1.0, 1.0);
  ASSERT_EQ(s.step(), 0);
  EXPECT_EQ(ls0001.CONV_FAIL_FLAG, 2);
  EXPECT_EQ(ls0001.HU, 0.125);
  EXPECT_EQ(ls0001.TCUR, 0.125);
  EXPECT_EQ(ls0001.JAC_COUNT, 2);
  EXPECT_EQ(ls0001.F_COUNT, 3);  // the first call, then one evaluation per attempt
  EXPECT_EQ(ls0001.RATIO_MAX, 2.0);
  EXPECT_EQ(ls0001.STEPS_TO_CHANGE, 1);
  EXPECT_NEAR(s.history[0], 4.0 / 3.0, 1e-15);  // backward Euler: 1/(1 - 2*0.125)
}

// With H held by HMAX and y' = 0, H*L0 never drifts: the matrix is formed again only when
// MATRIX_MAX_AGE (20) steps have been taken since the last one, at steps 1, 21 and 41.
TEST(Stode, MatrixIsFormedAgainAfterTwentySteps) {
  g_model = Model::Zero;
  const double y0 = 1.0;
  Stepper s(22, 1, &y0, 0.5, 1.0e-6, 1.0e-9);
  ls0001.HMAX_INV = 2.0;
  std::vector<int> formed_at;
  for (int k = 1; k <= 45; ++k) {
    const int jacs = ls0001.JAC_COUNT;
    ASSERT_EQ(s.step(), 0);
    if (ls0001.JAC_COUNT != jacs) formed_at.push_back(k);
    ASSERT_EQ(ls0001.H, 0.5);
  }
  EXPECT_EQ(formed_at, (std::vector<int>{1, 21, 41}));
}

// y' = 1.0E6 fails every error test. At order 3 the lower order wins with a ratio above 1, which a
// failure caps at 1 (H stays); the second failure lowers again and caps the ratio at 0.2, which
// brings abs(H) to HMIN; the third failure then ends the step.
TEST(Stode, FailedErrorTestsLowerTheOrderWithCappedRatios) {
  g_model = Model::Zero;
  const double y0[2] = {1.0, -3.0};
  Stepper s(10, 2, y0, 0.5, 1.0, 1.0);
  ASSERT_EQ(s.step(), 0);
  Ls0001& ls = ls0001;
  ASSERT_EQ(ls.H, 0.5);
  s.set_order(3);
  std::memcpy(s.history.data(), kOrder3History, sizeof kOrder3History);
  ls.HMIN = 0.1;
  const int f0 = ls.F_COUNT;

  g_model = Model::Constant;
  EXPECT_EQ(s.step(), -1);
  EXPECT_EQ(ls.H, 0.1);
  EXPECT_EQ(ls.ORDER, 1);
  EXPECT_EQ(ls.COEF_COUNT, 2);
  EXPECT_EQ(ls.L0, 1.0);
  EXPECT_EQ(ls.F_COUNT - f0, 3 * 2);
  EXPECT_EQ(ls.STEPS_TO_CHANGE, 2);
  EXPECT_EQ(ls.RATIO_MAX, 2.0);
  // Column 2 took the last ratio 0.2; the first rescaling by 1 changed nothing.
  const double want[10] = {1.0, -3.0, 0.5 * 0.2, 0.75 * 0.2, 0.25, -0.375, 0.125, 0.0625, 7.0, 9.0};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(s.history[k], want[k]) << k;
}

// An accepted step at order 2 chooses the order: y' = 0 with a unit weight makes the correction
// minus the predicted column 2, and column 3 sets the order-1 estimate. When it vanishes the order
// is lowered and H grows by RATIO_MAX; when the ratio for order 1 ties the ratio for order 2 (and
// beats the raise) the order is kept. CORR_SUM is scaled for the order of the step just taken.
TEST(Stode, AcceptedStepChoosesTheOrder) {
  struct Case {
    const char* what;
    double c2, c3;  // HISTORY(1, 2) and HISTORY(1, 3) before the step
    int order;
    double h;
  };
  const double c3_cancel = -((1.0 / 3.0) * 0.25);  // cancels the correction's share of column 3
  const Case cases[] = {
      {"lower", -0.25 - 2.0 * c3_cancel, c3_cancel, 1, 1.0e-3 * 1.0e4},
      {"tie keeps", 0.002, -0x1.dee5bd7f84fbfp-11, 2, 0x1.9468d87712e0ap-6},
  };
  for (const Case& c : cases) {
    g_model = Model::Zero;
    const double y0 = 1.0;
    Stepper s(20, 1, &y0, 1.0e-3, 0.0, 1.0);
    ASSERT_EQ(s.step(), 0);
    ASSERT_EQ(ls0001.STEPS_TO_CHANGE, 1);
    Ls0001& ls = ls0001;
    s.set_order(2);
    ASSERT_EQ(ls.COEF[2], 1.0 / 3.0);
    s.history[1] = c.c2;
    s.history[2] = c.c3;
    const double p2 = (c.c2 + c.c3) + c.c3;  // column 2 as predicted
    ASSERT_EQ(s.step(), 0) << c.what;
    EXPECT_EQ(ls.ORDER_LAST, 2) << c.what;
    EXPECT_EQ(ls.ORDER, c.order) << c.what;
    EXPECT_EQ(ls.H, c.h) << c.what;
    EXPECT_EQ(ls.RATIO_MAX, 10.0) << c.what;
    EXPECT_EQ(ls.STEPS_TO_CHANGE, c.order + 1) << c.what;
    EXPECT_EQ(s.corr_sum[0], -p2 * (1.0 / ls.TEST_TABLE[1][1])) << c.what;  // 1/TEST_TABLE(2, 2)
  }
}

// Changed inputs that lower MAXORD below ORDER: the order drops to MAXORD, and the ratio is
// 1/(1.3*e**(1/COEF_COUNT) + 1.3E-6), e being the norm of the dropped column over
// TEST_TABLE(1, COEF_COUNT), capped at 1. A new H asked for with the change caps it further and
// is applied without the HMIN bound; an unchanged H takes the HMIN bound.
TEST(Stode, ChangedInputsLowerTheOrderToMaxord) {
  struct Case {
    double dropped;   // the dropped column, FSAVE
    double h_factor;  // H asked for, relative to H_OLD
    double hmin_factor;
  };
  const Case cases[] = {
      {1.0e-30, 0.5, 0.75},  // ratio 1, then the new H's 0.5; HMIN above the result is not applied
      {40.0, 0.5, 0.75},     // a ratio below 0.5 wins; still no HMIN bound
      {40.0, 1.0, 0.0},      // H unchanged: the ratio alone
      {40.0, 1.0, 0.45},     // H unchanged: HMIN/abs(H) bounds the ratio from below
  };
  for (const Case& c : cases) {
    g_model = Model::Zero;
    const double y0 = 1.0;
    Stepper s(10, 1, &y0, 0.5, 1.0, 1.0);  // weight 1/2 at y = 1
    ASSERT_EQ(s.step(), 0);
    Ls0001& ls = ls0001;
    s.set_order(3);
    for (int j = 1; j < 13; ++j) s.history[j] = 0.0;  // an exact state: the step is accepted
    const double h_old = ls.H;
    s.fsave[0] = c.dropped;
    ls.MAXORD = 2;
    ls.H = c.h_factor * h_old;
    ls.HMIN = c.hmin_factor * h_old;
    ls.STEP_START = -1;
    ASSERT_EQ(s.step(), 0);
    EXPECT_EQ(ls.ORDER_LAST, 2);
    EXPECT_EQ(ls.HISTORY_COLS, 3);
    EXPECT_EQ(ls.L0, ls.COEF_TABLE[1][0]);

    const double e = std::fabs(c.dropped * 0.5) / ls.TEST_TABLE[2][0];  // TEST_TABLE(1, 3)
    double ratio = std::min(1.0 / (1.3 * textrec::powdd(e, 1.0 / 3.0) + 1.3e-6), 1.0);
    if (c.h_factor != 1.0) {
      ratio = std::min(ratio, c.h_factor);
    } else {
      ratio = std::max(ratio, ls.HMIN / h_old);
    }
    EXPECT_EQ(ls.HU, ratio * h_old) << c.dropped << " " << c.h_factor << " " << c.hmin_factor;
  }
}

// ---- counts through the driver ----

TEST(Stode, DecayThroughTheDriver) {
  struct Case {
    int mf;
    int steps, fevals, jacs, order_last, order;
  };
  const Case cases[] = {
      {10, 103, 123, 0, 4, 4}, {12, 68, 105, 9, 6, 6},  {21, 103, 118, 9, 5, 5},
      {22, 103, 136, 9, 5, 5}, {23, 102, 126, 9, 5, 5}, {24, 103, 118, 9, 5, 5},
      {25, 103, 127, 9, 5, 5},
  };
  for (const Case& c : cases) {
    g_model = Model::Decay;
    g_lambda = 1.0;
    int neq[1] = {2};
    double y[2] = {1.0, 2.0};
    double t = 0.0, tout = 0.0;
    int itol = 1, itask = 1, istate = 1, iopt = 0, lrw = 100, liw = 30, mf = c.mf;
    double rtol = 1.0e-6, atol = 1.0e-9;
    double rwork[100] = {};
    int iwork[30] = {};
    double worst = 0.0;  // largest absolute error
    for (int k = 1; k <= 10; ++k) {
      tout = k;
      lsode(model_f, neq, y, &t, &tout, &itol, &rtol, &atol, &itask, &istate, &iopt, rwork, &lrw,
            iwork, &liw, decay_jac, &mf);
      ASSERT_EQ(istate, 2) << "mf " << c.mf;
      worst = std::max(worst, std::fabs(y[0] - std::exp(-tout)));
    }
    EXPECT_LT(worst, 1.0e-5) << "mf " << c.mf;
    EXPECT_EQ(iwork[10], c.steps) << "mf " << c.mf;
    EXPECT_EQ(iwork[11], c.fevals) << "mf " << c.mf;
    EXPECT_EQ(iwork[12], c.jacs) << "mf " << c.mf;
    EXPECT_EQ(iwork[13], c.order_last) << "mf " << c.mf;
    EXPECT_EQ(iwork[14], c.order) << "mf " << c.mf;
  }
}

// Changed inputs between calls: a lower MAXORD takes the order down to it at the next step
// (from the history column the driver saved), a new method reloads the coefficient tables.
TEST(Stode, ChangedInputsThroughTheDriver) {
  struct Case {
    int mf_after;
    int maxord_after;
    int steps, fevals, jacs, order;  // pinned at t = 10
  };
  for (const Case& c :
       {Case{10, 2, 256, 275, 0, 2}, Case{22, 0, 95, 125, 3, 5}, Case{22, 3, 167, 204, 6, 3}}) {
    g_model = Model::Decay;
    g_lambda = 1.0;
    int neq[1] = {2};
    double y[2] = {1.0, 2.0};
    double t = 0.0, tout = 5.0;
    int itol = 1, itask = 1, istate = 1, iopt = 0, lrw = 100, liw = 30, mf = 10;
    double rtol = 1.0e-6, atol = 1.0e-9;
    double rwork[100] = {};
    int iwork[30] = {};
    lsode(model_f, neq, y, &t, &tout, &itol, &rtol, &atol, &itask, &istate, &iopt, rwork, &lrw,
          iwork, &liw, decay_jac, &mf);
    ASSERT_EQ(istate, 2);
    ASSERT_GT(ls0001.ORDER, 3);
    istate = 3;
    iopt = 1;
    mf = c.mf_after;
    iwork[4] = c.maxord_after;
    tout = 10.0;
    lsode(model_f, neq, y, &t, &tout, &itol, &rtol, &atol, &itask, &istate, &iopt, rwork, &lrw,
          iwork, &liw, decay_jac, &mf);
    ASSERT_EQ(istate, 2) << "mf " << c.mf_after << " maxord " << c.maxord_after;
    const int maxord = c.maxord_after != 0 ? c.maxord_after : 5;
    EXPECT_LE(ls0001.ORDER, maxord);
    EXPECT_LE(ls0001.ORDER_LAST, maxord);
    EXPECT_EQ(ls0001.METHOD_OLD, mf / 10);
    EXPECT_EQ(ls0001.HISTORY_COLS, maxord + 1);
    EXPECT_NEAR(y[0], std::exp(-10.0), 1.0e-6)
        << "mf " << c.mf_after << " maxord " << c.maxord_after;
    EXPECT_EQ(iwork[10], c.steps);
    EXPECT_EQ(iwork[11], c.fevals);
    EXPECT_EQ(iwork[12], c.jacs);
    EXPECT_EQ(iwork[14], c.order);
  }
}

}  // namespace
