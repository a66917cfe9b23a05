// The inputs of a call with ISTATE 1 or 3: every check with its exact message and ISTATE -3, the
// checks' fixed order and the lengths of the work arrays; and the set-up of a new problem (the
// first step size, the optional inputs).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "integrator/ls0001.h"
#include "tests/integrator/lsode_child_call.h"
#include "tests/integrator/lsode_fixtures.h"

namespace {

using namespace lsfix;

// ---- the checks ----

std::vector<IllegalCase> illegal_cases() {
  // Message heads shared by several cases, with I1 and I2 standing where the values go. text_line
  // pads each head to the length passed, rounded up to a multiple of 4. For example, m4 has 25
  // characters and length 30 gives width (30 + 3) / 4 · 4 = 32, so 7 blanks follow the text before
  // the newline.
  const std::string m4 = "LSODE--  NEQ (=I1) .LT. 1", m6 = "LSODE--  ITOL (=I1) ILLEGAL",
                    m7 = "LSODE--  IOPT (=I1) ILLEGAL", m8 = "LSODE--  MF (=I1) ILLEGAL",
                    m9 = "LSODE--  ML (=I1) ILLEGAL.. .LT.0 OR .GE.NEQ (=I2)",
                    m10 = "LSODE--  MU (=I1) ILLEGAL.. .LT.0 OR .GE.NEQ (=I2)";
  // Turns a constant expected text into a function of the finished Problem. This suits cases whose
  // message does not depend on the state the call leaves behind.
  auto fixed = [](std::string s) { return [s](const Problem&) { return s; }; };
  // Each case gives a name, a preparing call (nothing, or one_step_to_1), the change made before
  // the checked call and the expected messages. Where a fifth entry is given, it is the problem
  // the case starts from.
  std::vector<IllegalCase> v = {
      {"neq 0", nothing, [](Problem& p) { p.neq = 0; }, fixed(text_line(m4, 30) + int_line(0))},
      {"neq -3", nothing, [](Problem& p) { p.neq = -3; }, fixed(text_line(m4, 30) + int_line(-3))},
      {"istate 3 with neq increased", one_step_to_1,
       [](Problem& p) {
         // After a step on linear2, where NEQ is 2, ISTATE 3 lets inputs change, but NEQ may not
         // grow. The message reports the old and new NEQ, 2 and 3.
         p.istate = 3;
         p.neq = 3;
       },
       fixed(text_line("LSODE--  ISTATE = 3 AND NEQ INCREASED (I1 TO I2)", 50) + int2_line(2, 3)),
       linear2(22)},
      {"itol 0", nothing, [](Problem& p) { p.itol = 0; }, fixed(text_line(m6, 30) + int_line(0))},
      {"itol 5", nothing, [](Problem& p) { p.itol = 5; }, fixed(text_line(m6, 30) + int_line(5))},
      {"iopt -1", nothing, [](Problem& p) { p.iopt = -1; },
       fixed(text_line(m7, 30) + int_line(-1))},
      {"iopt 2", nothing, [](Problem& p) { p.iopt = 2; }, fixed(text_line(m7, 30) + int_line(2))},
  };
  // MF is read as two digits, method then iteration. Each value here is refused, because at least
  // one of its digits lies outside the accepted set or because it is negative or zero. The message
  // carries the value itself as I1.
  for (int mf : {26, 30, 9, -12, 0, 16, 19}) {
    v.push_back(
        {"mf", nothing, [mf](Problem& p) { p.mf = mf; }, fixed(text_line(m8, 30) + int_line(mf))});
  }
  // The second batch is appended to the first. The band cases start from linear2, so NEQ is 2 and
  // a half-bandwidth of 2 already reaches the exclusive upper bound.
  const std::vector<IllegalCase> more = {
      {"ml = neq", nothing,
       [](Problem& p) {
         // MF 24 asks for a band matrix, which is what makes ML checked at all. ML = 2 equals NEQ
         // = 2 and is refused; I2 reports NEQ.
         p.mf = 24;
         p.iwork[LSODE_IWORK_ML] = 2;
       },
       fixed(text_line(m9, 50) + int2_line(2, 2)), linear2(22)},
      {"ml < 0", nothing,
       [](Problem& p) {
         // The lower bound: ML -1 with the band MF 15 is refused, and I2 still reports NEQ 2.
         p.mf = 15;
         p.iwork[LSODE_IWORK_ML] = -1;
       },
       fixed(text_line(m9, 50) + int2_line(-1, 2)), linear2(22)},
      {"mu < 0", nothing,
       [](Problem& p) {
         p.mf = 25;
         p.iwork[LSODE_IWORK_MU] = -1;
       },
       fixed(text_line(m10, 50) + int2_line(-1, 2)), linear2(22)},
      {"mu = neq", nothing,
       [](Problem& p) {
         p.mf = 14;
         p.iwork[LSODE_IWORK_MU] = 2;
       },
       fixed(text_line(m10, 50) + int2_line(2, 2)), linear2(22)},
      {"maxord < 0", nothing,
       [](Problem& p) {
         // MAXORD, MXSTEP, MXHNIL, H0, HMAX and HMIN are read only when IOPT is 1, so every
         // optional-input case sets it first.
         p.iopt = 1;
         p.iwork[LSODE_IWORK_MAXORD] = -1;
       },
       fixed(text_line("LSODE--  MAXORD (=I1) .LT. 0", 30) + int_line(-1))},
      {"mxstep < 0", nothing,
       [](Problem& p) {
         p.iopt = 1;
         p.iwork[LSODE_IWORK_MXSTEP] = -2;
       },
       fixed(text_line("LSODE--  MXSTEP (=I1) .LT. 0", 30) + int_line(-2))},
      {"mxhnil < 0", nothing,
       [](Problem& p) {
         p.iopt = 1;
         p.iwork[LSODE_IWORK_MXHNIL] = -3;
       },
       fixed(text_line("LSODE--  MXHNIL (=I1) .LT. 0", 30) + int_line(-3))},
      {"h0 away from tout", nothing,
       [](Problem& p) {
         p.iopt = 1;
         // T is 0 and TOUT is 1, so a negative H0 points away from TOUT. The message gives TOUT
         // and T as R1 and R2, then H0 on a line of its own.
         p.rwork[LSODE_RWORK_H0] = -0.1;
       },
       fixed(text_line("LSODE--  TOUT (=R1) BEHIND T (=R2)", 40) + real2_line(1.0, 0.0) +
             text_line("      INTEGRATION DIRECTION IS GIVEN BY H0 (=R1)", 50) + real_line(-0.1))},
      {"hmax < 0", nothing,
       [](Problem& p) {
         p.iopt = 1;
         p.rwork[LSODE_RWORK_HMAX] = -1.0;
       },
       fixed(text_line("LSODE--  HMAX (=R1) .LT. 0.0", 30) + real_line(-1.0))},
      {"hmin < 0", nothing,
       [](Problem& p) {
         p.iopt = 1;
         p.rwork[LSODE_RWORK_HMIN] = -2.0;
       },
       fixed(text_line("LSODE--  HMIN (=R1) .LT. 0.0", 30) + real_line(-2.0))},
      {"lrw short", nothing, [](Problem& p) { p.lrw = 57; },
       fixed(text_line("LSODE--  RWORK LENGTH NEEDED, LENRW (=I1), EXCEEDS LRW (=I2)", 60) +
             int2_line(58, 57)),
       chem(22)},
      {"liw short", nothing, [](Problem& p) { p.liw = 22; },
       fixed(text_line("LSODE--  IWORK LENGTH NEEDED, LENIW (=I1), EXCEEDS LIW (=I2)", 60) +
             int2_line(23, 22)),
       chem(22)},
      {"rtol(2) < 0", nothing,
       [](Problem& p) {
         // ITOL 3 makes RTOL an array and ATOL a scalar, so RTOL(2) is looked at; I1 is the
         // 1-based component 2.
         p.itol = 3;
         p.rtol = {1.0e-6, -1.0e-3};
       },
       fixed(text_line("LSODE--  RTOL(I1) IS R1 .LT. 0.0", 40) + int_line(2) + real_line(-1.0e-3)),
       linear2(22)},
      {"atol(2) < 0", nothing,
       [](Problem& p) {
         p.itol = 2;
         p.atol = {1.0e-9, -5.0e-7};
       },
       fixed(text_line("LSODE--  ATOL(I1) IS R1 .LT. 0.0", 40) + int_line(2) + real_line(-5.0e-7)),
       linear2(22)},
      {"first offending component wins", nothing,
       [](Problem& p) {
         // With ITOL 4 both tolerances are arrays. Component 1 has a bad ATOL and component 2 a
         // bad RTOL. Components are scanned in order, so component 1's ATOL is reported even
         // though RTOL would come first within a component.
         p.itol = 4;
         p.rtol = {1.0e-6, -1.0};
         p.atol = {-1.0, 1.0e-9};
       },
       fixed(text_line("LSODE--  ATOL(I1) IS R1 .LT. 0.0", 40) + int_line(1) + real_line(-1.0)),
       linear2(22)},
      {"zero weight at set-up", nothing,
       [](Problem& p) {
         // With both tolerances 0, the weight RTOL·|y| + ATOL for y = 1 is 0. The set-up refuses
         // it and reports component 1 with the value 0.0.
         p.rtol = {0.0};
         p.atol = {0.0};
       },
       fixed(text_line("LSODE--  EWT(I1) IS R1 .LE. 0.0", 40) + int_line(1) + real_line(0.0))},
      {"tout too close to t", nothing,
       [](Problem& p) {
         p.t = 1.0;
         // At T = 1 the needed distance is about twice the unit roundoff, 2e-14. A distance of
         // 1e-14 is refused here, while 3e-14 starts in InitialStepSize.
         p.tout = 1.0 + 1.0e-14;
       },
       fixed(text_line("LSODE--  TOUT (=R1) TOO CLOSE TO T(=R2) TO START INTEGRATION", 60) +
             real2_line(1.0 + 1.0e-14, 1.0))},
      {"first call with tout beyond tcrit", nothing,
       [](Problem& p) {
         p.itask = 4;
         // On a first call TCRIT is compared with TOUT. TCRIT 0.5 lies behind TOUT 1.0 in the
         // direction of integration, so R1 and R2 are 0.5 and 1.0.
         p.rwork[LSODE_RWORK_TCRIT] = 0.5;
       },
       fixed(text_line("LSODE--  ITASK = 4 OR 5 AND TCRIT (=R1) BEHIND TOUT (=R2)", 60) +
             real2_line(0.5, 1.0))},
  };
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

TEST(LsodeEntryChecks, EachCheckWritesItsMessageAndReturnsMinusThree) {
  expect_refused(illegal_cases());
}

// Two faults at once: the check that comes first in the fixed order reports, and nothing
// after it is looked at.
TEST(LsodeEntryChecks, ChecksRunInTheirFixedOrder) {
  // Each case sets two faults at once. first is the head of the message the earlier check writes.
  // start is decay(22), MF 22 with NEQ 1, unless a band case needs linear2 with its
  // half-bandwidths.
  struct Case {
    const char* name;
    std::function<void(Problem&)> mutate;
    std::string first;  // the text of the message that must appear
    Problem start = decay(22);
  };
  // Shared by the cases whose faults lie among the optional inputs, which are only read with IOPT
  // 1.
  auto iopt1 = [](Problem& p) { p.iopt = 1; };
  const std::vector<Case> cases = {
      {"istate before itask",
       [](Problem& p) {
         p.istate = 0;
         p.itask = 0;
       },
       "LSODE--  ISTATE (=I1) ILLEGAL"},
      {"itask before initialisation",
       [](Problem& p) {
         p.istate = 2;
         p.itask = 6;
       },
       "LSODE--  ITASK (=I1) ILLEGAL"},
      {"initialisation before neq",
       [](Problem& p) {
         // Nothing prepares the problem, so ISTATE 3 meets the not-initialised refusal before NEQ
         // 0 is looked at.
         p.istate = 3;
         p.neq = 0;
       },
       "LSODE--  ISTATE .GT. 1 BUT LSODE NOT INITIALIZED"},
      {"neq before itol",
       [](Problem& p) {
         p.neq = 0;
         p.itol = 0;
       },
       "LSODE--  NEQ (=I1) .LT. 1"},
      {"itol before iopt",
       [](Problem& p) {
         p.itol = 5;
         p.iopt = 2;
       },
       "LSODE--  ITOL (=I1) ILLEGAL"},
      {"iopt before mf",
       [](Problem& p) {
         p.iopt = 2;
         p.mf = 30;
       },
       "LSODE--  IOPT (=I1) ILLEGAL"},
      {"mf before the lengths",
       [](Problem& p) {
         // MF must pass before the work lengths are checked, since the needed lengths depend on
         // it.
         p.mf = 30;
         p.lrw = 1;
       },
       "LSODE--  MF (=I1) ILLEGAL"},
      {"ml before mu",
       [](Problem& p) {
         // ML 5 is out of range against NEQ 2, and MU -1 is too. Only ML is reported.
         p.mf = 24;
         p.iwork[LSODE_IWORK_ML] = 5;
         p.iwork[LSODE_IWORK_MU] = -1;
       },
       "LSODE--  ML (=I1) ILLEGAL.. .LT.0 OR .GE.NEQ (=I2)", linear2(22)},
      {"mu before the optional inputs",
       [iopt1](Problem& p) {
         // MU 2 equals NEQ, and MAXORD is -1 with IOPT 1. The band check comes first.
         p.mf = 25;
         p.iwork[LSODE_IWORK_MU] = 2;
         iopt1(p);
         p.iwork[LSODE_IWORK_MAXORD] = -1;
       },
       "LSODE--  MU (=I1) ILLEGAL.. .LT.0 OR .GE.NEQ (=I2)", linear2(22)},
      {"maxord before mxstep",
       [iopt1](Problem& p) {
         iopt1(p);
         p.iwork[LSODE_IWORK_MAXORD] = -1;
         p.iwork[LSODE_IWORK_MXSTEP] = -1;
       },
       "LSODE--  MAXORD (=I1) .LT. 0"},
      {"mxstep before mxhnil",
       [iopt1](Problem& p) {
         iopt1(p);
         p.iwork[LSODE_IWORK_MXSTEP] = -1;
         p.iwork[LSODE_IWORK_MXHNIL] = -1;
       },
       "LSODE--  MXSTEP (=I1) .LT. 0"},
      {"mxhnil before h0",
       [iopt1](Problem& p) {
         iopt1(p);
         p.iwork[LSODE_IWORK_MXHNIL] = -1;
         p.rwork[LSODE_RWORK_H0] = -1.0;
       },
       "LSODE--  MXHNIL (=I1) .LT. 0"},
      {"h0 before hmax",
       [iopt1](Problem& p) {
         // H0 -1 points away from TOUT 1 and is refused before HMAX is read, under the
         // TOUT-behind-T message.
         iopt1(p);
         p.rwork[LSODE_RWORK_H0] = -1.0;
         p.rwork[LSODE_RWORK_HMAX] = -1.0;
       },
       "LSODE--  TOUT (=R1) BEHIND T (=R2)"},
      {"hmax before hmin",
       [iopt1](Problem& p) {
         iopt1(p);
         p.rwork[LSODE_RWORK_HMAX] = -1.0;
         p.rwork[LSODE_RWORK_HMIN] = -1.0;
       },
       "LSODE--  HMAX (=R1) .LT. 0.0"},
      {"hmin before the lengths",
       [iopt1](Problem& p) {
         iopt1(p);
         p.rwork[LSODE_RWORK_HMIN] = -1.0;
         p.lrw = 1;
       },
       "LSODE--  HMIN (=R1) .LT. 0.0"},
      {"rwork length before iwork length",
       [](Problem& p) {
         // Both lengths are 1, far below what decay(22) needs. The RWORK length is reported, not
         // the IWORK one.
         p.lrw = 1;
         p.liw = 1;
       },
       "LSODE--  RWORK LENGTH NEEDED, LENRW (=I1), EXCEEDS LRW (=I2)"},
      {"iwork length before the tolerances",
       [](Problem& p) {
         p.liw = 1;
         p.rtol = {-1.0};
       },
       "LSODE--  IWORK LENGTH NEEDED, LENIW (=I1), EXCEEDS LIW (=I2)"},
      {"tolerances before tcrit",
       [](Problem& p) {
         // ATOL -1 with ITOL 1, and ITASK 4 with TCRIT 0.5 behind TOUT 1.0. The tolerances are
         // checked first.
         p.atol = {-1.0};
         p.itask = 4;
         p.rwork[LSODE_RWORK_TCRIT] = 0.5;
       },
       "LSODE--  ATOL(I1) IS R1 .LT. 0.0"},
      {"tcrit before the weights",
       [](Problem& p) {
         // TCRIT is behind TOUT, and both tolerances are 0, which would give a zero weight. TCRIT
         // is checked before the weights are formed.
         p.itask = 5;
         p.rwork[LSODE_RWORK_TCRIT] = 0.5;
         p.rtol = {0.0};
         p.atol = {0.0};
       },
       "LSODE--  ITASK = 4 OR 5 AND TCRIT (=R1) BEHIND TOUT (=R2)"},
      {"weights before the start distance",
       [](Problem& p) {
         // The weights are formed and checked before the distance from T to TOUT is tested.
         p.rtol = {0.0};
         p.atol = {0.0};
         p.t = 1.0;
         p.tout = 1.0 + 1.0e-14;
       },
       "LSODE--  EWT(I1) IS R1 .LE. 0.0"},
  };
  for (const Case& c : cases) {
    const Outcome o = run_call(nothing, c.mutate, c.start);
    EXPECT_EQ(o.istate, -3) << c.name;
    // Each message's first line is a blank followed by the head. Only the head is compared, not
    // its padding or value lines.
    const std::string first_line = " " + c.first;
    // The first message's "LSODE--" starts at index 1, after the blank, so searching from index 2
    // finds only a second message.
    EXPECT_EQ(o.messages.substr(0, first_line.size()), first_line) << c.name;
    // One message only.
    EXPECT_EQ(o.messages.find("LSODE--", 2), std::string::npos) << c.name << "\n" << o.messages;
  }
}

TEST(LsodeEntryChecks, LengthsAreReportedEvenWhenRefused) {
  Outcome o = run_call(
      nothing, [](Problem& p) { p.lrw = 57; }, chem(22));
  // chem(22) has N = 3, BDF and a full matrix. LENRW 58 = 20 + 3·(5 + 1) + 3·3 + (3·3 + 2), and
  // LENIW 23 = 20 + 3. Both lengths are filled in even though the call is refused.
  EXPECT_EQ(o.lenrw, 58);
  EXPECT_EQ(o.leniw, 23);
  // Exactly the lengths needed are enough.
  o = run_call(
      nothing,
      [](Problem& p) {
        p.lrw = 58;
        p.liw = 23;
      },
      chem(22));
  // With LRW and LIW set exactly to the needed lengths, the call runs normally.
  EXPECT_EQ(o.istate, 2);
  EXPECT_EQ(o.messages, "");
  // Adams with functional iteration needs no matrix and no pivots.
  o = run_call(
      nothing, [](Problem& p) { p.lrw = 20; },
      [] {
        // MF 10 is Adams with functional iteration and N = 2. LENRW 52 = 20 + 2·(12 + 1) + 3·2
        // with no matrix space, and LENIW is just 20.
        Problem p = linear2(10);
        return p;
      }());
  EXPECT_EQ(o.lenrw, 20 + 16 * 2);
  EXPECT_EQ(o.leniw, 20);
  // Band: ML = MU = 1 with N = 5.
  o = run_call(
      nothing, [](Problem& p) { p.liw = 24; },
      [] {
        // MF 25, N = 5 and ML = MU = 1 give a band matrix of (2·1 + 1 + 1)·5 + 2 = 22 entries. So
        // LENRW = 20 + 5·6 + 15 + 22 = 87 and LENIW = 20 + 5 = 25, and LIW 24 falls one short.
        Problem p = decay(25);
        p.neq = 5;
        p.y.assign(5, 1.0);
        p.iwork[LSODE_IWORK_ML] = 1;
        p.iwork[LSODE_IWORK_MU] = 1;
        return p;
      }());
  EXPECT_EQ(o.lenrw, 87);
  EXPECT_EQ(o.leniw, 25);
  EXPECT_EQ(o.messages,
            text_line("LSODE--  IWORK LENGTH NEEDED, LENIW (=I1), EXCEEDS LIW (=I2)", 60) +
                int2_line(25, 24));
  // N = 65536 with a full matrix: N·N alone is 2^32, which must not wrap to a length that
  // seems to fit; a length beyond the 4-byte range is reported as the largest 4-byte value.
  o = run_call(nothing, [](Problem& p) { p.neq = 65536; });
  // Both default lengths, LRW 500 and LIW 100, are too short here. Only the RWORK length is
  // reported, with LENRW held at 2^31 - 1, while LENIW = 65556 fits and is still returned.
  EXPECT_EQ(o.istate, -3);
  EXPECT_EQ(o.lenrw, 2147483647);
  EXPECT_EQ(o.leniw, 20 + 65536);
  EXPECT_EQ(o.messages,
            text_line("LSODE--  RWORK LENGTH NEEDED, LENRW (=I1), EXCEEDS LRW (=I2)", 60) +
                int2_line(2147483647, 500));
}

TEST(LsodeEntrySetUp, TooMuchAccuracyAtTheStart) {
  const Outcome o = run_call(nothing, [](Problem& p) {
    p.rtol = {1.0e-16};
    p.atol = {1.0e-16};
  });
  EXPECT_EQ(o.istate, -3);
  EXPECT_TRUE(o.untouched);
  EXPECT_EQ(o.marked, 8);
  EXPECT_EQ(o.i_max_err, kMarkI);
  // Twice the roundoff of y = 1 measured in its weight 1/(1e-16·1 + 1e-16).
  const double w = 1.0 / (std::fabs(1.0) * 1.0e-16 + 1.0e-16);
  // The weight is 1/(1e-16 + 1e-16) = 5e15, so the norm of y = 1 is 5e15. TOLSF ≈ 1e-14 · 5e15 · 2
  // = 100. The comparison is exact, so the expression keeps the solver's order of operations.
  const double tolsf = (UNIT_ROUNDOFF * std::sqrt((0.0 + (1.0 * w) * (1.0 * w)) / 1.0)) * 2.0;
  EXPECT_EQ(o.tolsf, tolsf) << std::hexfloat << o.tolsf << " vs " << tolsf;
  EXPECT_EQ(o.messages,
            text_line("LSODE--  AT START OF PROBLEM, TOO MUCH ACCURACY", 50) +
                text_line("      REQUESTED FOR PRECISION OF MACHINE..  SEE TOLSF (=R1)", 60) +
                real_line(o.tolsf));
}

// ---- the set-up of a new problem ----

TEST(LsodeEntrySetUp, InitialStepSize) {
  // One step with ITASK 2 shows the chosen first step in HU.
  Problem p = decay(22);
  // ITASK 2 returns after one step, so HU holds exactly the step the set-up chose.
  p.itask = 2;
  p.call();
  ASSERT_EQ(p.istate, 2);
  // The starting tolerance is the scalar RTOL.
  const double tol = 1.0e-6;
  const double w = 1.0 / (1.0 * 1.0e-6 + 1.0e-9);
  const double s = std::sqrt(((-1.0 * w) * (-1.0 * w)) / 1.0);
  // w ≈ 9.99e5 and f(y) = -1, so s ≈ 9.99e5. Then s²·tol ≈ 9.98e5 and 1/(tol·1·1) = 1e6, where 1
  // is the time scale max(|T|, |TOUT|). So h0 = 1/√1.998e6 ≈ 7.07e-4, well inside the distance 1.
  const double h0 = 1.0 / std::sqrt((s * s) * tol + 1.0 / ((1.0 * tol) * 1.0));
  EXPECT_TRUE(same_bits(p.rwork[LSODE_RWORK_HU], h0)) << p.rwork[LSODE_RWORK_HU] << " vs " << h0;
  EXPECT_EQ(p.steps(), 1);
  // With ITASK 2 the returned T is TCUR itself, not an interpolated point.
  EXPECT_EQ(p.t, p.tcur());

  // Every RTOL 0: the starting tolerance comes from ATOL over the nonzero components.
  Problem z = decay(22);
  // Components 1 and 2 decay at rates 1 and 2, and component 2 starts at 0.
  z.f = three_f;
  z.neq = 2;
  z.y = {2.0, 0.0};
  z.rtol = {0.0};
  z.atol = {1.0e-6};
  z.itask = 2;
  z.call();
  ASSERT_EQ(z.istate, 2);
  {
    // Component 1 gives the starting tolerance ATOL/|y| = 1e-6/2 = 5e-7, and the zero component is
    // skipped. Every weight is 1/(0 + 1e-6) = 1e6, and f(y) = (-2, -0), so the norm is √(4e12/2) ≈
    // 1.41e6.
    const double wz = 1.0 / 1.0e-6;
    const double p1 = -2.0 * wz, p2 = -0.0 * wz;
    const double sz = std::sqrt((0.0 + p1 * p1 + p2 * p2) / 2.0);
    const double tz = 5.0e-7;
    double hz = 1.0 / std::sqrt((sz * sz) * tz + 1.0 / ((1.0 * tz) * 1.0));
    // The first step never exceeds the distance |TOUT - T|, which is 1 here.
    hz = hz < 1.0 ? hz : 1.0;
    EXPECT_TRUE(same_bits(z.rwork[LSODE_RWORK_HU], hz)) << z.rwork[LSODE_RWORK_HU] << " vs " << hz;
  }

  // Backward from T = 0.5 to -6.25 (TIME_SCALE 6.25) with tolerance vectors: the largest RTOL
  // is the starting tolerance, and the step points towards TOUT.
  Problem b = decay(22);
  b.f = three_f;
  b.neq = 2;
  b.y = {2.0, -3.0};
  b.t = 0.5;
  b.tout = -6.25;
  b.itol = 4;
  b.rtol = {1.0e-7, 3.0e-6};
  b.atol = {1.0e-9, 2.0e-8};
  b.itask = 2;
  b.call();
  ASSERT_EQ(b.istate, 2);
  {
    // f(y) = (-2, 6) from three_f, and the starting tolerance is the largest RTOL, 3e-6. The time
    // scale is max(|0.5|, |-6.25|) = 6.25, and the cap is the distance 0.5 - (-6.25) = 6.75.
    const double w1 = 1.0 / (std::fabs(2.0) * 1.0e-7 + 1.0e-9),
                 w2 = 1.0 / (std::fabs(-3.0) * 3.0e-6 + 2.0e-8);
    const double p1 = -2.0 * w1, p2 = 6.0 * w2;
    const double sb = std::sqrt(((0.0 + p1 * p1) + p2 * p2) / 2.0);
    const double tb = 3.0e-6, scale = 6.25;
    double hb = 1.0 / std::sqrt((sb * sb) * tb + 1.0 / ((scale * tb) * scale));
    hb = hb < 6.75 ? hb : 6.75;
    // The sign of the step comes from TOUT lying behind T.
    EXPECT_TRUE(same_bits(b.rwork[LSODE_RWORK_HU], -hb))
        << std::hexfloat << b.rwork[LSODE_RWORK_HU] << " vs " << -hb;
  }

  // Nothing moves: the first step is the whole distance to TOUT.
  Problem c = decay(22);
  // With y' = 0 the formula gives √tol · 100.001 ≈ 0.1. That exceeds the distance, so the step
  // becomes 100.001 - 100.0 as computed in doubles, not the literal 0.001.
  c.f = [](int*, double*, double*, double* yd) { yd[0] = 0.0; };
  c.t = 100.0;
  c.tout = 100.001;
  c.itask = 2;
  c.call();
  ASSERT_EQ(c.istate, 2);
  EXPECT_TRUE(same_bits(c.rwork[LSODE_RWORK_HU], 100.001 - 100.0));

  // HMAX brings the chosen first step down to it.
  Problem m = decay(22);
  m.iopt = 1;
  // HMAX 1e-4 is below the chosen 7.07e-4. The bound multiplies by 1/HMAX and divides, so the
  // result can differ from 1e-4 in the last bit.
  m.rwork[LSODE_RWORK_HMAX] = 1.0e-4;
  m.itask = 2;
  m.call();
  ASSERT_EQ(m.istate, 2);
  EXPECT_TRUE(same_bits(m.rwork[LSODE_RWORK_HU], h0 / (std::fabs(h0) * (1.0 / 1.0e-4))));

  // Just far enough from T to start.
  Problem q = decay(22);
  q.t = 1.0;
  // This distance of 3e-14 clears the needed 2e-14 at T = 1. With ITASK 1 the call then ends with
  // T exactly at TOUT.
  q.tout = 1.0 + 3.0e-14;
  q.call();
  EXPECT_EQ(q.istate, 2);
  EXPECT_EQ(q.t, q.tout);
}

// The starting tolerance lies between 100 units of roundoff and 0.001, whatever the tolerances.
TEST(LsodeEntrySetUp, StartingToleranceIsBounded) {
  struct Case {
    double rtol, atol, start_tol;
  };
  // The third case's starting tolerance is ATOL/|y| = 1e-13. That is below 100·UNIT_ROUNDOFF ≈
  // 1e-12, so it is raised to the floor.
  const Case cases[] = {
      {0.1, 1.0e-9, 0.001},                   // capped
      {0.002, 0.0, 0.001},                    // capped
      {0.0, 1.0e-13, 100.0 * UNIT_ROUNDOFF},  // raised to the floor
      {0.0, 5.0e-4, 5.0e-4},                  // inside: as it is
  };
  for (const Case& c : cases) {
    Problem p = decay(22);
    p.rtol = {c.rtol};
    p.atol = {c.atol};
    p.itask = 2;
    p.call();
    ASSERT_EQ(p.istate, 2);
    ASSERT_EQ(p.steps(), 1);
    const double w = 1.0 / (std::fabs(1.0) * c.rtol + c.atol);
    const double norm = std::sqrt((0.0 + (-1.0 * w) * (-1.0 * w)) / 1.0);
    // The same first-step formula as in InitialStepSize, with the bounded starting tolerance in
    // place of the raw one and a time scale of 1.
    double h0 = 1.0 / std::sqrt((norm * norm) * c.start_tol + 1.0 / ((1.0 * c.start_tol) * 1.0));
    h0 = h0 < 1.0 ? h0 : 1.0;
    EXPECT_TRUE(same_bits(p.rwork[LSODE_RWORK_HU], h0))
        << "rtol " << c.rtol << " atol " << c.atol << ": " << std::hexfloat
        << p.rwork[LSODE_RWORK_HU] << " vs " << h0;
  }
}

TEST(LsodeEntrySetUp, OptionalInputs) {
  // A given H0 is the first step.
  Problem h = decay(22);
  h.iopt = 1;
  h.rwork[LSODE_RWORK_H0] = 1.0e-3;
  h.itask = 2;
  h.call();
  ASSERT_EQ(h.istate, 2);
  EXPECT_EQ(h.rwork[LSODE_RWORK_HU], 1.0e-3);

  // A given H0 that would pass TCRIT is cut to reach it exactly.
  Problem c = decay(22);
  c.f = [](int*, double*, double*, double* yd) { yd[0] = 0.0; };
  c.iopt = 1;
  // y' = 0 keeps the error test from cutting the step, so HU shows the cut to TCRIT alone. The
  // given H0 of 2 becomes 1.0.
  c.rwork[LSODE_RWORK_H0] = 2.0;
  c.itask = 4;
  c.rwork[LSODE_RWORK_TCRIT] = 1.0;
  c.call();
  ASSERT_EQ(c.istate, 2);
  EXPECT_EQ(c.rwork[LSODE_RWORK_HU], 1.0);
  EXPECT_EQ(c.steps(), 1);

  // HMAX bounds every step (up to the rounding of H/(|H|/HMAX)); MAXORD bounds the order.
  Problem p = chem(22);
  p.iopt = 1;
  p.iwork[LSODE_IWORK_MAXORD] = 2;
  p.rwork[LSODE_RWORK_HMAX] = 0.05;
  p.itask = 2;
  while (p.tcur() < 1.0) {
    p.call();
    ASSERT_EQ(p.istate, 2);
    // The 1e-15 relative slack allows for the division that bounds H by HMAX.
    EXPECT_LE(std::fabs(p.rwork[LSODE_RWORK_HU]), 0.05 * (1.0 + 1.0e-15));
    EXPECT_LE(p.iwork[LSODE_IWORK_ORDER], 2);
  }
  // The common block keeps the MAXORD in force after the call.
  EXPECT_EQ(ls0001.MAXORD, 2);
  // Steps of at most 0.05 need at least 20 steps to carry TCUR to 1.0.
  EXPECT_GT(p.steps(), 20);

  // MAXORD above the method's largest order is lowered to it; 0 means the largest.
  Problem q = decay(22);
  q.iopt = 1;
  // 7 is above the BDF limit of 5 that MF 22 uses, so it is lowered to 5.
  q.iwork[LSODE_IWORK_MAXORD] = 7;
  q.call();
  EXPECT_EQ(ls0001.MAXORD, 5);
  // IWORK starts as all zeros, so with IOPT 1 MAXORD, MXSTEP and MXHNIL are 0. This yields the
  // Adams limit of 12 and the defaults of 500 and 10.
  Problem r = decay(12);
  r.iopt = 1;
  r.call();
  EXPECT_EQ(ls0001.MAXORD, 12);
  EXPECT_EQ(ls0001.MXSTEP, 500);
  EXPECT_EQ(ls0001.MXHNIL, 10);
}

// HMAX bounds the first step, chosen or given, forward or backward: the step becomes H0 divided by
// abs(H0)/HMAX, which is not always HMAX to the last bit.
TEST(LsodeEntrySetUp, HmaxBoundsTheFirstStepEitherWay) {
  // The first step chosen for y' = -y from y = 1 with the default tolerances, whichever way.
  const double tol = 1.0e-6;
  const double w = 1.0 / (1.0 * 1.0e-6 + 1.0e-9);
  const double s = std::sqrt(((-1.0 * w) * (-1.0 * w)) / 1.0);
  // Backward to TOUT = -1 the time scale and distance are the same, so the chosen size is the same
  // with the opposite sign.
  const double chosen = 1.0 / std::sqrt((s * s) * tol + 1.0 / ((1.0 * tol) * 1.0));
  struct Case {
    const char* what;
    double tout, h0;  // h0: given, or 0 to let the set-up choose it
    double hmax;
    bool still;  // y' = 0 instead of y' = -y
  };
  const Case cases[] = {
      {"chosen, forward", 1.0, 0.0, 1.0e-5, false},
      {"chosen, backward", -1.0, 0.0, 1.0e-5, false},
      {"given, forward", 1.0, 0.1, 0.03, true},
      {"given, backward", -1.0, -0.1, 0.03, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Problem p = decay(22);
    // The given-H0 cases use y' = 0 so that no error test alters the bounded step.
    if (c.still) p.f = [](int*, double*, double*, double* yd) { yd[0] = 0.0; };
    p.tout = c.tout;
    p.iopt = 1;
    p.rwork[LSODE_RWORK_H0] = c.h0;
    p.rwork[LSODE_RWORK_HMAX] = c.hmax;
    p.itask = 2;
    p.call();
    ASSERT_EQ(p.istate, 2);
    // H0 of 0 leaves the choice to the set-up, so the expected size takes TOUT's sign.
    const double h0 = c.h0 != 0.0 ? c.h0 : std::copysign(chosen, c.tout);
    const double bounded = h0 / (std::fabs(h0) * (1.0 / c.hmax));
    // Checks that the bounded step is not exactly HMAX, so an HMAX stored directly would not match
    // the expected step.
    ASSERT_NE(std::fabs(bounded), c.hmax);  // the case tells the division from HMAX itself
    EXPECT_TRUE(same_bits(p.rwork[LSODE_RWORK_HU], bounded))
        << std::hexfloat << p.rwork[LSODE_RWORK_HU] << " vs " << bounded;
    EXPECT_EQ(p.steps(), 1);
    // The still cases keep y = 1. The decay cases follow e^(-t) at the returned T, which is about
    // ±1e-5.
    EXPECT_NEAR(p.y[0], c.still ? 1.0 : std::exp(-p.t), 1.0e-9);
  }
}

}  // namespace
