#include "integrator/messages.h"

#include "integrator/ls0001.h"

namespace lsmsg {

void say(const SolverText& text, int number, int nint, int i1, int i2, int nreal, double r1, double r2, int level) {
  xerrwv(text.chars, text.length, number, level, nint, i1, i2, nreal, r1, r2);
}

}  // namespace lsmsg
