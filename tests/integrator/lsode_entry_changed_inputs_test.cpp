// The changed-input re-entry of a call with ISTATE 3: changed tolerances, fewer equations, another
// method flag or a lower MAXORD, taken over between steps of a running problem.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "integrator/ls0001.h"
#include "tests/harness/run_process.h"
#include "tests/integrator/lsode_child_call.h"
#include "tests/integrator/lsode_fixtures.h"
#include "textrec/channels.h"

namespace {

using namespace lsfix;

TEST(LsodeEntryChangedInputs, TighterToleranceMidProblem) {
  Problem p = decay(22);
  p.tout = 1.0;
  p.call();
  ASSERT_EQ(p.istate, 2);
  p.istate = 3;
  p.rtol = {1.0e-10};
  p.atol = {1.0e-14};
  p.tout = 5.0;
  p.call();
  ASSERT_EQ(p.istate, 2);
  EXPECT_NEAR(p.y[0] / std::exp(-5.0), 1.0, 1.0e-5);
  // The counters run on: no new problem was set up.
  EXPECT_GT(p.steps(), 20);
}

TEST(LsodeEntryChangedInputs, FewerEquationsKeepTheHistoryLayout) {
  Problem p = decay(22);
  p.f = three_f;
  p.neq = 3;
  p.y = {1.0, 1.0, 1.0};
  p.tout = 0.01;
  p.call();
  ASSERT_EQ(p.istate, 2);
  // The history columns beyond those in use are cleared (seen on a call that takes no step); at
  // this early time the order is low enough to leave some.
  const int used = ls0001.COEF_COUNT;
  ASSERT_LT(used, 6);
  for (int k = used * 3; k < 6 * 3; ++k) p.history()[k] = 7.0;
  p.istate = 3;
  p.neq = 2;
  p.tout = p.tcur();
  p.call();
  ASSERT_EQ(p.istate, 2);
  EXPECT_EQ(ls0001.HISTORY_ROWS, 3);
  EXPECT_EQ(ls0001.N, 2);
  for (int k = used * 3; k < 6 * 3; ++k) EXPECT_EQ(p.history()[k], 0.0) << k;
  p.tout = 2.0;
  p.call();
  ASSERT_EQ(p.istate, 2);
  EXPECT_NEAR(p.y[0] / std::exp(-2.0), 1.0, 1.0e-4);
  EXPECT_NEAR(p.y[1] / std::exp(-4.0), 1.0, 1.0e-4);
}

TEST(LsodeEntryChangedInputs, LowerMaxordTakesEffect) {
  Problem p = chem(22);
  p.tout = 40.0;
  p.call();
  ASSERT_EQ(p.istate, 2);
  ASSERT_GT(p.iwork[LSODE_IWORK_ORDER], 2);
  p.istate = 3;
  p.iopt = 1;
  p.iwork[LSODE_IWORK_MAXORD] = 2;
  p.tout = 400.0;
  p.call();
  ASSERT_EQ(p.istate, 2);
  EXPECT_LE(p.iwork[LSODE_IWORK_ORDER], 2);
  EXPECT_NEAR(p.y[0], 0.4505, 1.0e-3);
}

// A change of inputs answered by interpolation alone is still pending when the next call
// shortens H for TCRIT: that call must run exactly as if the change and the TCRIT limit had
// come in one call.
TEST(LsodeEntryChangedInputs, PendingChangeSurvivesTheTcritLimit) {
  struct Case {
    int mf_before, mf_after, maxord_after, itask;
  };
  const Case cases[] = {
      {13, 21, 0, 4}, {13, 21, 0, 5}, {10, 22, 0, 4}, {13, 21, 2, 4}, {22, 22, 2, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mf " << c.mf_before << " to " << c.mf_after << " maxord "
                                      << c.maxord_after << " itask " << c.itask);
    // The results of the call with the TCRIT limit and of one more call; the runs share ls0001,
    // so each runs to its end before the next starts.
    auto run = [&c](bool detour) {
      Problem p = chem(c.mf_before);
      p.tout = 0.001;
      p.call();
      EXPECT_EQ(p.istate, 2);
      EXPECT_GT(p.iwork[LSODE_IWORK_ORDER],
                c.maxord_after > 0 ? c.maxord_after : 1);            // the order to cut
      const double tcrit = p.tcur() + 0.5 * p.rwork[LSODE_RWORK_H];  // inside the next step
      p.istate = 3;
      p.mf = c.mf_after;
      p.iopt = c.maxord_after > 0 ? 1 : 0;
      p.iwork[LSODE_IWORK_MAXORD] = c.maxord_after;
      if (detour) {
        const int steps = p.steps();
        p.tout = (p.tout + p.tcur()) / 2.0;
        p.call();  // answered inside the last step: no step, the change stays pending
        EXPECT_EQ(p.istate, 2);
        EXPECT_EQ(p.steps(), steps);
        p.istate = 2;
      }
      p.itask = c.itask;
      p.rwork[LSODE_RWORK_TCRIT] = tcrit;
      p.tout = tcrit;
      std::vector<Problem> out;
      p.call();
      out.push_back(p);
      p.itask = 1;
      p.tout = 4.0;
      p.call();
      out.push_back(p);
      return out;
    };
    const std::vector<Problem> direct = run(false), detour = run(true);
    for (std::size_t k = 0; k < direct.size(); ++k) {
      const Problem &a = direct[k], &b = detour[k];
      ASSERT_EQ(b.istate, 2) << "call " << k;
      ASSERT_EQ(a.istate, 2) << "call " << k;
      EXPECT_TRUE(same_bits(b.t, a.t)) << "call " << k;
      for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(same_bits(b.y[i], a.y[i])) << "call " << k << ": " << b.y[i];
      for (int i = LSODE_RWORK_HU; i <= LSODE_RWORK_TCUR; ++i) {
        EXPECT_TRUE(same_bits(b.rwork[i], a.rwork[i])) << "call " << k << " RWORK " << i + 1;
      }
      for (int i = LSODE_IWORK_STEP_COUNT; i <= LSODE_IWORK_ORDER; ++i) {
        EXPECT_EQ(b.iwork[i], a.iwork[i]) << "call " << k << " IWORK " << i + 1;
      }
    }
  }
}

// A lower MAXORD shortens the history, and the new layout puts FSAVE and the iteration matrix
// inside the old history's columns. A call that makes the change and is answered by interpolation
// reads the history at the old order first: its Y is that of the same call without the change,
// bit for bit, and near the exact solution. What it leaves behind is what the change leaves when
// no interpolation reads the history (ITASK 3 inside the last step), so the calls that follow step
// alike.
TEST(LsodeEntryChangedInputs, LowerMaxordIsLaidOutAfterTheInterpolation) {
  // The order climbs to 7 with MF 10.
  struct Case {
    int mf, maxord, itask;
  };
  const Case cases[] = {{10, 2, 1}, {10, 1, 4}, {12, 2, 1}, {13, 1, 1},
                        {21, 2, 4}, {22, 1, 1}, {22, 2, 4}, {23, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "mf " << c.mf << " maxord " << c.maxord << " itask " << c.itask);
    // Up to TOUT 3, then one call with ISTATE `istate`, MAXORD `maxord` (0: unchanged), task
    // `itask` and TOUT a quarter or a half step behind TCUR; ls0001 as that call left it.
    struct After {
      Problem p;
      Ls0001 ls;
    };
    auto run = [&](int istate, int maxord, int itask, double behind) {
      Problem p = oscillator(c.mf);
      p.call();
      EXPECT_EQ(p.istate, 2);
      EXPECT_GT(p.iwork[LSODE_IWORK_ORDER], c.maxord);
      p.istate = istate;
      p.iopt = maxord > 0 ? 1 : 0;
      p.iwork[LSODE_IWORK_MAXORD] = maxord;
      p.itask = itask;
      p.rwork[LSODE_RWORK_TCRIT] = p.tcur();
      p.tout = p.tcur() - behind * p.rwork[LSODE_RWORK_HU];
      p.call();
      EXPECT_EQ(p.istate, 2);
      return After{p, ls0001};
    };
    const After unchanged = run(2, 0, c.itask, 0.5);
    const After changed = run(3, c.maxord, c.itask, 0.5);
    const After plain = run(3, c.maxord, 3, 0.25);
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(same_bits(changed.p.y[i], unchanged.p.y[i])) << "Y(" << i + 1 << ")";
    }
    const double t = changed.p.t;
    EXPECT_NEAR(changed.p.y[0], std::cos(t), 1.0e-9);
    EXPECT_NEAR(changed.p.y[1], -std::sin(t), 1.0e-9);
    EXPECT_EQ(changed.p.rwork, plain.p.rwork);
    EXPECT_EQ(changed.p.iwork, plain.p.iwork);
    EXPECT_EQ(std::memcmp(&changed.ls, &plain.ls, sizeof(Ls0001)), 0);
    // The next steps go on from the same state.
    Problem a = changed.p, b = plain.p;
    for (Problem* p : {&a, &b}) {
      ls0001 = p == &a ? changed.ls : plain.ls;
      p->istate = 2;
      p->itask = 2;
      for (int k = 0; k < 3; ++k) {
        p->call();
        EXPECT_EQ(p->istate, 2);
      }
    }
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.rwork, b.rwork);
    EXPECT_LE(a.iwork[LSODE_IWORK_ORDER], c.maxord);
  }
}

