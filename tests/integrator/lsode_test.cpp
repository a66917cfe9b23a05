// The integrator's entry on real problems: every legal method flag, a stiff kinetics problem
// over many decades and the pinned work counts; the same-time first call, steps that cannot
// advance, the output tasks, continuations answered at once and time tests at tiny time scales.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "integrator/ls0001.h"
#include "tests/harness/run_process.h"
#include "tests/integrator/lsode_fixtures.h"
#include "textrec/channels.h"

namespace {

using namespace lsfix;

// Counts of reference integrations; a change to the step shows here first.
constexpr int PIN_CHEM_STEPS = 457, PIN_CHEM_FEVALS = 796, PIN_CHEM_JEVALS = 69;
constexpr int PIN_DECAY_STEPS = 95, PIN_DECAY_FEVALS = 122;

constexpr int kAllMf[] = {10, 11, 12, 13, 14, 15, 20, 21, 22, 23, 24, 25};

TEST(LsodeAccuracy, DecayForEveryMethodFlag) {
  for (int mf : kAllMf) {
    Problem p = decay(mf);
    p.rtol = {1.0e-8};
    p.atol = {1.0e-12};
    for (int k = 1; k <= 10; ++k) {
      p.tout = k;
      p.call();
      ASSERT_EQ(p.istate, 2) << "mf " << mf;
      EXPECT_EQ(p.t, p.tout);
      EXPECT_NEAR(p.y[0] / std::exp(-p.tout), 1.0, 1.0e-5) << "mf " << mf << " t " << p.tout;
    }
    EXPECT_GT(p.steps(), 10);
    // Only the methods with a Jacobian evaluate it.
    if (mf % 10 == 0) {
      EXPECT_EQ(p.jevals(), 0) << "mf " << mf;
    } else {
      EXPECT_GT(p.jevals(), 0) << "mf " << mf;
    }
  }
}

TEST(LsodeAccuracy, StiffLinearSystemForEveryMethodFlag) {
  for (int mf : kAllMf) {
    Problem p = linear2(mf);
    p.rtol = {1.0e-8};
    p.atol = {1.0e-10};
    p.iopt = 1;
    p.iwork[LSODE_IWORK_MXSTEP] = 100000;  // functional iteration needs many steps here
    int steps_at_1 = 0;
    for (int k = 1; k <= 20; ++k) {
      p.tout = 0.05 * k;
      p.call();
      ASSERT_EQ(p.istate, 2) << "mf " << mf;
      for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(p.y[i], lin_exact(i, p.tout), 2.0e-5) << "mf " << mf << " t " << p.tout;
      }
      if (k == 20) steps_at_1 = p.steps();
    }
    // Chord iteration follows the slow mode with far fewer steps than functional iteration.
    if (mf % 10 == 0) {
      EXPECT_GT(steps_at_1, 500) << "mf " << mf;
    } else if (mf / 10 == 2 && mf % 10 != 3) {  // a diagonal guess does not see the coupling
      EXPECT_LT(steps_at_1, 300) << "mf " << mf;
    }
  }
}

TEST(LsodeAccuracy, StiffKineticsOverManyDecades) {
  // Reference run with tight tolerances; the three Jacobian forms must agree with it.
  auto run = [](int mf, double rtol, std::vector<std::vector<double>>& out) {
    Problem p = chem(mf);
    p.rtol = {rtol};
    p.atol = {rtol * 1.0e-4, rtol * 1.0e-10, rtol * 1.0e-2};
    p.iopt = 1;
    p.iwork[LSODE_IWORK_MXSTEP] = 100000;
    out.clear();
    for (int k = 0; k <= 10; ++k) {
      p.tout = 0.4 * std::pow(10.0, k);
      p.call();
      EXPECT_EQ(p.istate, 2) << "mf " << mf << " t " << p.tout;
      if (p.istate != 2) return p;
      out.push_back(p.y);
    }
    return p;
  };
  std::vector<std::vector<double>> ref;
  run(21, 1.0e-10, ref);
  ASSERT_EQ(ref.size(), 11u);
  // Well-known values at t = 40.
  EXPECT_NEAR(ref[2][0], 0.7158271, 2.0e-7);
  EXPECT_NEAR(ref[2][1], 9.185535e-6, 2.0e-12);
  EXPECT_NEAR(ref[2][2], 0.2841637, 2.0e-7);
  for (int mf : {21, 22, 25}) {
    std::vector<std::vector<double>> got;
    const Problem p = run(mf, 1.0e-6, got);
    ASSERT_EQ(got.size(), 11u) << "mf " << mf;
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_NEAR(got[k][0] + got[k][1] + got[k][2], 1.0, 1.0e-8) << "mf " << mf;
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(got[k][i], ref[k][i], 1.0e-3 * std::fabs(ref[k][i]) + 1.0e-12)
            << "mf " << mf << " k " << k;
      }
    }
    // Over 11 decades the step size grows by orders of magnitude.
    EXPECT_LT(p.steps(), 1500) << "mf " << mf;
    EXPECT_GT(p.rwork[LSODE_RWORK_HU], 1.0e8) << "mf " << mf;
  }
}

