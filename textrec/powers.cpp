// Powers x**n and x**y. The special cases and the order of the multiplications are part
// of the results: models and reports are exact to the last bit on top of them.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "textrec/textrec.h"

// Every result is fixed to the last bit in binary64 arithmetic; a build that evaluates double
// expressions wider (in the x87 unit of x86 processors, say) would give other bits.
static_assert(FLT_EVAL_METHOD == 0,
              "results are exact only when double expressions are evaluated in binary64 "
              "(FLT_EVAL_METHOD 0), and this build evaluates them otherwise: build with the "
              "options that make this target compute doubles in binary64 (on x86: -msse2 "
              "-mfpmath=sse)");

namespace textrec {

namespace {

// Whole exponents below this magnitude go through repeated squaring.
constexpr double kWholeLimit = 2097152.0;  // 2^21
// Powers of two up to this magnitude also go through repeated squaring.
constexpr double kPowerOfTwoLimit = 1073741824.0;  // 2^30
// The general case saturates a little before the double range ends: results whose
// binary exponent y*log2(x) exceeds 1023.9 become +infinity, those below -1021.9 become +0.
constexpr double kOverflowBound = 0x1.DDB680117AB12p+1023;   // 2^1023.9
constexpr double kUnderflowBound = 0x1.125FBEE250664p-1022;  // 2^-1021.9
// The quiet NaN with the sign bit clear, written as "NaN" without a sign.
constexpr std::uint64_t kQuietNaN = 0x7FF8000000000000ull;

bool squaring_exponent(double y) {
  const double ay = std::fabs(y);
  if (ay >= 1.0 && ay < kWholeLimit) return std::trunc(ay) == ay;
  if (ay >= kWholeLimit && ay <= kPowerOfTwoLimit) {
    int e = 0;
    return std::frexp(ay, &e) == 0.5;
  }
  return false;
}

}  // namespace

double powdi(double x, std::int32_t n) {
  if (n == 0) return 1.0;
  // The magnitude as unsigned, so that -2^31 has one too.
  std::uint32_t m = n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
  double c = 1.0;
  double s = x;
  // Lowest bit first, up to the bit below the highest set one; the highest bit is the final c*s.
  while (m > 1) {
    if (m & 1u) c = c * s;
    s = s * s;
    m >>= 1;
  }
  const double p = c * s;
  return n < 0 ? 1.0 / p : p;
}

double powdd(double x, double y) {
  if (y == 0.0) return 1.0;
  if (x == 1.0) return 1.0;
  if (squaring_exponent(y)) return powdi(x, static_cast<std::int32_t>(y));
  if (x < 0.0) return std::bit_cast<double>(kQuietNaN);
  if (x == 0.0) {
    if (y < 0.0) return std::numeric_limits<double>::infinity();
    if (y > 0.0) return 0.0;
  }
  const double r = std::pow(x, y);
  if (r > kOverflowBound) return std::numeric_limits<double>::infinity();
  if (r < kUnderflowBound) return 0.0;
  return r;
}

}  // namespace textrec
