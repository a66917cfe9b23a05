// A product and a sum whose result tells two roundings from one: a*x = 1 + 2^-29 + 2^-60 rounds
// to 1 + 2^-29; adding y = 2^-53 is then an exact tie that rounds to even (down). One rounding of
// a*x + y, as a fused multiply-add gives it, would see the 2^-60 and round up.
#pragma once

namespace rounding_tie {

constexpr double kA = 0x1.00000004p+0;  // 1 + 2^-30
constexpr double kX = 0x1.00000004p+0;
constexpr double kY = 0x1p-53;
constexpr double kSeparate = 0x1.00000008p+0;    // 1 + 2^-29
constexpr double kFused = 0x1.0000000800001p+0;  // 1 + 2^-29 + 2^-52

}  // namespace rounding_tie