TEST(LsodeAccuracy, BackwardIntegration) {
  Problem p = decay(22);
  p.tout = -1.0;
  p.call();
  ASSERT_EQ(p.istate, 2);
  EXPECT_EQ(p.t, -1.0);
  EXPECT_NEAR(p.y[0] / std::exp(1.0), 1.0, 1.0e-5);
  EXPECT_LT(p.rwork[LSODE_RWORK_HU], 0.0);  // steps are negative
}

// --- The programs' configuration: the counts of the step are pinned ---

TEST(LsodeCounts, ProgramsConfigurationPinned) {
  Problem p = chem(22);
  p.itol = 1;
  p.rtol = {1.0e-9};
  p.atol = {1.0e-12};
  p.rwork.assign(158, 0.0);
  p.lrw = 158;
  p.iwork.assign(28, 0);
  p.liw = 28;
  for (int k = 1; k <= 40; ++k) {
    p.tout = k;
    p.call();
    ASSERT_EQ(p.istate, 2);
  }
  EXPECT_EQ(p.iwork[LSODE_IWORK_LENRW], 58);
  EXPECT_EQ(p.iwork[LSODE_IWORK_LENIW], 23);
  EXPECT_EQ(p.steps(), PIN_CHEM_STEPS);
  EXPECT_EQ(p.fevals(), PIN_CHEM_FEVALS);
  EXPECT_EQ(p.jevals(), PIN_CHEM_JEVALS);
}

TEST(LsodeCounts, AdamsFunctionalIterationPinned) {
  Problem p = decay(10);
  p.tout = 10.0;
  p.call();
  ASSERT_EQ(p.istate, 2);
  EXPECT_EQ(p.steps(), PIN_DECAY_STEPS);
  EXPECT_EQ(p.fevals(), PIN_DECAY_FEVALS);
  EXPECT_EQ(p.jevals(), 0);
}

// --- A first call whose TOUT equals T ---

TEST(LsodeFirstChecks, SameTimeCallChangesNothing) {
  ls0001 = Ls0001{};
  Problem p = decay(22);
  p.tout = p.t = 3.0;
  p.rwork.assign(p.rwork.size(), 7.0);
  const Problem before = p;
  p.call();
  EXPECT_EQ(p.istate, 1);
  EXPECT_EQ(p.y, before.y);
  EXPECT_TRUE(same_bits(p.t, before.t));
  EXPECT_EQ(p.rwork, before.rwork);
  EXPECT_EQ(p.iwork, before.iwork);
  EXPECT_EQ(ls0001.SAME_TOUT_COUNT, 1);
  // The following real first call resets the count.
  p.tout = 4.0;
  p.call();
  EXPECT_EQ(p.istate, 2);
  EXPECT_EQ(ls0001.SAME_TOUT_COUNT, 0);
}

// --- Steps that cannot advance ---