// The step that takes a lowered MAXORD may be too small to change T; it takes the change all the
// same. The oscillator does not depend on T: from T = 1e20, where no step changes T, it steps
// exactly as from T = 0, bit for bit, and follows (cos s, -sin s), s the sum of the steps.
TEST(LsodeEntryChangedInputs, LowerMaxordTakenByAStepThatCannotChangeT) {
  struct Run {
    std::vector<double> hu, y;  // of every step after the change
    double s = 0.0;             // the sum of the steps
  };
  auto run = [](int mf, double t0) {
    Run r;
    Problem p = oscillator(mf);
    p.t = t0;
    p.tout = 2.0e20;
    p.itask = 2;
    for (int k = 0; k < 200 && p.iwork[LSODE_IWORK_ORDER] < 5; ++k) {
      p.call();
      EXPECT_EQ(p.istate, 2);
      r.s = r.s + p.rwork[LSODE_RWORK_HU];
    }
    EXPECT_EQ(p.iwork[LSODE_IWORK_ORDER], 5);
    p.istate = 3;
    p.iopt = 1;
    p.iwork[LSODE_IWORK_MAXORD] = 2;
    for (int k = 0; k < 6; ++k) {
      p.call();
      EXPECT_EQ(p.istate, 2);
      p.istate = 2;
      r.s = r.s + p.rwork[LSODE_RWORK_HU];
      r.hu.push_back(p.rwork[LSODE_RWORK_HU]);
      r.y.insert(r.y.end(), {p.y[0], p.y[1]});
    }
    EXPECT_LE(p.iwork[LSODE_IWORK_ORDER], 2);
    EXPECT_EQ(p.t, t0 == 0.0 ? p.tcur() : t0);
    return r;
  };
  eh0001.MSG_FLAG = 0;  // the steps at T = 1e20 write warnings
  for (const int mf : {10, 22, 23}) {
    SCOPED_TRACE(::testing::Message() << "mf " << mf);
    const Run at_0 = run(mf, 0.0), at_1e20 = run(mf, 1.0e20);
    ASSERT_EQ(at_1e20.hu.size(), at_0.hu.size());
    for (std::size_t k = 0; k < at_0.hu.size(); ++k) {
      EXPECT_TRUE(same_bits(at_1e20.hu[k], at_0.hu[k]))
          << "step " << k << std::hexfloat << ": HU " << at_1e20.hu[k] << " vs " << at_0.hu[k];
    }
    for (std::size_t k = 0; k < at_0.y.size(); ++k) {
      EXPECT_TRUE(same_bits(at_1e20.y[k], at_0.y[k])) << "Y " << k;
    }
    EXPECT_NEAR(at_1e20.y[at_1e20.y.size() - 2], std::cos(at_1e20.s), 1.0e-9);
    EXPECT_NEAR(at_1e20.y.back(), -std::sin(at_1e20.s), 1.0e-9);
  }
  eh0001.MSG_FLAG = 1;
}

