// Field writers for I, F, E, D and A codes. They lay out the digits of the digit
// generator; a field too narrow for its value is filled with asterisks.
#include <bit>
#include <cstdint>
#include <cstring>

#include "textrec/layout.h"

namespace textrec {

namespace {

// Significant digits that ever reach the text; later positions print "0".
constexpr int kShownDigits = 16;

void stars(char* out, int w) {
  if (w > 0) std::memset(out, '*', static_cast<std::size_t>(w));
}

void blanks(char*& p, int n) {
  if (n > 0) {
    std::memset(p, ' ', static_cast<std::size_t>(n));
    p += n;
  }
}

// Digit i (1-based) of the buffer.
char digit_at(const DigitBuf& db, int i) { return i <= kShownDigits ? db.digit[i - 1] : '0'; }

// Digits from..to (1-based, inclusive).
void put_digits(char*& p, const DigitBuf& db, int from, int to) {
  for (int i = from; i <= to; ++i) *p++ = digit_at(db, i);
}

void zeros(char*& p, int n) {
  if (n > 0) {
    std::memset(p, '0', static_cast<std::size_t>(n));
    p += n;
  }
}

bool sign_bit(double v) { return (std::bit_cast<std::uint64_t>(v) >> 63) != 0; }

// Every bit zero but perhaps the sign: negative zero prints as positive zero.
bool is_zero(double v) { return (std::bit_cast<std::uint64_t>(v) << 1) == 0; }

bool is_special(double v) { return ((std::bit_cast<std::uint64_t>(v) >> 52) & 0x7FF) == 0x7FF; }

// "NaN" or "INF" right-aligned, "-" before it when the sign bit is set.
void put_special(char* out, int w, double v) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  const bool nan = (bits & ((std::uint64_t{1} << 52) - 1)) != 0;
  const bool neg = sign_bit(v);
  const int len = 3 + (neg ? 1 : 0);
  if (len > w) return stars(out, w);
  char* p = out;
  blanks(p, w - len);
  if (neg) *p++ = '-';
  std::memcpy(p, nan ? "NaN" : "INF", 3);
}

}  // namespace

void put_int_field(char* out, int w, int m, std::int32_t value) {
  const bool neg = value < 0;
  std::uint32_t mag =
      neg ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  char buf[10];
  int nd = 0;  // zero has no significant digit; the minimum count m supplies its "0"
  while (mag != 0) {
    buf[nd++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  }
  const int ndig = nd > m ? nd : m;
  const int len = ndig + (neg ? 1 : 0);
  if (len > w) return stars(out, w);
  char* p = out;
  blanks(p, w - len);
  if (neg) *p++ = '-';
  zeros(p, ndig - nd);
  while (nd > 0) *p++ = buf[--nd];
}

void put_fixed_field(char* out, int w, int d, int k, double value) {
  if (is_special(value)) return put_special(out, w, value);
  const bool zero = is_zero(value);
  const bool neg = !zero && sign_bit(value);  // a subnormal keeps its sign
  DigitBuf db;
  gen_digits(value, k + d, DigitMode::Decimals, db);
  const int t = zero ? db.q : db.q + k;  // digits before the decimal point
  int r = w - d - 1 - (neg ? 1 : 0);     // room before the point
  char* p = out;
  if (t >= 1) {
    if (r < t) return stars(out, w);
    blanks(p, r - t);
    if (neg) *p++ = '-';
    put_digits(p, db, 1, t);
    *p++ = '.';
    put_digits(p, db, t + 1, t + d);
    return;
  }
  if (t + d < 1) {
    // No digit falls within the decimals: the value has rounded to zero, unsigned.
    r = w - d - 1;
    if (r < 0) return stars(out, w);
    blanks(p, r - 1);
    if (r > 0) *p++ = '0';
    *p++ = '.';
    zeros(p, d);
    return;
  }
  if (r < 0) return stars(out, w);
  blanks(p, r - 1);
  if (neg) *p++ = '-';
  if (r > 0) *p++ = '0';
  *p++ = '.';
  zeros(p, -t);
  put_digits(p, db, 1, d + t);
}

void put_exp_field(char* out, int w, int d, int e, int k, char letter, double value) {
  if (is_special(value)) return put_special(out, w, value);
  if (e < 0) e = 2;
  const bool zero = is_zero(value);
  const bool neg = !zero && sign_bit(value);
  if (zero) k = 0;
  int h = w - (neg ? 1 : 0) - d - e - 3;  // room left of the digits
  if (h < 0 || (h == 0 && k > 0)) return stars(out, w);
  if (k > d + 1 || d + k < 0) return stars(out, w);

  // With k > 0 the field shows d + 1 significant digits (k before the point), so that is
  // where the value is rounded; with k <= 0 it shows d + k.
  DigitBuf db;
  gen_digits(value, k > 0 ? d + 1 : d + k, DigitMode::Significant, db);
  const int expo = zero ? 0 : db.q - k;
  const int aexp = expo < 0 ? -expo : expo;
  int expdigits = 1;
  for (int a = aexp; a >= 10; a /= 10) ++expdigits;
  bool drop_letter = false;
  if (expdigits > e) {
    if (e == 2 && expdigits == 3) {
      drop_letter = true;
    } else {
      return stars(out, w);
    }
  }

  const bool reserved = h > 0;
  if (reserved) --h;
  char* p = out;
  blanks(p, h);
  if (neg) *p++ = '-';
  if (k > 0) {
    put_digits(p, db, 1, k);
    *p++ = '.';
    put_digits(p, db, k + 1, d + 1);
  } else {
    if (reserved) *p++ = '0';
    *p++ = '.';
    zeros(p, -k);
    put_digits(p, db, 1, d + k);
  }

  if (!drop_letter) *p++ = letter;
  *p++ = expo < 0 ? '-' : '+';
  const int width = drop_letter ? 3 : e;
  int a = aexp;
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + a % 10);
    a /= 10;
  }
}

int text_field_width(int w, int len) { return w < 0 ? len : w; }

void put_text_field(char* out, int w, const char* s, int len) {
  if (len <= 0) {
    if (w > 0) std::memset(out, ' ', static_cast<std::size_t>(w));
  } else if (w < 0 || w == len) {
    std::memcpy(out, s, static_cast<std::size_t>(len));
  } else if (w < len) {
    std::memcpy(out, s, static_cast<std::size_t>(w));
  } else {
    std::memset(out, ' ', static_cast<std::size_t>(w - len));
    std::memcpy(out + (w - len), s, static_cast<std::size_t>(len));
  }
}

}  // namespace textrec
