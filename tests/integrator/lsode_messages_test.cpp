// The messages of a call after the input checks: refusals by the first checks and the output-point
// tests with their exact lines and ISTATE -3, the two aborts that end the run, and the failure and
// warning messages of the step loop.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "integrator/ls0001.h"
#include "tests/harness/run_process.h"
#include "tests/integrator/lsode_child_call.h"
#include "tests/integrator/lsode_fixtures.h"
#include "textrec/channels.h"

namespace {

using namespace lsfix;
using harness::ProcResult;

// ---- refusals after the input checks ----

std::vector<IllegalCase> illegal_cases() {
  // The heads for ISTATE and ITASK out of range, each followed by the bad value as I1.
  const std::string m1 = "LSODE--  ISTATE (=I1) ILLEGAL", m2 = "LSODE--  ITASK (=I1) ILLEGAL";
  auto fixed = [](std::string s) { return [s](const Problem&) { return s; }; };
  return {
      {"istate 0", nothing, [](Problem& p) { p.istate = 0; },
       fixed(text_line(m1, 30) + int_line(0))},
      {"istate 4", nothing, [](Problem& p) { p.istate = 4; },
       fixed(text_line(m1, 30) + int_line(4))},
      {"itask 0", nothing, [](Problem& p) { p.itask = 0; }, fixed(text_line(m2, 30) + int_line(0))},
      {"itask 6", nothing, [](Problem& p) { p.itask = 6; }, fixed(text_line(m2, 30) + int_line(6))},
      {"continuation before any problem", nothing, [](Problem& p) { p.istate = 2; },
       fixed(text_line("LSODE--  ISTATE .GT. 1 BUT LSODE NOT INITIALIZED", 50))},
      {"continuation after a same-time first call",
       [](Problem& p) {
         // A step, then a first call with TOUT = T. That call returns ISTATE 1 without
         // initialising, so the continuation that follows is refused.
         one_step_to_1(p);
         p.istate = 1;
         p.tout = p.t;
         p.call();
         ASSERT_EQ(p.istate, 1);
       },
       [](Problem& p) {
         p.istate = 2;
         p.tout = p.t + 1.0;
       },
       fixed(text_line("LSODE--  ISTATE .GT. 1 BUT LSODE NOT INITIALIZED", 50))},
      {"itask 3 with tout behind the last step", one_step_to_1,
       [](Problem& p) {
         p.itask = 3;
         // ITASK 3 accepts TOUT only from TCUR - HU·(1 + 100·UNIT_ROUNDOFF) up to TCUR. Two steps
         // back lies outside, since 2 > 1 + 1e-12.
         p.tout = p.tcur() - 2.0 * p.rwork[LSODE_RWORK_HU];
       },
       [](const Problem& p) {
         const double tout = p.tcur() - 2.0 * p.rwork[LSODE_RWORK_HU];
         // R2 is the near edge of the window, computed in the solver's order.
         const double tp = p.tcur() - ((UNIT_ROUNDOFF * 100.0) + 1.0) * p.rwork[LSODE_RWORK_HU];
         return text_line("LSODE--  ITASK = I1 AND TOUT (=R1) BEHIND TCUR - HU (= R2)", 60) +
                int_line(3) + real2_line(tout, tp);
       }},
      {"tcrit behind tcur", one_step_to_1,
       [](Problem& p) {
         p.itask = 4;
         // On a continuation TCRIT is compared with TCUR, not with TOUT. TCRIT is half a unit
         // behind TCUR here.
         p.rwork[LSODE_RWORK_TCRIT] = p.tcur() - 0.5;
         p.tout = p.tcur() + 1.0;
       },
       [](const Problem& p) {
         return text_line("LSODE--  ITASK = 4 OR 5 AND TCRIT (=R1) BEHIND TCUR (=R2)", 60) +
                real2_line(p.tcur() - 0.5, p.tcur());
       }},
      {"itask 5 with tcrit behind tcur", one_step_to_1,
       [](Problem& p) {
         p.itask = 5;
         p.rwork[LSODE_RWORK_TCRIT] = p.tcur() - 0.5;
       },
       [](const Problem& p) {
         return text_line("LSODE--  ITASK = 4 OR 5 AND TCRIT (=R1) BEHIND TCUR (=R2)", 60) +
                real2_line(p.tcur() - 0.5, p.tcur());
       }},
      {"continuation with tout beyond tcrit", one_step_to_1,
       [](Problem& p) {
         p.itask = 4;
         // TCRIT lies ahead of TCUR, so it passes that test, but it lies behind TOUT.
         p.rwork[LSODE_RWORK_TCRIT] = p.tcur() + 1.0;
         p.tout = p.tcur() + 2.0;
       },
       [](const Problem& p) {
         return text_line("LSODE--  ITASK = 4 OR 5 AND TCRIT (=R1) BEHIND TOUT (=R2)", 60) +
                real2_line(p.tcur() + 1.0, p.tcur() + 2.0);
       }},
      {"tout behind the last step", one_step_to_1,
       [](Problem& p) { p.tout = p.tcur() - 2.0 * p.rwork[LSODE_RWORK_HU]; },
       [](const Problem& p) {
         // With ITASK 1 the interpolation routine refuses T first and writes its two messages.
         // Then the trouble report follows, giving ITASK 1 and TOUT.
         const double tout = p.tcur() - 2.0 * p.rwork[LSODE_RWORK_HU];
         const double tp = p.tcur() - ((UNIT_ROUNDOFF * 100.0) + 1.0) * p.rwork[LSODE_RWORK_HU];
         return text_line("INTDY--  T (=R1) ILLEGAL", 30) + real_line(tout) +
                text_line("      T NOT IN INTERVAL TCUR - HU (= R1) TO TCUR (=R2)", 60) +
                real2_line(tp, p.tcur()) +
                text_line("LSODE--  TROUBLE FROM INTDY. ITASK = I1, TOUT = R1", 50) + int_line(1) +
                real_line(tout);
       }},
  };
}

TEST(LsodeIllegalInput, EachRefusalWritesItsMessageAndReturnsMinusThree) {
  expect_refused(illegal_cases());
}

// --- Aborts: the run ends with exit status 0 after messages 301/302 and 303 ---

const std::string kAbort = text_line("LSODE--  RUN ABORTED.. APPARENT INFINITE LOOP", 50);

void say_returned(const Problem& p) {
  // Flushing the message channels first keeps each message ahead of the "returned" line in the
  // child's output.
  textrec::flush_all();
  std::printf("returned %d\n", p.istate);
  std::fflush(stdout);
}

TEST(LsodeAbort, FifthSameTimeFirstCallEndsTheRun) {
  const ProcResult r = harness::run_child([] {
    // Resets the common block so the same-time count starts from 0 in the child.
    ls0001 = Ls0001{};
    Problem p = decay(22);
    p.t = p.tout = 2.5;
    for (int k = 0; k < 5; ++k) {
      p.call();
      say_returned(p);
    }
  });
  EXPECT_EQ(r.status, 0);
  // The fifth call writes its message and aborts inside lsode, so it prints no "returned" line,
  // yet the exit status is 0.
  EXPECT_EQ(r.out, "returned 1\nreturned 1\nreturned 1\nreturned 1\n" +
                       text_line("LSODE--  REPEATED CALLS WITH ISTATE = 1 AND TOUT = T (=R1)", 60) +
                       real_line(2.5) + kAbort);
}

TEST(LsodeAbort, SameTimeCountRestartsAfterARealFirstCall) {
  const ProcResult r = harness::run_child([] {
    ls0001 = Ls0001{};
    Problem p = decay(22);
    auto same = [&p](int times) {
      for (int k = 0; k < times; ++k) {
        p.istate = 1;
        p.tout = p.t;
        p.call();
        say_returned(p);
      }
    };
    same(4);
    p.istate = 1;
    // A first call that moves, ending at T = 1, clears the count. Four more same-time calls return
    // 1, and the fifth aborts with R1 = 1.0.
    p.tout = p.t + 1.0;
    p.call();
    say_returned(p);
    same(5);
  });
  EXPECT_EQ(r.status, 0);
  std::string expected;
  for (int k = 0; k < 4; ++k) expected += "returned 1\n";
  expected += "returned 2\n";
  for (int k = 0; k < 4; ++k) expected += "returned 1\n";
  expected += text_line("LSODE--  REPEATED CALLS WITH ISTATE = 1 AND TOUT = T (=R1)", 60) +
              real_line(1.0) + kAbort;
  EXPECT_EQ(r.out, expected);
}

// The same-time count is cleared by a first call that gets past the same-time test, even if a
// later check rejects it; a rejection before that test or a continuation call leaves it.
TEST(LsodeAbort, SameTimeCountKeptOrClearedByRejectedCalls) {
  const ProcResult r = harness::run_child([] {
    ls0001 = Ls0001{};
    Problem p = decay(22);
    auto same = [&p](int times) {
      for (int k = 0; k < times; ++k) {
        p.istate = 1;
        p.tout = p.t;
        p.call();
        say_returned(p);
      }
    };
    auto rejected = [&p](int istate, int itask, int itol) {
      p.istate = istate;
      p.itask = itask;
      p.itol = itol;
      p.tout = p.t + 1.0;
      p.call();
      say_returned(p);
      // Restores a valid ITASK and ITOL so that the same-time calls after it pass their checks.
      p.itask = 1;
      p.itol = 1;
    };
    same(4);
    // ITOL is checked after the same-time test, so this call clears the count before it is
    // refused.
    rejected(1, 1, 0);  // ITOL: the count starts again
    same(2);
    rejected(1, 0, 1);  // ITASK: checked before the same-time test
    same(1);
    rejected(2, 1, 1);  // continuation: not initialised
    // The count is 2, then 3, then 4 on the first call here, and the next call aborts. T is still
    // 0, hence R1 = 0.0.
    same(2);            // the fifth since the reset
  });
  EXPECT_EQ(r.status, 0);
  const std::string one = "returned 1\n";
  const std::string itol =
      text_line("LSODE--  ITOL (=I1) ILLEGAL", 30) + int_line(0) + "returned -3\n";
  const std::string itask =
      text_line("LSODE--  ITASK (=I1) ILLEGAL", 30) + int_line(0) + "returned -3\n";
  const std::string init =
      text_line("LSODE--  ISTATE .GT. 1 BUT LSODE NOT INITIALIZED", 50) + "returned -3\n";
  EXPECT_EQ(r.out, one + one + one + one + itol + one + one + itask + one + init + one +
                       text_line("LSODE--  REPEATED CALLS WITH ISTATE = 1 AND TOUT = T (=R1)", 60) +
                       real_line(0.0) + kAbort);
}

TEST(LsodeAbort, SixthIllegalCallInARowEndsTheRun) {
  const ProcResult r = harness::run_child([] {
    ls0001 = Ls0001{};
    Problem p = decay(22);
    for (int k = 0; k < 6; ++k) {
      p.istate = 0;
      p.call();
      say_returned(p);
      // The same-time first call between illegal calls neither counts as illegal nor ends the row
      // of illegal calls.
      if (k == 2) {  // a same-time first call does not break the row
        p.istate = 1;
        p.tout = p.t;
        p.call();
        say_returned(p);
        // Restores TOUT so the next call differs from T again.
        p.tout = 1.0;
      }
    }
  });
  EXPECT_EQ(r.status, 0);
  const std::string msg1 = text_line("LSODE--  ISTATE (=I1) ILLEGAL", 30) + int_line(0);
  std::string expected;
  for (int k = 0; k < 5; ++k) {
    expected += msg1 + "returned -3\n";
    if (k == 2) expected += "returned 1\n";
  }
  // The sixth illegal call still writes its own message before the abort notice.
  expected += msg1 + text_line("LSODE--  REPEATED OCCURRENCES OF ILLEGAL INPUT", 50) + kAbort;
  EXPECT_EQ(r.out, expected);
}

TEST(LsodeAbort, ASuccessfulCallClearsTheIllegalRow) {
  const ProcResult r = harness::run_child([] {
    ls0001 = Ls0001{};
    Problem p = decay(22);
    for (int round = 0; round < 2; ++round) {
      for (int k = 0; k < 5; ++k) {
        p.istate = 0;
        p.call();
      }
      p.istate = 1;
      // Resets T and Y so that the successful call starts the problem afresh from 0.
      p.t = 0.0;
      p.y = {1.0};
      p.call();
      say_returned(p);
    }
  });
  EXPECT_EQ(r.status, 0);
  std::string msg1 = text_line("LSODE--  ISTATE (=I1) ILLEGAL", 30) + int_line(0);
  std::string round;
  for (int k = 0; k < 5; ++k) round += msg1;
  // The successful call in between clears the row, so the second five illegal calls do not abort.
  EXPECT_EQ(r.out, round + "returned 2\n" + round + "returned 2\n");
}

// --- Failures and warnings of the step loop ---

TEST(LsodeFailure, MxstepStepsOnOneCall) {
  const Outcome o = run_call(nothing, [](Problem& p) {
    p.iopt = 1;
    p.iwork[LSODE_IWORK_MXSTEP] = 5;
    // Five steps of y' = -y from T = 0 cannot reach TOUT = 100.
    p.tout = 100.0;
  });
  EXPECT_EQ(o.istate, -1);
  EXPECT_EQ(o.marked, 0);  // the optional outputs are written, TOLSF and I_MAX_ERR are not
  EXPECT_EQ(o.i_max_err, kMarkI);
  EXPECT_EQ(o.tolsf, kMarkR);
  EXPECT_EQ(o.messages, text_line("LSODE--  AT CURRENT T (=R1), MXSTEP (=I1) STEPS", 50) +
                            text_line("      TAKEN ON THIS CALL BEFORE REACHING TOUT", 50) +
                            int_line(5) + real_line(o.tcur));

  // In the parent: the state at TCUR comes back, and the next call may take MXSTEP more steps.
  ls0001 = Ls0001{};
  Problem p = decay(22);
  p.iopt = 1;
  p.iwork[LSODE_IWORK_MXSTEP] = 5;
  p.tout = 100.0;
  const ProcResult quiet = harness::run_child([&p] {
    p.call();
    textrec::flush_all();
    // Hexadecimal floats with %a carry T, TCUR and the difference over exactly. The '#' marks the
    // line to parse after any messages.
    std::printf("#%d %d %a %a %a\n", p.istate, p.steps(), p.t, p.tcur(), p.y[0] - p.history()[0]);
  });
  int istate = 0, steps = 0;
  // diff starts at 1, so a failed parse cannot pass as 0.
  double t = 0, tcur = 0, diff = 1;
  const std::size_t at = quiet.out.rfind('#');
  ASSERT_NE(at, std::string::npos);
  std::sscanf(quiet.out.c_str() + at + 1, "%d %d %la %la %la", &istate, &steps, &t, &tcur, &diff);
  EXPECT_EQ(istate, -1);
  EXPECT_EQ(steps, 5);
  EXPECT_EQ(t, tcur);
  EXPECT_EQ(diff, 0.0);  // Y is HISTORY column 1

  const ProcResult again = harness::run_child([&p] {
    // The first call is made again here so that the continuation with ISTATE 2 follows a call that
    // returned -1. Five more steps give a step count of 10.
    p.call();
    p.istate = 2;
    p.call();
    textrec::flush_all();
    std::printf("#%d %d\n", p.istate, p.steps());
  });
  EXPECT_NE(again.out.find("#-1 10\n"), std::string::npos) << again.out;
}

// y1' = -y1, y2' = 0: the second component stays exactly 0.
void frozen_f(int*, double*, double* y, double* yd) {
  yd[0] = -y[0];
  yd[1] = 0.0;
}

TEST(LsodeFailure, WeightBecomesZero) {
  Problem start = decay(22);
  start.f = frozen_f;
  start.neq = 2;
  start.y = {1.0, 0.0};
  start.itol = 2;
  start.atol = {1.0e-9, 1.0e-9};
  const Outcome o = run_call(
      one_step_to_1,
      [](Problem& p) {
        p.istate = 3;
        // ISTATE 3 lets ATOL change. Component 2 stays 0, so its weight 1e-6·0 + 0 is 0 once
        // stepping resumes.
        p.atol = {1.0e-9, 0.0};
        p.tout = 2.0;
      },
      start);
  EXPECT_EQ(o.istate, -6);
  EXPECT_EQ(o.marked, 0);
  EXPECT_EQ(o.i_max_err, kMarkI);
  EXPECT_EQ(o.tolsf, kMarkR);
  EXPECT_EQ(o.messages, text_line("LSODE--  AT T (=R1), EWT(I1) HAS BECOME R2 .LE. 0.", 50) +
                            int_line(2) + real2_line(o.tcur, 0.0));
}

TEST(LsodeFailure, TooMuchAccuracyAfterSteps) {
  const Outcome o = run_call(one_step_to_1, [](Problem& p) {
    // ISTATE 3 takes the new tolerances after the first step, so the limit is met during stepping
    // rather than at the start.
    p.istate = 3;
    p.rtol = {1.0e-16};
    p.atol = {1.0e-16};
    p.tout = 2.0;
  });
  EXPECT_EQ(o.istate, -2);
  EXPECT_GT(o.tolsf, 2.0);
  EXPECT_EQ(o.marked, 0);
  EXPECT_EQ(o.i_max_err, kMarkI);
  EXPECT_EQ(o.messages, text_line("LSODE--  AT T (=R1), TOO MUCH ACCURACY REQUESTED", 50) +
                            text_line("      FOR PRECISION OF MACHINE..  SEE TOLSF (=R2)", 50) +
                            real2_line(o.tcur, o.tolsf));
}

TEST(LsodeFailure, ErrorTestFailsAtHmin) {
  // A first step of 10 with HMIN = 10 on y' = -y cannot pass the error test.
  const Outcome o = run_call(nothing, [](Problem& p) {
    // HMIN equal to H0 forbids any smaller retry, so the failed error test ends the call with -4.
    p.iopt = 1;
    p.rwork[LSODE_RWORK_H0] = 10.0;
    p.rwork[LSODE_RWORK_HMIN] = 10.0;
    p.tout = 100.0;
  });
  EXPECT_EQ(o.istate, -4);
  EXPECT_EQ(o.i_max_err, 1);
  EXPECT_EQ(o.marked, 0);
  EXPECT_EQ(o.tolsf, kMarkR);
  EXPECT_EQ(o.messages, text_line("LSODE--  AT T(=R1) AND STEP SIZE H(=R2), THE ERROR", 50) +
                            text_line("      TEST FAILED REPEATEDLY OR WITH ABS(H) = HMIN", 50) +
                            real2_line(o.tcur, o.h));
}

void twin_decay_f(int*, double*, double* y, double* yd) {
  yd[0] = -y[0];
  yd[1] = -y[1];
}

TEST(LsodeFailure, LargestErrorIndexIsTheFirstOfTheLargest) {
  // The same failure on two decays: equal weighted errors name the first component, a
  // larger one in the second component names it.
  struct Case {
    double y2;
    int index;
  };
  // With y2 = 1 both weighted errors are equal and component 1 is named. With y2 = 2 the second
  // error is larger and component 2 is named.
  for (const Case c : {Case{1.0, 1}, Case{2.0, 2}}) {
    Problem start = decay(22);
    start.f = twin_decay_f;
    start.neq = 2;
    start.y = {1.0, c.y2};
    const Outcome o = run_call(
        nothing,
        [](Problem& p) {
          p.iopt = 1;
          p.rwork[LSODE_RWORK_H0] = 10.0;
          p.rwork[LSODE_RWORK_HMIN] = 10.0;
          p.tout = 100.0;
        },
        start);
    EXPECT_EQ(o.istate, -4);
    EXPECT_EQ(o.i_max_err, c.index) << "y2 " << c.y2;
  }
}

TEST(LsodeFailure, CorrectorFailsAtHmin) {
  // Functional iteration on the stiff system with steps held at 0.1 diverges.
  const Outcome o = run_call(
      nothing,
      [](Problem& p) {
        // MF 10 iterates without a Jacobian. With the eigenvalue -2000, h·2000 = 200, far above 1,
        // so the iteration diverges. HMIN 0.1 forbids smaller retries.
        p.iopt = 1;
        p.rwork[LSODE_RWORK_H0] = 0.1;
        p.rwork[LSODE_RWORK_HMIN] = 0.1;
        p.tout = 100.0;
      },
      linear2(10));
  EXPECT_EQ(o.istate, -5);
  EXPECT_EQ(o.marked, 0);
  EXPECT_EQ(o.tolsf, kMarkR);
  EXPECT_GE(o.i_max_err, 1);
  EXPECT_LE(o.i_max_err, 2);
  EXPECT_EQ(o.messages, text_line("LSODE--  AT T (=R1) AND STEP SIZE H (=R2), THE", 50) +
                            text_line("      CORRECTOR CONVERGENCE FAILED REPEATEDLY", 50) +
                            text_line("      OR WITH ABS(H) = HMIN", 30) + real2_line(o.tcur, o.h));
}

void still_f(int*, double*, double*, double* yd) { yd[0] = 0.0; }

TEST(LsodeWarning, StepTooSmallForTheTime) {
  // At T = 1e20 a step of at most 1 leaves T unchanged: two warnings, the notice that no
  // more follow, silence, and finally the step limit.
  Problem start = decay(22);
  start.f = still_f;
  const Outcome o = run_call(
      nothing,
      [](Problem& p) {
        // Doubles near 1e20 are 16384 apart, so any H of at most HMAX 1 leaves T + H equal to T.
        p.t = 1.0e20;
        p.tout = 2.0e20;
        p.iopt = 1;
        p.rwork[LSODE_RWORK_HMAX] = 1.0;
        // MXHNIL 2 allows two warnings and then the notice. MXSTEP 4 ends the call with -1.
        p.iwork[LSODE_IWORK_MXSTEP] = 4;
        p.iwork[LSODE_IWORK_MXHNIL] = 2;
      },
      start);
  EXPECT_EQ(o.istate, -1);
  const std::string w1 =
      text_line("LSODE--  WARNING..INTERNAL T (=R1) AND H (=R2) ARE", 50) +
      text_line("      SUCH THAT IN THE MACHINE, T + H = T ON THE NEXT STEP", 60) +
      text_line("      (H = STEP SIZE). SOLVER WILL CONTINUE ANYWAY", 50);
  // R1 is T = 1e20 as written by D21.13. R2, the step H, is not compared.
  const std::string value_prefix = "      IN ABOVE,  R1 =  0.1000000000000D+21   R2 =";
  std::istringstream lines(o.messages);
  std::string all, line;
  std::vector<std::string> v;
  while (std::getline(lines, line)) v.push_back(line + "\n");
  // The expected line count is two warnings of 3 text lines plus a value line each, then the
  // notice's 2 text lines and its count, then the MXSTEP message's 4 lines.
  ASSERT_EQ(v.size(), 4u + 4u + 2u + 1u + 4u) << o.messages;
  EXPECT_EQ(v[0] + v[1] + v[2], w1);
  EXPECT_EQ(v[3].substr(0, value_prefix.size()), value_prefix);
  EXPECT_EQ(v[4] + v[5] + v[6], w1);
  EXPECT_EQ(v[7].substr(0, value_prefix.size()), value_prefix);
  EXPECT_EQ(v[8] + v[9] + v[10],
            text_line("LSODE--  ABOVE WARNING HAS BEEN ISSUED I1 TIMES.", 50) +
                text_line("      IT WILL NOT BE ISSUED AGAIN FOR THIS PROBLEM", 50) + int_line(2));
  // Only the first line of the MXSTEP failure message is compared.
  EXPECT_EQ(v[11], text_line("LSODE--  AT CURRENT T (=R1), MXSTEP (=I1) STEPS", 50));
}

}  // namespace