TEST(LsodeEntryChangedInputs, RefusedChangeKeepsThePreviousSettings) {
  const harness::ProcResult r = harness::run_child([] {
    ls0001 = Ls0001{};
    Problem p = decay(22);
    p.call();
    p.istate = 3;
    p.mf = 26;
    p.call();
    std::printf("#%d", p.istate);
    p.istate = 2;
    p.tout = 2.0;
    p.call();
    textrec::flush_all();
    std::printf(" %d %d %d %.4f\n", p.istate, ls0001.METHOD, ls0001.ITER_TYPE,
                p.y[0] / std::exp(-2.0));
  });
  EXPECT_EQ(r.out,
            text_line("LSODE--  MF (=I1) ILLEGAL", 30) + int_line(26) + "#-3 2 2 2 1.0000\n");
}

// A change refused after its inputs passed, by a TCRIT behind TCUR, is in force all the same: the
// next call goes on with the new method flag (functional iteration, no more Jacobians).
TEST(LsodeEntryChangedInputs, ChangeRefusedForTcritStaysInForce) {
  Problem p = decay(22);
  p.call();
  ASSERT_EQ(p.istate, 2);
  const int jevals = p.jevals();
  ASSERT_GT(jevals, 0);
  p.istate = 3;
  p.mf = 10;
  p.itask = 4;
  p.rwork[LSODE_RWORK_TCRIT] = p.tcur() - 0.5;
  p.tout = 2.0;
  eh0001.MSG_FLAG = 0;
  p.call();
  eh0001.MSG_FLAG = 1;
  EXPECT_EQ(p.istate, -3);
  EXPECT_EQ(ls0001.METHOD, LSODE_METHOD_ADAMS);
  EXPECT_EQ(ls0001.ITER_TYPE, LSODE_ITER_FUNCTIONAL);
  p.istate = 2;
  p.itask = 1;
  p.call();
  ASSERT_EQ(p.istate, 2);
  EXPECT_EQ(p.jevals(), jevals);
  EXPECT_NEAR(p.y[0] / std::exp(-2.0), 1.0, 1.0e-5);
}

