// Free-format input: values separated by commas, blanks or line ends, with null values,
// repeat counts and "/", and the exact conversion of decimal text to double.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

#include "textrec/channels.h"
#include "textrec/input_lines.h"
#include "textrec/textrec.h"

namespace textrec {

namespace {

constexpr const char* kIllegalNumeric = "Illegal character in numeric input";
constexpr const char* kPastEnd = "Attempt to read past end of file";

// Mantissa digits are taken while M is below this bound (and 10M + digit still fits).
constexpr std::uint64_t kMantissaBound = 429496730ull << 32;

// M is below 2^64, so only decimal exponents L from -342 to 308 can give a finite, non-zero
// result: from 309 up the power of ten, and so the result, is infinite, and below -342 the
// result is zero. L held within this bound gives the same infinity or zero and keeps the
// power's argument a 4-byte integer.
constexpr std::int64_t kScaleLimit = 1000;

// The exponent value is held at this bound. The mantissa digits move L by one each at most, so
// by less than the longest line: a held exponent still leaves L beyond the scale limit on the
// side of its true value, whatever the digits, and no sum comes near the 64-bit range.
constexpr std::int64_t kExponentLimit = 1'000'000'000'000'000;
static_assert(kExponentLimit - static_cast<std::int64_t>(kMaxRecordLength) > kScaleLimit);

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Converts M to double by dropping every bit below its 53 leading ones (truncation).
double truncate_to_double(std::uint64_t m) {
  if ((m >> 53) == 0) return static_cast<double>(m);
  int shift = 64 - std::countl_zero(m) - 53;
  return static_cast<double>((m >> shift) << shift);
}

struct Reader {
  int unit;
  std::string line;
  std::size_t pos = 0;

  [[noreturn]] void past_end() const { io_error_runtime("READ", unit, kPastEnd); }
  [[noreturn]] void illegal() const { io_error_runtime("READ", unit, kIllegalNumeric); }

  void next_line() {
    if (!read_line(unit, line)) past_end();
    pos = 0;
  }

  // Moves to the next character that is not a blank, over line ends and empty lines.
  void skip_blanks() {
    for (;;) {
      while (pos < line.size() && line[pos] == ' ') ++pos;
      if (pos < line.size()) return;
      next_line();
    }
  }

  // A quoted text; it may run over line ends, which add nothing. pos is at the opening quote.
  std::string quoted() {
    const char q = line[pos++];
    std::string text;
    for (;;) {
      if (pos >= line.size()) {
        next_line();
        continue;
      }
      char c = line[pos++];
      if (c == q) {
        if (pos < line.size() && line[pos] == q) {
          text.push_back(q);
          ++pos;
          continue;
        }
        return text;
      }
      text.push_back(c);
    }
  }

  // An unquoted value: up to the next blank, comma, "/" or line end.
  std::string_view unquoted() {
    std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != ',' && line[pos] != '/') ++pos;
    return std::string_view(line).substr(start, pos - start);
  }

  void assign(const InItem& item, std::string_view text, bool was_quoted) const {
    switch (item.kind) {
      case InItem::Text:
        assign_text(static_cast<char*>(item.p), item.len, text.data(),
                    static_cast<int>(text.size()));
        break;
      case InItem::Real: {
        double v;
        if (was_quoted || !convert_real(text, v)) illegal();
        *static_cast<double*>(item.p) = v;
        break;
      }
      case InItem::Int: {
        std::int32_t v;
        if (was_quoted || !convert_int(text, v)) illegal();
        *static_cast<std::int32_t*>(item.p) = v;
        break;
      }
    }
  }
};

}  // namespace