// Where an overflow would make the first step 0 (the derivative's norm or the time scale under
// the starting step's root, or the HMAX bound), or a failure shrinks the step to 0, no call
// reports success with a wrong answer: it is right to within a few tolerances, or it fails.
TEST(LsodeZeroStep, EveryCallIsRightOrFails) {
  auto oscillator10 = [](int mf) {  // y1' = 10 y2, y2' = -10 y1 from (1, 0)
    Problem p = decay(mf);
    p.f = [](int*, double*, double* y, double* yd) {
      yd[0] = 10.0 * y[1];
      yd[1] = -10.0 * y[0];
    };
    p.neq = 2;
    p.y = {1.0, 0.0};
    p.itol = 2;
    p.atol = {1.0e-300, 1.0e-300};
    p.rtol = {1.0e-4};
    p.tout = 0.1;
    return p;
  };
  auto with_hmax = [](int mf, double hmax, double tout) {
    Problem p = decay(mf);
    p.iopt = 1;
    p.rwork[LSODE_RWORK_HMAX] = hmax;
    p.tout = tout;
    return p;
  };
  // y' jumps from 0 to 1e300 after T = 0; a first step of the smallest double fails its error
  // test, and the reduction underflows to 0.
  auto jump = [](int mf) {
    Problem p = decay(mf);
    p.f = [](int*, double* t, double*, double* yd) { yd[0] = *t > 0.0 ? 1.0e300 : 0.0; };
    p.y = {0.0};
    p.rtol = {0.0};
    p.atol = {1.0e-300};
    p.iopt = 1;
    p.rwork[LSODE_RWORK_H0] = 0x1p-1074;
    return p;
  };
  // From a first step of four times the smallest double, the corrector at that time gets
  // derivatives of alternating sign and fails to converge; the step of a quarter then fails its
  // error test on y' = 1e300, and the reduction underflows to 0 after both kinds of failure.
  auto mixed = [&jump](int mf) {
    Problem p = jump(mf);
    p.f = [](int*, double* t, double*, double* yd) {
      static int calls = 0;
      if (*t == 0x1p-1072) calls = calls + 1;
      yd[0] = *t == 0.0 ? 0.0 : *t == 0x1p-1072 && calls % 2 == 0 ? -1.0e300 : 1.0e300;
    };
    p.rwork[LSODE_RWORK_H0] = 0x1p-1072;
    return p;
  };
  auto tiny_span = [](int mf) {
    Problem p = decay(mf);
    p.tout = 1.0e-300;
    return p;
  };
  // y' = 0 from y = 1: the chosen first step is ten (the span times the root of the starting
  // tolerance).
  auto still = [](int mf, double hmax, double tout = 1.0e4) {
    Problem p = decay(mf);
    p.f = [](int*, double*, double*, double* yd) { yd[0] = 0.0; };
    p.iopt = 1;
    p.rwork[LSODE_RWORK_HMAX] = hmax;
    p.tout = tout;
    return p;
  };
  struct Case {
    const char* what;
    Problem p;
    int istate;
    double (*exact)(int i, double t);  // with ISTATE 2
    double later_hmax = 0.0;  // the problem reaches TOUT first; then an ISTATE 3 call sets HMAX
  };
  auto decay_exact = [](int, double t) { return std::exp(-t); };
  auto oscillator_exact = [](int i, double t) {
    return i == 0 ? std::cos(10.0 * t) : -std::sin(10.0 * t);
  };
  const Case cases[] = {
      {"time scale overflows the start, MF 10", tiny_span(10), 2, decay_exact},
      {"time scale overflows the start, MF 22", tiny_span(22), 2, decay_exact},
      {"derivative norm overflows the start, MF 10", oscillator10(10), 2, oscillator_exact},
      {"derivative norm overflows the start, MF 22", oscillator10(22), -5, nullptr},
      {"1/HMAX overflows, MF 10", with_hmax(10, 1.0e-310, 1.0), -1, nullptr},
      {"1/HMAX overflows, MF 22", with_hmax(22, 1.0e-310, 1.0), -1, nullptr},
      {"abs(H)/HMAX overflows, MF 10", with_hmax(10, 1.0e-305, 1.0e4), -1, nullptr},
      {"abs(H)/HMAX overflows, MF 21", with_hmax(21, 1.0e-305, 1.0e4), -1, nullptr},
      {"abs(H0)/HMAX overflows, MF 10", still(10, 1.0e-310), -1, nullptr},
      {"abs(H0)/HMAX overflows, MF 22", still(22, 1.0e-310), -1, nullptr},
      {"the rescaling's abs(H)/HMAX overflows, MF 10", still(10, 0.0), -1, nullptr, 1.0e-310},
      {"the rescaling's abs(H)/HMAX overflows, MF 22", still(22, 0.0), -1, nullptr, 1.0e-310},
      {"a failed step shrinks to 0, MF 10", jump(10), -4, nullptr},
      {"a failed step shrinks to 0, MF 22", jump(22), -5, nullptr},
      {"a step shrinks to 0 after both kinds of failure, MF 10", mixed(10), -4, nullptr},
      {"1/HMAX overflows, backward, MF 10", with_hmax(10, 1.0e-310, -1.0), -1, nullptr},
      {"abs(H)/HMAX overflows, backward, MF 21", with_hmax(21, 1.0e-305, -1.0e4), -1, nullptr},
      {"abs(H0)/HMAX overflows, backward, MF 22", still(22, 1.0e-310, -1.0e4), -1, nullptr},
      {"the rescaling's abs(H)/HMAX overflows, backward, MF 10", still(10, 0.0, -1.0e4), -1,
       nullptr, 1.0e-310},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Problem p = c.p;
    textrec::flush_all();
    const harness::ProcResult r = harness::run_child([&p, &c] {
      if (c.later_hmax > 0.0) {
        p.call();
        p.istate = 3;
        p.iopt = 1;
        p.rwork[LSODE_RWORK_HMAX] = c.later_hmax;
        p.tout = 10.0 * p.tcur();  // beyond the steps taken
      }
      p.call();
      // A second call, for a success: the problem goes on from where it stands.
      if (p.istate == 2) {
        p.tout = 2.0 * p.tout;
        p.call();
      }
      textrec::flush_all();
      std::printf("#%d %a %a %a %a\n", p.istate, p.t, p.y[0], p.neq > 1 ? p.y[1] : 0.0,
                  p.rwork[LSODE_RWORK_H]);
    });
    const std::string tail = r.out.substr(r.out.rfind('#') + 1);
    int istate = 0;
    double t = 0.0, y1 = 0.0, y2 = 0.0, h = 0.0;
    ASSERT_EQ(std::sscanf(tail.c_str(), "%d %la %la %la %la", &istate, &t, &y1, &y2, &h), 5)
        << r.out;
    if (c.istate != 2) {
      EXPECT_EQ(istate, c.istate) << r.out;
      // Only a step that shrank to 0 leaves H at 0; an HMAX bound never makes it 0, and the step
      // keeps pointing towards TOUT.
      if (c.istate == -1) {
        EXPECT_GT(c.p.tout > 0.0 ? h : -h, 0.0) << r.out;
      }
      continue;
    }
    ASSERT_EQ(istate, 2) << r.out;
    EXPECT_EQ(t, 2.0 * c.p.tout);
    const double tol = 5.0 * (c.p.rtol[0] + c.p.atol[0]);
    EXPECT_NEAR(y1, c.exact(0, t), tol);
    if (c.p.neq > 1) {
      EXPECT_NEAR(y2, c.exact(1, t), tol);
    }
  }
}