// A lower MAXORD lays out shorter work arrays at once, but the order falls only in the step that
// takes the change: until then every answer interpolates the whole history at the old order, and
// the areas laid over its top columns (FSAVE, the iteration matrix, the weights) must wait. Calls
// before that step (answers inside the last step, a refused or failed call, the interpolation
// routine itself, MAXORD raised back) answer as the same calls without the change; the step then
// goes on exactly as after the change alone.
TEST(LsodeEntryChangedInputs, LowerMaxordKeepsTheHistoryUntilTheStep) {
  enum Sequence { Continued, RefusedTcrit, TooMuchAccuracy, ZeroWeight, Interpolated, RaisedBack };
  const char* const names[] = {"continued inside the last step", "refused: TCRIT behind TCUR",
                               "failed: too much accuracy",      "failed: a weight of 0",
                               "the interpolation routine",      "MAXORD raised back"};
  const std::vector<int> expected_istates[] = {{2, 2},  {-3, 2},   {-2, 2},
                                               {-6, 2}, {2, 0, 0}, {2, 2}};
  struct Answer {
    double t;
    int k;  // the derivative
    double y[2];
  };
  struct Run {
    std::vector<int> istates;  // of every call before the steps (intdy's flag for intdy)
    std::vector<Answer> answers;
    std::vector<double> after;  // T and Y after each of three single steps
    int order = 0;
    double iter_matrix_1 = 0.0;  // ITER_MATRIX(1) after the steps (with a matrix)
  };
  // Up to T = 3, then the calls of `seq` with MAXORD `maxord` (0: the same calls with the method's
  // own), or with `alone` the change made by a call that answers with the current state; then
  // three single steps.
  auto run = [](int mf, int maxord, Sequence seq, bool alone) {
    Run r;
    Problem p = oscillator(mf);
    p.call();
    EXPECT_EQ(p.istate, 2);
    EXPECT_GT(p.iwork[LSODE_IWORK_ORDER], 2);
    const double tcur = p.tcur(), hu = p.rwork[LSODE_RWORK_HU];
    const double inside = tcur - 0.5 * hu, inside2 = tcur - 0.25 * hu;
    const std::vector<double> rtol = p.rtol, atol = p.atol;
    auto change = [&](int to) {
      p.istate = 3;
      p.iopt = to > 0 ? 1 : 0;
      p.iwork[LSODE_IWORK_MAXORD] = to;
    };
    auto call = [&](int itask, double tout) {
      p.itask = itask;
      p.tout = tout;
      p.call();
      r.istates.push_back(p.istate);
      if (p.istate == 2) r.answers.push_back({p.t, 0, {p.y[0], p.y[1]}});
    };
    change(maxord);
    if (alone) {
      call(3, inside);
      r.answers.clear();
    } else {
      switch (seq) {
        case Continued:
          call(1, inside);
          p.istate = 2;
          call(1, inside2);
          break;
        case RefusedTcrit:
          p.rwork[LSODE_RWORK_TCRIT] = inside;
          call(4, inside);
          p.istate = 2;
          call(1, inside2);
          break;
        case TooMuchAccuracy:
        case ZeroWeight:
          p.rtol = p.atol = {seq == TooMuchAccuracy ? 1.0e-40 : 0.0};
          call(1, tcur + hu);
          p.rtol = rtol;
          p.atol = atol;
          change(maxord);
          call(1, inside2);
          break;
        case Interpolated:
          call(1, inside);
          for (int k = 0; k <= 1; ++k) {
            Answer a{inside2, k, {0.0, 0.0}};
            int flag = -9;
            intdy(inside2, k, p.history(), 2, a.y, flag);
            r.istates.push_back(flag);
            r.answers.push_back(a);
          }
          break;
        case RaisedBack:
          call(1, inside);
          change(0);
          call(1, inside2);
          break;
      }
    }
    p.istate = 2;
    p.itask = 2;
    for (int k = 0; k < 3; ++k) {
      p.call();
      EXPECT_EQ(p.istate, 2);
      r.after.insert(r.after.end(), {p.t, p.y[0], p.y[1]});
    }
    r.order = p.iwork[LSODE_IWORK_ORDER];
    if (ls0001.ITER_TYPE != LSODE_ITER_FUNCTIONAL) {
      r.iter_matrix_1 = p.rwork[ls0001.ITER_MATRIX_AT - 1];
    }
    return r;
  };

  eh0001.MSG_FLAG = 0;  // the refusals and failures write messages
  for (const int mf : {10, 12, 13, 21, 22, 23, 24, 25}) {
    for (const int maxord : {1, 2}) {
      for (const Sequence seq :
           {Continued, RefusedTcrit, TooMuchAccuracy, ZeroWeight, Interpolated, RaisedBack}) {
        SCOPED_TRACE(::testing::Message()
                     << "mf " << mf << " maxord " << maxord << ": " << names[seq]);
        const Run without = run(mf, 0, seq, false);
        const Run with = run(mf, maxord, seq, false);
        const Run reference = seq == RaisedBack ? without : run(mf, maxord, seq, true);
        EXPECT_EQ(with.istates, expected_istates[seq]);
        EXPECT_EQ(without.istates, expected_istates[seq]);
        ASSERT_EQ(with.answers.size(), without.answers.size());
        for (std::size_t a = 0; a < with.answers.size(); ++a) {
          const Answer &w = with.answers[a], &o = without.answers[a];
          // y and y' of (cos t, -sin t)
          const double exact[2] = {w.k == 0 ? std::cos(w.t) : -std::sin(w.t),
                                   w.k == 0 ? -std::sin(w.t) : -std::cos(w.t)};
          for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(same_bits(w.y[i], o.y[i])) << "answer " << a << " Y(" << i + 1 << ")";
            EXPECT_NEAR(w.y[i], exact[i], 1.0e-9) << "answer " << a << " Y(" << i + 1 << ")";
          }
        }
        ASSERT_EQ(with.after.size(), reference.after.size());
        for (std::size_t k = 0; k < with.after.size(); ++k) {
          EXPECT_TRUE(same_bits(with.after[k], reference.after[k])) << "after the steps, " << k;
        }
        for (std::size_t k = 0; k < with.after.size(); k += 3) {
          const double t = with.after[k];
          EXPECT_NEAR(with.after[k + 1], std::cos(t), 1.0e-9);
          EXPECT_NEAR(with.after[k + 2], -std::sin(t), 1.0e-9);
        }
        if (seq != RaisedBack) {
          EXPECT_LE(with.order, maxord);
        }
        if (mf % 10 != LSODE_ITER_FUNCTIONAL) {
          EXPECT_EQ(with.iter_matrix_1, std::sqrt(UNIT_ROUNDOFF));
        }
      }
    }
  }
  eh0001.MSG_FLAG = 1;
}