bool convert_real(std::string_view t, double& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';

  // 1. Mantissa into M, exactly, while it stays below the bound.
  std::uint64_t m = 0;
  bool full = false;
  std::int64_t dexp = 0;  // moves by one per digit at most
  auto take = [&](unsigned d) {
    if (!full && (m >= kMantissaBound || m > (UINT64_MAX - d) / 10)) full = true;
    if (full) return false;
    m = m * 10 + d;
    return true;
  };
  const std::size_t mantissa_start = i;
  for (; i < t.size() && is_digit(t[i]); ++i) {
    if (!take(static_cast<unsigned>(t[i] - '0'))) ++dexp;
  }
  bool any_digit = i != mantissa_start;
  if (i < t.size() && t[i] == '.') {
    ++i;
    const std::size_t fraction_start = i;
    std::int64_t held_zeros = 0;  // trailing fraction zeros cost nothing
    for (; i < t.size() && is_digit(t[i]); ++i) {
      unsigned d = static_cast<unsigned>(t[i] - '0');
      if (d == 0) {
        ++held_zeros;
        continue;
      }
      for (; held_zeros > 0 && !full; --held_zeros) {
        if (take(0)) --dexp;
      }
      held_zeros = 0;
      if (take(d)) --dexp;
    }
    any_digit = any_digit || i != fraction_start;
  }
  if (!any_digit) return false;

  // 2. Exponent: a letter E, D or Q with an optional sign, or a sign directly.
  std::int64_t expo = 0;
  bool applied = true;
  if (i < t.size()) {
    char c = t[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q') {
      applied = !(c == 'Q' || c == 'q');  // Q passes the syntax check but is not applied
      ++i;
    } else if (c != '+' && c != '-') {
      return false;
    }
    bool eneg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) eneg = t[i++] == '-';
    std::size_t start = i;
    for (; i < t.size() && is_digit(t[i]); ++i) {
      expo = std::min(expo * 10 + (t[i] - '0'), kExponentLimit);
    }
    if (i == start || i != t.size()) return false;
    if (eneg) expo = -expo;
  }
  std::int64_t l = dexp + (applied ? expo : 0);
  if (l > kScaleLimit) l = kScaleLimit;
  if (l < -kScaleLimit) l = -kScaleLimit;

  // 3. and 4. Truncate M to 53 bits and scale by one rounded operation with 10^|L|.
  // A zero mantissa stays zero whatever the exponent (0 times an infinite power is no value).
  double x = truncate_to_double(m);
  if (m != 0) {
    if (l < -307) {
      x = x / powdi(10.0, static_cast<std::int32_t>(-l - 307));
      l = -307;
    }
    if (l > 0) {
      x = x * powdi(10.0, static_cast<std::int32_t>(l));
    } else if (l < 0) {
      x = x / powdi(10.0, static_cast<std::int32_t>(-l));
    }
  }
  value = negative ? -x : x;
  return true;
}

bool convert_int(std::string_view t, std::int32_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i == t.size()) return false;
  std::uint32_t acc = 0;  // 4-byte arithmetic, modulo 2^32
  for (; i < t.size(); ++i) {
    if (!is_digit(t[i])) return false;
    acc = acc * 10u + static_cast<std::uint32_t>(t[i] - '0');
  }
  if (negative) acc = 0u - acc;
  value = static_cast<std::int32_t>(acc);
  return true;
}

void read_free(int unit, std::span<const InItem> items) {
  // The statement runs to the last item's value, lines read and values converted alike.
  StatementScope statement("READ", unit);
  Reader r{unit, {}, 0};
  r.next_line();  // a statement always starts at a new line
  const std::size_t n = items.size();
  std::size_t k = 0;
  bool after_value = false;  // the next comma is the separator of the value before it
  while (k < n) {
    r.skip_blanks();
    char c = r.line[r.pos];
    if (c == ',') {
      ++r.pos;
      if (after_value) {
        after_value = false;
      } else {
        ++k;  // null value: the item keeps its value
      }
      continue;
    }
    if (c == '/') break;  // this and every later item keep their values

    // r*v or r*: a repeat count of digits only. A zero count is no count: "0*5" is then
    // the value itself (and no number).
    std::size_t repeat = 0;
    std::size_t p = r.pos;
    while (p < r.line.size() && is_digit(r.line[p])) {
      repeat = repeat * 10 + static_cast<std::size_t>(r.line[p] - '0');
      if (repeat > n) repeat = n + 1;  // more than the statement can take
      ++p;
    }
    if (p == r.pos || p == r.line.size() || r.line[p] != '*') repeat = 0;
    if (repeat == 0) {
      repeat = 1;
    } else {
      r.pos = p + 1;
      while (r.pos < r.line.size() && r.line[r.pos] == ' ') ++r.pos;
      if (r.pos >= r.line.size() || r.line[r.pos] == ',' || r.line[r.pos] == '/') {
        k = repeat >= n - k ? n : k + repeat;  // r null values
        after_value = true;
        continue;
      }
    }

    std::string quoted_text;
    std::string_view text;
    const bool was_quoted = r.line[r.pos] == '\'' || r.line[r.pos] == '"';
    if (was_quoted) {
      quoted_text = r.quoted();
      text = quoted_text;
    } else {
      text = r.unquoted();
    }
    for (std::size_t j = 0; j < repeat && k < n; ++j, ++k) r.assign(items[k], text, was_quoted);
    after_value = true;
  }
  // The rest of the last line is skipped: the next statement reads a new line.
}

void read_free(int unit, std::initializer_list<InItem> items) {
  read_free(unit, std::span<const InItem>(items.begin(), items.size()));
}

}  // namespace textrec