// --- Output tasks ---

TEST(LsodeTasks, Itask1InterpolatesInsideTheLastStep) {
  Problem p = decay(22);
  p.tout = 1.0;
  p.call();
  ASSERT_EQ(p.istate, 2);
  const double tcur = p.tcur();
  ASSERT_GT(tcur, 1.0);  // the steps pass TOUT and interpolate back
  const int f_before = p.fevals(), steps_before = p.steps();
  p.tout = (1.0 + tcur) / 2.0;
  p.call();
  EXPECT_EQ(p.istate, 2);
  EXPECT_EQ(p.fevals(), f_before);
  EXPECT_EQ(p.steps(), steps_before);
  EXPECT_EQ(p.t, p.tout);
  EXPECT_NEAR(p.y[0] / std::exp(-p.tout), 1.0, 1.0e-5);
  // At TCUR the result is the history's first column exactly.
  p.tout = tcur;
  p.call();
  EXPECT_TRUE(same_bits(p.y[0], p.history()[0]));
}

TEST(LsodeTasks, Itask2TakesOneStepPerCall) {
  Problem p = chem(22);
  p.itask = 2;
  p.tout = 1.0e10;
  for (int k = 1; k <= 30; ++k) {
    p.call();
    ASSERT_EQ(p.istate, 2);
    EXPECT_EQ(p.steps(), k);
    EXPECT_TRUE(same_bits(p.t, p.tcur()));
    EXPECT_TRUE(same_bits(p.y[0], p.history()[0]));
  }
}

