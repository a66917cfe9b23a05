// The entry's messages: every illegal input with its exact lines and ISTATE -3, the two aborts
// that end the run, and the failure and warning messages of the step loop.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "integrator/ls0001.h"
#include "tests/harness/run_process.h"
#include "tests/integrator/lsode_fixtures.h"
#include "textrec/channels.h"

namespace {

using namespace lsfix;
using harness::ProcResult;

// What a child reports after the call under test, below the solver's lines.
struct Outcome {
  int status = -1;
  std::string messages;
  int istate = 0;
  bool untouched = false;  // Y and T as before the call
  double tolsf = 0.0;
  int lenrw = 0, leniw = 0;
  double tcur = 0.0, h = 0.0;
  int i_max_err = 0;
  int marked = 0;  // how many of RWORK(11..13), IWORK(11..15) still hold the marks
};

// Marks in the optional outputs, to see which of them a call writes.
constexpr double kMarkR = -7.25;
constexpr int kMarkI = -77;
void mark_outputs(Problem& p) {
  for (int k = LSODE_RWORK_HU; k <= LSODE_RWORK_TOLSF; ++k) p.rwork[k] = kMarkR;
  for (int k = LSODE_IWORK_STEP_COUNT; k <= LSODE_IWORK_I_MAX_ERR; ++k) p.iwork[k] = kMarkI;
}
int still_marked(const Problem& p) {
  int count = 0;
  for (int k = LSODE_RWORK_HU; k <= LSODE_RWORK_TCUR; ++k) count += p.rwork[k] == kMarkR ? 1 : 0;
  for (int k = LSODE_IWORK_STEP_COUNT; k <= LSODE_IWORK_ORDER; ++k)
    count += p.iwork[k] == kMarkI ? 1 : 0;
  return count;
}

void trailer(const Problem& p, bool untouched) {
  textrec::flush_all();
  std::printf("#%d %d %a %d %d %a %a %d %d\n", p.istate, untouched ? 1 : 0,
              p.rwork[LSODE_RWORK_TOLSF], p.iwork[LSODE_IWORK_LENRW], p.iwork[LSODE_IWORK_LENIW],
              p.tcur(), p.rwork[LSODE_RWORK_H], p.iwork[LSODE_IWORK_I_MAX_ERR], still_marked(p));
  std::fflush(stdout);
}

Outcome parse(const ProcResult& r) {
  Outcome o;
  o.status = r.status;
  const std::size_t at = r.out.rfind('#');
  if (at == std::string::npos) {
    o.messages = r.out;
    return o;
  }
  o.messages = r.out.substr(0, at);
  int untouched = 0;
  std::sscanf(r.out.c_str() + at + 1, "%d %d %la %d %d %la %la %d %d", &o.istate, &untouched,
              &o.tolsf, &o.lenrw, &o.leniw, &o.tcur, &o.h, &o.i_max_err, &o.marked);
  o.untouched = untouched != 0;
  return o;
}

// Runs prepare (calls expected to succeed) and then the call under test in a child; the
// optional outputs carry marks from before that call.
Outcome run_call(const std::function<void(Problem&)>& prepare,
                 const std::function<void(Problem&)>& mutate, Problem start = decay(22)) {
  return parse(harness::run_child([&] {
    ls0001 = Ls0001{};
    Problem p = start;
    prepare(p);
    mutate(p);
    mark_outputs(p);
    const std::vector<double> y0 = p.y;
    const double t0 = p.t;
    p.call();
    trailer(p, p.y == y0 && std::memcmp(&p.t, &t0, sizeof t0) == 0);
  }));
}

// The state that prepare leaves, for the values a message prints.
Problem prepared(const std::function<void(Problem&)>& prepare, Problem start = decay(22)) {
  ls0001 = Ls0001{};
  Problem p = start;
  prepare(p);
  return p;
}

void nothing(Problem&) {}
void one_step_to_1(Problem& p) {
  p.call();
  ASSERT_EQ(p.istate, 2);
}

struct IllegalCase {
  const char* name;
  std::function<void(Problem&)> prepare;
  std::function<void(Problem&)> mutate;
  std::function<std::string(const Problem&)> expected;  // from the prepared state
  Problem start = decay(22);
};

std::vector<IllegalCase> illegal_cases() {
  const std::string m1 = "LSODE--  ISTATE (=I1) ILLEGAL", m2 = "LSODE--  ITASK (=I1) ILLEGAL",
                    m4 = "LSODE--  NEQ (=I1) .LT. 1", m6 = "LSODE--  ITOL (=I1) ILLEGAL",
                    m7 = "LSODE--  IOPT (=I1) ILLEGAL", m8 = "LSODE--  MF (=I1) ILLEGAL",
                    m9 = "LSODE--  ML (=I1) ILLEGAL.. .LT.0 OR .GE.NEQ (=I2)",
                    m10 = "LSODE--  MU (=I1) ILLEGAL.. .LT.0 OR .GE.NEQ (=I2)";
  auto fixed = [](std::string s) { return [s](const Problem&) { return s; }; };
  std::vector<IllegalCase> v = {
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
      {"neq 0", nothing, [](Problem& p) { p.neq = 0; }, fixed(text_line(m4, 30) + int_line(0))},
      {"neq -3", nothing, [](Problem& p) { p.neq = -3; }, fixed(text_line(m4, 30) + int_line(-3))},
      {"istate 3 with neq increased", one_step_to_1,
       [](Problem& p) {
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
  for (int mf : {26, 30, 9, -12, 0, 16, 19}) {
    v.push_back(
        {"mf", nothing, [mf](Problem& p) { p.mf = mf; }, fixed(text_line(m8, 30) + int_line(mf))});
  }
  const std::vector<IllegalCase> more = {
      {"ml = neq", nothing,
       [](Problem& p) {
         p.mf = 24;
         p.iwork[LSODE_IWORK_ML] = 2;
       },
       fixed(text_line(m9, 50) + int2_line(2, 2)), linear2(22)},
      {"ml < 0", nothing,
       [](Problem& p) {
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
         p.itol = 4;
         p.rtol = {1.0e-6, -1.0};
         p.atol = {-1.0, 1.0e-9};
       },
       fixed(text_line("LSODE--  ATOL(I1) IS R1 .LT. 0.0", 40) + int_line(1) + real_line(-1.0)),
       linear2(22)},
      {"zero weight at set-up", nothing,
       [](Problem& p) {
         p.rtol = {0.0};
         p.atol = {0.0};
       },
       fixed(text_line("LSODE--  EWT(I1) IS R1 .LE. 0.0", 40) + int_line(1) + real_line(0.0))},
      {"tout too close to t", nothing,
       [](Problem& p) {
         p.t = 1.0;
         p.tout = 1.0 + 1.0e-14;
       },
       fixed(text_line("LSODE--  TOUT (=R1) TOO CLOSE TO T(=R2) TO START INTEGRATION", 60) +
             real2_line(1.0 + 1.0e-14, 1.0))},
      {"itask 3 with tout behind the last step", one_step_to_1,
       [](Problem& p) {
         p.itask = 3;
         p.tout = p.tcur() - 2.0 * p.rwork[LSODE_RWORK_HU];
       },
       [](const Problem& p) {
         const double tout = p.tcur() - 2.0 * p.rwork[LSODE_RWORK_HU];
         const double tp = p.tcur() - ((UNIT_ROUNDOFF * 100.0) + 1.0) * p.rwork[LSODE_RWORK_HU];
         return text_line("LSODE--  ITASK = I1 AND TOUT (=R1) BEHIND TCUR - HU (= R2)", 60) +
                int_line(3) + real2_line(tout, tp);
       }},
      {"tcrit behind tcur", one_step_to_1,
       [](Problem& p) {
         p.itask = 4;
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
      {"first call with tout beyond tcrit", nothing,
       [](Problem& p) {
         p.itask = 4;
         p.rwork[LSODE_RWORK_TCRIT] = 0.5;
       },
       fixed(text_line("LSODE--  ITASK = 4 OR 5 AND TCRIT (=R1) BEHIND TOUT (=R2)", 60) +
             real2_line(0.5, 1.0))},
      {"continuation with tout beyond tcrit", one_step_to_1,
       [](Problem& p) {
         p.itask = 4;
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
         const double tout = p.tcur() - 2.0 * p.rwork[LSODE_RWORK_HU];
         const double tp = p.tcur() - ((UNIT_ROUNDOFF * 100.0) + 1.0) * p.rwork[LSODE_RWORK_HU];
         return text_line("INTDY--  T (=R1) ILLEGAL", 30) + real_line(tout) +
                text_line("      T NOT IN INTERVAL TCUR - HU (= R1) TO TCUR (=R2)", 60) +
                real2_line(tp, p.tcur()) +
                text_line("LSODE--  TROUBLE FROM INTDY. ITASK = I1, TOUT = R1", 50) + int_line(1) +
                real_line(tout);
       }},
  };
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

TEST(LsodeIllegalInput, EachCheckWritesItsMessageAndReturnsMinusThree) {
  for (const IllegalCase& c : illegal_cases()) {
    const Problem before = prepared(c.prepare, c.start);
    const Outcome o = run_call(c.prepare, c.mutate, c.start);
    EXPECT_EQ(o.status, 0) << c.name;
    EXPECT_EQ(o.istate, -3) << c.name;
    EXPECT_TRUE(o.untouched) << c.name;
    EXPECT_EQ(o.marked, 8) << c.name;  // no optional output is written
    EXPECT_EQ(o.i_max_err, kMarkI) << c.name;
    EXPECT_EQ(o.tolsf, kMarkR) << c.name;
    EXPECT_EQ(o.messages, c.expected(before)) << c.name;
  }
}

// Two faults at once: the check that comes first in the fixed order reports, and nothing
// after it is looked at.
TEST(LsodeIllegalInput, ChecksRunInTheirFixedOrder) {
  struct Case {
    const char* name;
    std::function<void(Problem&)> mutate;
    std::string first;  // the text of the message that must appear
    Problem start = decay(22);
  };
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
         p.mf = 30;
         p.lrw = 1;
       },
       "LSODE--  MF (=I1) ILLEGAL"},
      {"ml before mu",
       [](Problem& p) {
         p.mf = 24;
         p.iwork[LSODE_IWORK_ML] = 5;
         p.iwork[LSODE_IWORK_MU] = -1;
       },
       "LSODE--  ML (=I1) ILLEGAL.. .LT.0 OR .GE.NEQ (=I2)", linear2(22)},
      {"mu before the optional inputs",
       [iopt1](Problem& p) {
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
         p.atol = {-1.0};
         p.itask = 4;
         p.rwork[LSODE_RWORK_TCRIT] = 0.5;
       },
       "LSODE--  ATOL(I1) IS R1 .LT. 0.0"},
      {"tcrit before the weights",
       [](Problem& p) {
         p.itask = 5;
         p.rwork[LSODE_RWORK_TCRIT] = 0.5;
         p.rtol = {0.0};
         p.atol = {0.0};
       },
       "LSODE--  ITASK = 4 OR 5 AND TCRIT (=R1) BEHIND TOUT (=R2)"},
      {"weights before the start distance",
       [](Problem& p) {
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
    const std::string first_line = " " + c.first;
    EXPECT_EQ(o.messages.substr(0, first_line.size()), first_line) << c.name;
    // One message only.
    EXPECT_EQ(o.messages.find("LSODE--", 2), std::string::npos) << c.name << "\n" << o.messages;
  }
}

TEST(LsodeIllegalInput, LengthsAreReportedEvenWhenRefused) {
  Outcome o = run_call(
      nothing, [](Problem& p) { p.lrw = 57; }, chem(22));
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
  EXPECT_EQ(o.istate, 2);
  EXPECT_EQ(o.messages, "");
  // Adams with functional iteration needs no matrix and no pivots.
  o = run_call(
      nothing, [](Problem& p) { p.lrw = 20; },
      [] {
        Problem p = linear2(10);
        return p;
      }());
  EXPECT_EQ(o.lenrw, 20 + 16 * 2);
  EXPECT_EQ(o.leniw, 20);
  // Band: ML = MU = 1 with N = 5.
  o = run_call(
      nothing, [](Problem& p) { p.liw = 24; },
      [] {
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
  EXPECT_EQ(o.istate, -3);
  EXPECT_EQ(o.lenrw, 2147483647);
  EXPECT_EQ(o.leniw, 20 + 65536);
  EXPECT_EQ(o.messages,
            text_line("LSODE--  RWORK LENGTH NEEDED, LENRW (=I1), EXCEEDS LRW (=I2)", 60) +
                int2_line(2147483647, 500));
}

TEST(LsodeIllegalInput, TooMuchAccuracyAtTheStart) {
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
  const double tolsf = (UNIT_ROUNDOFF * std::sqrt((0.0 + (1.0 * w) * (1.0 * w)) / 1.0)) * 2.0;
  EXPECT_EQ(o.tolsf, tolsf) << std::hexfloat << o.tolsf << " vs " << tolsf;
  EXPECT_EQ(o.messages,
            text_line("LSODE--  AT START OF PROBLEM, TOO MUCH ACCURACY", 50) +
                text_line("      REQUESTED FOR PRECISION OF MACHINE..  SEE TOLSF (=R1)", 60) +
                real_line(o.tolsf));
}

// --- Aborts: the run ends with exit status 0 after messages 301/302 and 303 ---

const std::string kAbort = text_line("LSODE--  RUN ABORTED.. APPARENT INFINITE LOOP", 50);

void say_returned(const Problem& p) {
  textrec::flush_all();
  std::printf("returned %d\n", p.istate);
  std::fflush(stdout);
}

TEST(LsodeAbort, FifthSameTimeFirstCallEndsTheRun) {
  const ProcResult r = harness::run_child([] {
    ls0001 = Ls0001{};
    Problem p = decay(22);
    p.t = p.tout = 2.5;
    for (int k = 0; k < 5; ++k) {
      p.call();
      say_returned(p);
    }
  });
  EXPECT_EQ(r.status, 0);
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
      p.itask = 1;
      p.itol = 1;
    };
    same(4);
    rejected(1, 1, 0);  // ITOL: the count starts again
    same(2);
    rejected(1, 0, 1);  // ITASK: checked before the same-time test
    same(1);
    rejected(2, 1, 1);  // continuation: not initialised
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
      if (k == 2) {  // a same-time first call does not break the row
        p.istate = 1;
        p.tout = p.t;
        p.call();
        say_returned(p);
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
  EXPECT_EQ(r.out, round + "returned 2\n" + round + "returned 2\n");
}

// --- Failures and warnings of the step loop ---

TEST(LsodeFailure, MxstepStepsOnOneCall) {
  const Outcome o = run_call(nothing, [](Problem& p) {
    p.iopt = 1;
    p.iwork[LSODE_IWORK_MXSTEP] = 5;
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
    std::printf("#%d %d %a %a %a\n", p.istate, p.steps(), p.t, p.tcur(), p.y[0] - p.history()[0]);
  });
  int istate = 0, steps = 0;
  double t = 0, tcur = 0, diff = 1;
  const std::size_t at = quiet.out.rfind('#');
  ASSERT_NE(at, std::string::npos);
  std::sscanf(quiet.out.c_str() + at + 1, "%d %d %la %la %la", &istate, &steps, &t, &tcur, &diff);
  EXPECT_EQ(istate, -1);
  EXPECT_EQ(steps, 5);
  EXPECT_EQ(t, tcur);
  EXPECT_EQ(diff, 0.0);  // Y is HISTORY column 1

  const ProcResult again = harness::run_child([&p] {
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
        p.t = 1.0e20;
        p.tout = 2.0e20;
        p.iopt = 1;
        p.rwork[LSODE_RWORK_HMAX] = 1.0;
        p.iwork[LSODE_IWORK_MXSTEP] = 4;
        p.iwork[LSODE_IWORK_MXHNIL] = 2;
      },
      start);
  EXPECT_EQ(o.istate, -1);
  const std::string w1 =
      text_line("LSODE--  WARNING..INTERNAL T (=R1) AND H (=R2) ARE", 50) +
      text_line("      SUCH THAT IN THE MACHINE, T + H = T ON THE NEXT STEP", 60) +
      text_line("      (H = STEP SIZE). SOLVER WILL CONTINUE ANYWAY", 50);
  const std::string value_prefix = "      IN ABOVE,  R1 =  0.1000000000000D+21   R2 =";
  std::istringstream lines(o.messages);
  std::string all, line;
  std::vector<std::string> v;
  while (std::getline(lines, line)) v.push_back(line + "\n");
  ASSERT_EQ(v.size(), 4u + 4u + 2u + 1u + 4u) << o.messages;
  EXPECT_EQ(v[0] + v[1] + v[2], w1);
  EXPECT_EQ(v[3].substr(0, value_prefix.size()), value_prefix);
  EXPECT_EQ(v[4] + v[5] + v[6], w1);
  EXPECT_EQ(v[7].substr(0, value_prefix.size()), value_prefix);
  EXPECT_EQ(v[8] + v[9] + v[10],
            text_line("LSODE--  ABOVE WARNING HAS BEEN ISSUED I1 TIMES.", 50) +
                text_line("      IT WILL NOT BE ISSUED AGAIN FOR THIS PROBLEM", 50) + int_line(2));
  EXPECT_EQ(v[11], text_line("LSODE--  AT CURRENT T (=R1), MXSTEP (=I1) STEPS", 50));
}

}  // namespace