// y1' = y3, y2' = 0, y3' = -y1 from (1, 0, 0): (cos t, 0, -sin t), with a component that stays 0.
void osc3_f(int*, double*, double* y, double* yd) {
  yd[0] = y[2];
  yd[1] = 0.0;
  yd[2] = -y[0];
}

// An ISTATE 3 call to TOUT 4 with new tolerances, lowering MAXORD to maxord (0: left at its
// default, the same call without the change).
void change_tolerances_and_maxord(Problem& p, int itol, const std::vector<double>& rtol,
                                  const std::vector<double>& atol, int maxord) {
  p.istate = 3;
  p.itol = itol;
  p.rtol = rtol;
  p.atol = atol;
  p.iopt = maxord > 0 ? 1 : 0;
  p.iwork[LSODE_IWORK_MAXORD] = maxord;
  p.tout = 4.0;
}

// On the pass that lowers MAXORD the weights wait for the step, but they are checked as ever: for
// every ITOL, each component with its own tolerances or the scalar ones (the elements beyond the
// first of a scalar tolerance are never read), the first weight that is not positive is reported
// with its component, and the call fails as the same call without the change.
TEST(LsodeEntryChangedInputs, WaitingWeightsCheckedAsStoredOnes) {
  struct Case {
    int itol;
    std::vector<double> rtol, atol;
    int bad;  // the component whose weight is 0
  };
  const Case cases[] = {
      {1, {1.0e-6, 9.0, 9.0}, {0.0, 9.0, 9.0}, 2},           // Y(2) = 0
      {2, {1.0e-6, 9.0, 9.0}, {1.0e-9, 0.0, 1.0e-9}, 2},     // Y(2) = 0 and ATOL(2) = 0
      {3, {1.0e-6, 9.0, 1.0e-6}, {0.0, 9.0, 9.0}, 2},        // Y(2) = 0
      {4, {1.0e-6, 0.0, 0.0}, {1.0e-9, 0.0, 0.0}, 2},        // the first of two
      {4, {0.0, 1.0e-6, 1.0e-6}, {0.0, 1.0e-9, 1.0e-9}, 1},  // the first alone
      {4, {1.0e-6, 1.0e-6, 0.0}, {1.0e-9, 1.0e-9, 0.0}, 3},  // the last alone
  };
  auto up_to_3 = [](Problem& p) { one_step_to_1(p); };
  Problem start = oscillator(10);
  start.f = osc3_f;
  start.neq = 3;
  start.y = {1.0, 0.0, 0.0};
  start.rtol = {1.0e-12, 1.0e-12, 1.0e-12};
  start.atol = start.rtol;
  ASSERT_GT(prepared(up_to_3, start).iwork[LSODE_IWORK_ORDER], 2);
  for (const Case& c : cases) {
    Outcome by_maxord[2];
    for (const int maxord : {0, 2}) {
      SCOPED_TRACE(::testing::Message()
                   << "itol " << c.itol << " component " << c.bad << " maxord " << maxord);
      const Outcome o = run_call(
          up_to_3,
          [&c, maxord](Problem& p) {
            change_tolerances_and_maxord(p, c.itol, c.rtol, c.atol, maxord);
          },
          start);
      EXPECT_EQ(o.istate, -6);
      EXPECT_EQ(o.messages, text_line("LSODE--  AT T (=R1), EWT(I1) HAS BECOME R2 .LE. 0.", 50) +
                                int_line(c.bad) + real2_line(o.tcur, 0.0));
      by_maxord[maxord == 0 ? 0 : 1] = o;
    }
    EXPECT_EQ(by_maxord[1].tcur, by_maxord[0].tcur);
  }
}