TEST(LsodeTasks, Itask3StopsAtTheFirstPointBeyondTout) {
  Problem p = decay(22);
  p.itask = 3;
  p.tout = 1.0;
  p.call();
  ASSERT_EQ(p.istate, 2);
  EXPECT_GE(p.t, 1.0);
  EXPECT_TRUE(same_bits(p.t, p.tcur()));
  EXPECT_LT(p.t - p.rwork[LSODE_RWORK_HU], 1.0);  // the step before ended short of TOUT
  // TOUT already passed but inside the last step: no step, T stays TCUR.
  const int steps = p.steps();
  p.tout = p.t - p.rwork[LSODE_RWORK_HU] / 2.0;
  p.call();
  EXPECT_EQ(p.istate, 2);
  EXPECT_EQ(p.steps(), steps);
  EXPECT_TRUE(same_bits(p.t, p.tcur()));
}

TEST(LsodeTasks, Itask4NeverStepsBeyondTcrit) {
  const double tcrit = 1.0;
  Problem p = decay(22);
  p.itask = 4;
  p.rwork[LSODE_RWORK_TCRIT] = tcrit;
  p.tout = 0.3;
  p.call();  // TCRIT beyond TOUT: an ordinary interpolated result
  ASSERT_EQ(p.istate, 2);
  EXPECT_EQ(p.t, 0.3);
  EXPECT_LE(p.tcur(), tcrit);
  p.tout = tcrit;
  p.call();
  ASSERT_EQ(p.istate, 2);
  EXPECT_EQ(p.t, tcrit);
  EXPECT_LE(p.tcur(), tcrit);
  EXPECT_LE(std::fabs(p.tcur() - tcrit),
            (UNIT_ROUNDOFF * 100.0) * (std::fabs(p.tcur()) + std::fabs(p.rwork[LSODE_RWORK_H])));
  EXPECT_TRUE(same_bits(p.y[0], p.history()[0]));  // the state at the step's end
  EXPECT_NEAR(p.y[0] / std::exp(-1.0), 1.0, 1.0e-5);
}

TEST(LsodeTasks, Itask5StepsUpToTcritThenReturnsAtOnce) {
  const double tcrit = 0.5;
  Problem p = decay(22);
  p.itask = 5;
  p.rwork[LSODE_RWORK_TCRIT] = tcrit;
  p.tout = tcrit;
  int calls = 0;
  double tcur_before = 0.0;
  while (p.t != tcrit && calls < 1000) {
    const int steps = p.steps();
    tcur_before = p.tcur();
    p.call();
    ++calls;
    ASSERT_EQ(p.istate, 2);
    if (calls > 1) {
      EXPECT_EQ(p.steps(), steps + 1);
    }
    EXPECT_LE(p.tcur(), tcrit);
    p.tout = 2.0 * tcrit;  // a continuation with ITASK 5 does not look at TOUT
  }
  ASSERT_EQ(p.t, tcrit);
  // The last step was cut to end 4 units of roundoff short of TCRIT (the step rescales its
  // history to that H, which may cost the last bit).
  const double h_cut = (1.0 - 4.0 * UNIT_ROUNDOFF) * (tcrit - tcur_before);
  EXPECT_NEAR(p.rwork[LSODE_RWORK_HU], h_cut, 1.0e-15 * h_cut);
  EXPECT_LT(p.tcur(), tcrit);
  const int steps = p.steps();
  p.call();
  EXPECT_EQ(p.istate, 2);
  EXPECT_EQ(p.steps(), steps);
  EXPECT_EQ(p.t, tcrit);
  // A new TCRIT further on lets the steps go on.
  p.rwork[LSODE_RWORK_TCRIT] = 2.0;
  p.tout = 2.0;
  p.call();
  EXPECT_EQ(p.steps(), steps + 1);
  EXPECT_GT(p.t, tcrit);
}

