// The digit generator: the single conversion from a double to decimal digits. Every
// numeric field and the free-format writer take their digits from here, so that a value
// prints the same digits wherever it appears.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "textrec/textrec.h"

namespace textrec {

namespace {

constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << 52) - 1;
constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << 52;
constexpr int kExpAllOnes = 0x7FF;
constexpr int kExactDigits = 17;  // digits taken from the binary significand
constexpr int kBufDigits = 20;    // the exact ones followed by three "0"

// q estimate from the biased exponent B: floor((B*19728 - 20181744) / 65536), where
// 19728/65536 approximates log10(2) and 20181744 = 1023*19728 removes the bias.
constexpr int kLog10Num = 19728;
constexpr int kLog10Bias = 20181744;

}  // namespace

void gen_digits(double value, int count, DigitMode mode, DigitBuf& out) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const int biased = static_cast<int>((bits >> 52) & kExpAllOnes);
  out.q = 0;

  // 1. Infinity and NaN from the exponent field alone.
  if (biased == kExpAllOnes) {
    out.special = (bits & kFractionMask) != 0 ? DigitBuf::NaN : DigitBuf::Inf;
    std::memset(out.digit, '0', kBufDigits);
    return;
  }
  out.special = DigitBuf::Number;

  // 2. Zero and subnormals: twenty zeros, q = 0.
  if (biased == 0) {
    std::memset(out.digit, '0', kBufDigits);
    return;
  }

  // 3. Bring x near [1, 10) with one rounded operation by a power of ten formed by
  //    binary powering (the same products as powdi).
  double x = std::bit_cast<double>(bits & ~(std::uint64_t{1} << 63));
  int q = (biased * kLog10Num - kLog10Bias) >> 16;  // arithmetic shift: floor
  if (q != 0) {
    const double p = powdi(10.0, q > 0 ? q : -q);
    x = q > 0 ? x / p : x * p;
  }

  // 4. One more decade when the estimate fell short.
  if (x >= 10.0) {
    q += 2;
    x = x / 10.0;
  } else {
    q += 1;
  }

  // 5. Exact truncated expansion of the significand as a fixed-point number with 52
  //    fraction bits, shifted by x's unbiased exponent (0 to 3).
  std::uint64_t xb = std::bit_cast<std::uint64_t>(x);
  int shift = static_cast<int>((xb >> 52) & kExpAllOnes) - 1023;
  if (shift < 0) {
    // Only for a few binades near 1e-264 and 1e-205 is the estimate one too high and
    // x below 1; one more rounded multiplication brings it back.
    x = x * 10.0;
    q -= 1;
    xb = std::bit_cast<std::uint64_t>(x);
    shift = static_cast<int>((xb >> 52) & kExpAllOnes) - 1023;
  }
  std::uint64_t v = ((xb & kFractionMask) | kHiddenBit) << shift;
  for (int i = 0; i < kExactDigits; ++i) {
    out.digit[i] = static_cast<char>('0' + (v >> 52));
    v = (v & kFractionMask) * 10;
  }
  std::memset(out.digit + kExactDigits, '0', kBufDigits - kExactDigits);

  // 6. Round half away from zero at digit j of the truncated expansion.
  const long long n = mode == DigitMode::Significant ? static_cast<long long>(count) + 1
                                                     : static_cast<long long>(count) + 1 + q;
  if (n > 0) {
    const int j = static_cast<int>(std::min<long long>(n, kExactDigits));
    char* d = out.digit;
    if (d[j - 1] >= '5') {
      d[j - 1] = '0';
      int i = j - 2;
      while (i >= 0 && d[i] == '9') d[i--] = '0';
      if (i >= 0) {
        ++d[i];
      } else {
        d[0] = '1';  // the carry passed the first digit
        ++q;
      }
    }
    // 7. Never more than 16 significant digits.
    if (j == kExactDigits) d[kExactDigits - 1] = '0';
  }
  out.q = q;
}

}  // namespace textrec
