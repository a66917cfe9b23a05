// The entry allocates nothing: every vector lives in the caller's work arrays.
#include <gtest/gtest.h>

#include <cstddef>

#include "tests/integrator/lsode_fixtures.h"

#include "support/alloc_counter.h"

using alloc_counter::allocations;
using alloc_counter::counting;

namespace {

using namespace lsfix;

TEST(LsodeAllocation, NoHeapUseOnAnyPath) {
  // The counter itself works (volatile, so the compiler cannot drop the unused pair).
  counting = true;
  void* volatile probe = malloc(16);
  counting = false;
  free(probe);
  ASSERT_EQ(allocations, 1);
  allocations = 0;

  // Stiff kinetics over decades with the BDF chord forms; the decay over a few units with
  // every Adams form and the two matrix-free BDF forms.
  struct Run {
    Problem p;
    double scale;  // output times are scale * 10^k, or scale * k on a linear schedule
    bool decades;
  };
  std::vector<Run> runs;
  for (int mf : {21, 22, 24, 25}) runs.push_back({chem(mf), 0.4, true});
  for (int mf : {10, 11, 12, 13, 14, 15, 20, 23}) runs.push_back({decay(mf), 0.4, false});
  for (Run& r : runs) {
    Problem& p = r.p;
    auto when = [&r](int k) { return r.decades ? r.scale * std::pow(10.0, k) : r.scale * (k + 1); };
    counting = true;
    for (int k = 0; k <= 6; ++k) {
      p.tout = when(k);
      p.call();
    }
    p.istate = 3;  // changed inputs
    p.rtol = {1.0e-7};
    p.tout = when(7);
    p.call();
    p.itask = 5;  // one step at a time, never beyond TCRIT
    p.rwork[LSODE_RWORK_TCRIT] = when(8);
    p.tout = when(8);
    for (int k = 0; k < 5; ++k) p.call();
    counting = false;
    EXPECT_EQ(p.istate, 2) << "mf " << p.mf;
    EXPECT_EQ(allocations, 0) << "mf " << p.mf;
    allocations = 0;
  }
}

}  // namespace