// TCRIT counts as reached within 100 units of roundoff of abs(TCUR) + abs(H): a call then
// returns T = TCRIT at once; a little further away it takes one more (shortened) step.
TEST(LsodeTasks, TcritReachedWithinAHundredRoundoffs) {
  struct Case {
    int itask;
    double share;  // of the distance bound
    bool reached;
  };
  const Case cases[] = {{5, 0.98, true},  {5, 1.02, false}, {4, 0.98, true},
                        {4, 1.02, false}, {5, 0.5, true},   {5, 2.0, false}};
  for (const Case& c : cases) {
    Problem p = decay(22);
    p.call();
    ASSERT_EQ(p.istate, 2);
    const int steps = p.steps();
    const double tcur = p.tcur();
    const double bound =
        (UNIT_ROUNDOFF * 100.0) * (std::fabs(tcur) + std::fabs(p.rwork[LSODE_RWORK_H]));
    const double tcrit = tcur + c.share * bound;
    p.itask = c.itask;
    p.rwork[LSODE_RWORK_TCRIT] = tcrit;
    p.tout = tcrit;
    p.call();
    ASSERT_EQ(p.istate, 2);
    EXPECT_EQ(p.t, tcrit) << "itask " << c.itask << " share " << c.share;
    EXPECT_EQ(p.steps(), steps + (c.reached ? 0 : 1))
        << "itask " << c.itask << " share " << c.share;
  }
}

// --- Continuations answered at once ---

// A continuation with ITASK 1 whose TOUT lies inside the last step takes a short way to its
// answer; it must answer exactly as the full call, which ITASK 4 with a distant TCRIT makes.
TEST(LsodeContinuation, ShortPathAnswersAsTheFullCall) {
  struct Where {
    const char* what;
    double (*tout)(double tcur, double hu);
  };
  const Where wheres[] = {
      {"at TCUR", [](double tcur, double) { return tcur; }},
      {"inside the last step", [](double tcur, double hu) { return tcur - 0.5 * hu; }},
      {"at the widened start of the last step",
       [](double tcur, double hu) { return tcur - ((UNIT_ROUNDOFF * 100.0) + 1.0) * hu; }},
      {"just behind it",
       [](double tcur, double hu) {
         return std::nextafter(tcur - ((UNIT_ROUNDOFF * 100.0) + 1.0) * hu, -1.0);
       }},
      {"behind the last step", [](double tcur, double hu) { return tcur - 3.0 * hu; }},
      {"beyond TCUR", [](double tcur, double hu) { return tcur + 0.5 * hu; }},
  };
  eh0001.MSG_FLAG = 0;  // the refusals write messages
  for (const int mf : {10, 22, 25}) {
    Problem start = decay(mf);
    start.rwork[LSODE_RWORK_TCRIT] = 1.0e6;
    start.call();
    ASSERT_EQ(start.istate, 2);
    const Ls0001 ls_start = ls0001;
    for (const Where& w : wheres) {
      SCOPED_TRACE(::testing::Message() << "mf " << mf << ", TOUT " << w.what);
      Problem by_itask[2] = {start, start};
      Ls0001 ls_after[2];
      for (int k = 0; k < 2; ++k) {
        Problem& p = by_itask[k];
        ls0001 = ls_start;
        p.itask = k == 0 ? 1 : 4;
        p.tout = w.tout(p.tcur(), p.rwork[LSODE_RWORK_HU]);
        p.call();
        ls_after[k] = ls0001;
      }
      const Problem &a = by_itask[0], &b = by_itask[1];
      EXPECT_EQ(a.istate, b.istate);
      EXPECT_TRUE(same_bits(a.t, b.t));
      EXPECT_TRUE(same_bits(a.y[0], b.y[0]));
      EXPECT_EQ(a.rwork, b.rwork);
      EXPECT_EQ(a.iwork, b.iwork);
      EXPECT_EQ(std::memcmp(&ls_after[0], &ls_after[1], sizeof(Ls0001)), 0);
    }
  }
  eh0001.MSG_FLAG = 1;
}

// A first call refused as illegal input ends the problem: a continuation is illegal input too,
// though its TOUT lies inside the last step of the problem before.
TEST(LsodeContinuation, RefusedAfterARefusedFirstCall) {
  Problem p = decay(22);
  p.call();
  ASSERT_EQ(p.istate, 2);
  const double tcur = p.tcur(), hu = p.rwork[LSODE_RWORK_HU];
  eh0001.MSG_FLAG = 0;
  p.istate = 1;
  p.mf = 26;
  p.tout = 2.0;
  p.call();
  EXPECT_EQ(p.istate, -3);
  p.istate = 2;
  p.mf = 22;
  p.tout = tcur - 0.5 * hu;
  p.y = {-5.0};
  p.call();
  eh0001.MSG_FLAG = 1;
  EXPECT_EQ(p.istate, -3);
  EXPECT_EQ(p.y[0], -5.0);
  ls0001.ILLEGAL_COUNT = 0;
}