// On the pass that lowers MAXORD the accuracy test measures the state in the weights that wait for
// the step: with tolerances so near the limit that the roundoff is between 1 and 2 units of them,
// the TOLSF it returns is that of the same call without the change, bit for bit, and twice the
// roundoff of the state it returns, measured as the norm is defined.
TEST(LsodeEntryChangedInputs, WaitingWeightsMeasureTheAccuracyAsStoredOnes) {
  struct Case {
    int itol;
    std::vector<double> rtol, atol;
  };
  const Case cases[] = {
      // The first, second and last: the sum of the squares rounds otherwise when it is fused.
      {1, {6.4e-15}, {5.0e-17}},
      {1, {9.6e-15}, {0.0}},
      {2, {6.0e-15}, {3.0e-16, 0.0}},
      {3, {9.0e-15, 5.0e-15}, {2.0e-16}},
      {4, {6.7e-15, 7.9e-15}, {1.0e-16, 2.0e-16}},
  };
  eh0001.MSG_FLAG = 0;  // message 203
  for (const int mf : {10, 22}) {
    for (const Case& c : cases) {
      double tolsf[2] = {0.0, 0.0};
      for (const int maxord : {0, 2}) {
        SCOPED_TRACE(::testing::Message()
                     << "mf " << mf << " itol " << c.itol << " maxord " << maxord);
        Problem p = oscillator(mf);
        p.call();
        ASSERT_EQ(p.istate, 2);
        ASSERT_GT(p.iwork[LSODE_IWORK_ORDER], 2);
        change_tolerances_and_maxord(p, c.itol, c.rtol, c.atol, maxord);
        p.call();
        ASSERT_EQ(p.istate, -2);
        tolsf[maxord == 0 ? 0 : 1] = p.rwork[LSODE_RWORK_TOLSF];
        // The norm of the returned state, Y(i) divided by its weight, term by term.
        double sum = 0.0;
        for (int i = 0; i < 2; ++i) {
          const double r = c.rtol[rtol_is_vector(c.itol) ? i : 0];
          const double a = c.atol[atol_is_vector(c.itol) ? i : 0];
          const double inverse = 1.0 / (std::fabs(p.y[i]) * r + a);
          volatile double term = p.y[i] * inverse;
          volatile double square = term * term;
          sum = sum + square;
        }
        const double expected = (UNIT_ROUNDOFF * std::sqrt(sum / 2.0)) * 2.0;
        EXPECT_TRUE(same_bits(p.rwork[LSODE_RWORK_TOLSF], expected))
            << std::hexfloat << p.rwork[LSODE_RWORK_TOLSF] << " vs " << expected;
        EXPECT_GT(p.rwork[LSODE_RWORK_TOLSF], 2.0);
        EXPECT_LE(p.rwork[LSODE_RWORK_TOLSF], 4.0);
      }
      EXPECT_TRUE(same_bits(tolsf[1], tolsf[0]))
          << "mf " << mf << " itol " << c.itol << std::hexfloat << ": " << tolsf[1] << " vs "
          << tolsf[0];
    }
  }
  eh0001.MSG_FLAG = 1;
}

}  // namespace
