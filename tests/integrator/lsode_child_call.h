// A call of the integrator made in a child process, with what it wrote and left behind, for
// the tests of refused calls, aborts and failures.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "integrator/ls0001.h"
#include "tests/harness/run_process.h"
#include "tests/integrator/lsode_fixtures.h"
#include "textrec/channels.h"

namespace lsfix {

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
inline constexpr double kMarkR = -7.25;
inline constexpr int kMarkI = -77;
inline void mark_outputs(Problem& p) {
  for (int k = LSODE_RWORK_HU; k <= LSODE_RWORK_TOLSF; ++k) p.rwork[k] = kMarkR;
  for (int k = LSODE_IWORK_STEP_COUNT; k <= LSODE_IWORK_I_MAX_ERR; ++k) p.iwork[k] = kMarkI;
}
inline int still_marked(const Problem& p) {
  int count = 0;
  for (int k = LSODE_RWORK_HU; k <= LSODE_RWORK_TCUR; ++k) count += p.rwork[k] == kMarkR ? 1 : 0;
  for (int k = LSODE_IWORK_STEP_COUNT; k <= LSODE_IWORK_ORDER; ++k)
    count += p.iwork[k] == kMarkI ? 1 : 0;
  return count;
}

inline void trailer(const Problem& p, bool untouched) {
  textrec::flush_all();
  std::printf("#%d %d %a %d %d %a %a %d %d\n", p.istate, untouched ? 1 : 0,
              p.rwork[LSODE_RWORK_TOLSF], p.iwork[LSODE_IWORK_LENRW], p.iwork[LSODE_IWORK_LENIW],
              p.tcur(), p.rwork[LSODE_RWORK_H], p.iwork[LSODE_IWORK_I_MAX_ERR], still_marked(p));
  std::fflush(stdout);
}

inline Outcome parse(const harness::ProcResult& r) {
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
inline Outcome run_call(const std::function<void(Problem&)>& prepare,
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
inline Problem prepared(const std::function<void(Problem&)>& prepare, Problem start = decay(22)) {
  ls0001 = Ls0001{};
  Problem p = start;
  prepare(p);
  return p;
}

inline void nothing(Problem&) {}
inline void one_step_to_1(Problem& p) {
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

// Each call is refused: its messages exactly, ISTATE -3, and Y, T and every optional output left
// as they were.
inline void expect_refused(const std::vector<IllegalCase>& cases) {
  for (const IllegalCase& c : cases) {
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

}  // namespace lsfix