// An answer from the last step is a success like any other: it ends a run of illegal calls, so
// three refused calls before it and three after it all return.
TEST(LsodeContinuation, AnswerFromTheLastStepEndsARunOfIllegalCalls) {
  const harness::ProcResult r = harness::run_child([] {
    ls0001 = Ls0001{};
    eh0001.MSG_FLAG = 0;
    Problem p = decay(22);
    p.call();
    const double inside = p.tcur() - 0.5 * p.rwork[LSODE_RWORK_HU];
    auto refused = [&p] {
      for (int k = 0; k < 3; ++k) {
        p.istate = 0;
        p.call();
        std::printf("%d ", p.istate);
      }
    };
    refused();
    p.istate = 2;
    p.tout = inside;
    p.call();
    std::printf("%d ", p.istate);
    refused();
    std::printf("end\n");
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "-3 -3 -3 2 -3 -3 -3 end\n");
}

// --- Time scales where a product of two time differences underflows ---

double g_tau = 1.0;  // the time constant of tau_f
void tau_f(int*, double*, double* y, double* yd) { yd[0] = -y[0] / g_tau; }
void tau_jac(int*, double*, double*, int*, int*, double* pd, int*) { pd[0] = -1.0 / g_tau; }

// Method flags whose arithmetic holds at any time scale. A Jacobian by difference quotients
// squares the weighted derivative in a norm, which overflows once the derivative exceeds about
// 1e154 in units of the weights: at time constants below about 1e-148 with these tolerances.
constexpr int kScaleFreeMf[] = {10, 13, 20, 21, 23, 24};

// y' = -y/tau from 1 at T = 0, with outputs every half time constant: below about 1e-154 the
// products of the output-point tests underflow, and they must still see their sign.
TEST(LsodeTinyTimeScale, DecayWithinAFewTolerances) {
  for (const double tau : {1.0, 1.0e-150, 1.0e-170, 1.0e-200, 1.0e-250, 1.0e-300}) {
    for (const int mf : kScaleFreeMf) {
      for (const int itask : {1, 4}) {
        SCOPED_TRACE(::testing::Message() << "tau " << tau << " mf " << mf << " itask " << itask);
        g_tau = tau;
        Problem p = decay(mf);
        p.f = tau_f;
        p.jac = tau_jac;
        p.itask = itask;
        p.rwork[LSODE_RWORK_TCRIT] = 100.0 * tau;
        for (int k = 1; k <= 8; ++k) {
          p.tout = (0.5 * k) * tau;
          p.call();
          ASSERT_EQ(p.istate, 2) << "output " << k;
          const double exact = std::exp(-(p.t / tau));
          // a few tolerances of the solution's scale, 1
          EXPECT_NEAR(p.y[0], exact, 5.0 * (1.0e-6 + 1.0e-9)) << "output " << k;
        }
      }
    }
  }
  g_tau = 1.0;
}

// What the calls of a problem at time scale s returned: T in units of s.
struct ScaledOutcome {
  std::vector<int> istates;
  std::vector<double> t_over_s, y;
  int steps = 0;
};
void scaled_call(Problem& p, double s, ScaledOutcome& o) {
  p.call();
  o.istates.push_back(p.istate);
  o.t_over_s.push_back(p.t / s);
  o.y.push_back(p.y[0]);
}

// The same calls at time scale 1 and at 2^-900, where every product of a time difference and a
// step size underflows: with a given first step all arithmetic scales exactly, so every answer,
// refusal and step is the same, bit for bit.
TEST(LsodeTinyTimeScale, TimeTestsDecideAlikeAtEveryScale) {
  using Outcome = ScaledOutcome;
  using Calls = void (*)(Problem&, double, Outcome&);
  constexpr auto rec = &scaled_call;
  struct Case {
    const char* what;
    bool from_tout_1;  // first a call to TOUT = s, with ITASK 1
    Calls calls;
  };
  const Case cases[] = {
      {"a first step pointing away from TOUT", false,
       [](Problem& p, double s, Outcome& o) {
         p.rwork[LSODE_RWORK_H0] = -s / 16.0;
         rec(p, s, o);
       }},
      {"TCRIT between T and TOUT", false,
       [](Problem& p, double s, Outcome& o) {
         p.itask = 4;
         p.rwork[LSODE_RWORK_TCRIT] = s / 2.0;
         rec(p, s, o);
       }},
      {"a first step that would pass TCRIT", false,
       [](Problem& p, double s, Outcome& o) {
         p.rwork[LSODE_RWORK_H0] = s;
         p.itask = 4;
         p.rwork[LSODE_RWORK_TCRIT] = p.tout = s / 64.0;
         rec(p, s, o);
         EXPECT_LE(p.tcur(), s / 64.0);
       }},
      {"ITASK 1 inside, beyond and behind the last step", true,
       [](Problem& p, double s, Outcome& o) {
         const double hu = p.rwork[LSODE_RWORK_HU];
         for (const double tout : {p.tcur() - 0.5 * hu, p.tcur() + 4.0 * hu, p.tcur() - 3.0 * hu}) {
           p.tout = tout;
           rec(p, s, o);
           p.istate = 2;
         }
       }},
      {"ITASK 3 behind the last step", true,
       [](Problem& p, double s, Outcome& o) {
         p.itask = 3;
         p.tout = p.tcur() - 3.0 * p.rwork[LSODE_RWORK_HU];
         rec(p, s, o);
       }},
      {"ITASK 4 with TCRIT behind TCUR, then TOUT beyond TCRIT", true,
       [](Problem& p, double s, Outcome& o) {
         const double hu = p.rwork[LSODE_RWORK_HU];
         p.itask = 4;
         p.rwork[LSODE_RWORK_TCRIT] = p.tcur() - 0.5 * hu;
         p.tout = p.tcur() - 0.75 * hu;
         rec(p, s, o);
         p.istate = 2;
         p.rwork[LSODE_RWORK_TCRIT] = p.tcur() + hu;
         p.tout = p.tcur() + 2.0 * hu;
         rec(p, s, o);
       }},
      {"ITASK 4 and 5 with TCRIT inside the next step", true,
       [](Problem& p, double s, Outcome& o) {
         for (const int itask : {4, 5}) {
           p.itask = itask;
           p.rwork[LSODE_RWORK_TCRIT] = p.tout = p.tcur() + 0.5 * p.rwork[LSODE_RWORK_H];
           rec(p, s, o);
           EXPECT_LE(p.tcur(), p.rwork[LSODE_RWORK_TCRIT]);
           p.istate = 2;
         }
       }},
      {"the interpolation routine outside the last step", true,
       [](Problem& p, double s, Outcome& o) {
         double y = -5.0;
         int flag = 0;
         intdy(p.tcur() - 3.0 * p.rwork[LSODE_RWORK_HU], 0, p.history(), 1, &y, flag);
         o.istates.push_back(flag);
         o.y.push_back(y);
         (void)s;
       }},
  };
  eh0001.MSG_FLAG = 0;  // the refusals write messages
  for (const int mf : kScaleFreeMf) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "mf " << mf << ": " << c.what);
      Outcome at_scale[2];
      const double scales[2] = {1.0, 0x1p-900};
      for (int k = 0; k < 2; ++k) {
        const double s = scales[k];
        g_tau = s;
        Problem p = decay(mf);
        p.f = tau_f;
        p.jac = tau_jac;
        p.iopt = 1;
        p.rwork[LSODE_RWORK_H0] = s / 1024.0;
        p.tout = s;
        if (c.from_tout_1) {
          p.call();
          EXPECT_EQ(p.istate, 2);
          p.istate = 2;
        }
        c.calls(p, s, at_scale[k]);
        at_scale[k].steps = p.steps();
      }
      EXPECT_EQ(at_scale[0].istates, at_scale[1].istates);
      EXPECT_EQ(at_scale[0].t_over_s, at_scale[1].t_over_s);
      EXPECT_EQ(at_scale[0].y, at_scale[1].y);
      EXPECT_EQ(at_scale[0].steps, at_scale[1].steps);
    }
  }
  eh0001.MSG_FLAG = 1;
  ls0001.ILLEGAL_COUNT = 0;
  g_tau = 1.0;
}

}  // namespace
