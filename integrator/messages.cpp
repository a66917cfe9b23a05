/*
 * Forwards one catalogue line, with its value counts and values, to xerrwv in one call.
 */
#include "integrator/messages.h"

#include "integrator/ls0001.h"

namespace lsmsg {

void say(const SolverText& text, Ints ivals, Reals rvals) {
  xerrwv(text.chars, text.length, text.number, text.level, ivals.count, ivals.i1, ivals.i2,
         rvals.count, rvals.r1, rvals.r2);
}

}  // namespace lsmsg
