// Free-format output: one statement is one line, every number in its natural width.
#include <bit>
#include <cstdint>
#include <string>

#include "textrec/channels.h"
#include "textrec/textrec.h"

namespace textrec {

namespace {

// Fixed form carries 15 significant digits; the exponent form 16.
constexpr int kFixedDigits = 15;
constexpr int kExponentDigits = 16;

void put_int(std::string& line, std::int32_t v) {
  std::uint32_t mag = static_cast<std::uint32_t>(v);
  if (v < 0) {
    line += " -";
    mag = 0u - mag;
  } else {
    line += "  ";
  }
  char buf[10];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  while (n > 0) line.push_back(buf[--n]);
}

void put_exponent_form(std::string& line, double v) {
  DigitBuf d;
  gen_digits(v, kExponentDigits, DigitMode::Significant, d);
  line.push_back(d.digit[0]);
  line.push_back('.');
  line.append(d.digit + 1, kExponentDigits - 1);
  int e = d.q - 1;
  line.push_back('E');
  line.push_back(e < 0 ? '-' : '+');
  if (e < 0) e = -e;
  line.push_back(static_cast<char>('0' + e / 100));
  line.push_back(static_cast<char>('0' + e / 10 % 10));
  line.push_back(static_cast<char>('0' + e % 10));
}

void put_real(std::string& line, double v) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  const bool sign = (bits >> 63) != 0;
  const bool zero = (bits << 1) == 0;
  // Negative zero prints as zero; a subnormal keeps its sign.
  line += (sign && !zero) ? " -" : "  ";

  DigitBuf d;
  gen_digits(v, 16, DigitMode::Decimals, d);
  if (d.special == DigitBuf::NaN) {
    line += "NaN";
    return;
  }
  if (d.special == DigitBuf::Inf) {
    line += "INF";
    return;
  }
  if ((d.q >= 0 && d.q <= kFixedDigits) || zero) {
    // Round again to 15 significant digits; a carry may lift q by one.
    gen_digits(v, kFixedDigits - d.q, DigitMode::Decimals, d);
    if (d.q <= kFixedDigits) {
      if (d.q == 0) {
        line.push_back('0');
      } else {
        line.append(d.digit, static_cast<std::size_t>(d.q));
      }
      line.push_back('.');
      line.append(d.digit + d.q, static_cast<std::size_t>(kFixedDigits - d.q));
      return;
    }
    // The 15-digit rounding reached 10^15: no longer fits the fixed form.
  }
  put_exponent_form(line, v);
}

}  // namespace

void write_free(int unit, std::span<const OutItem> items) {
  StatementScope statement("WRITE", unit);
  std::string line(1, ' ');
  bool after_text = true;  // no blank before a text that opens the line
  for (const OutItem& it : items) {
    switch (it.kind) {
      case OutItem::Int:
        put_int(line, it.i);
        after_text = false;
        break;
      case OutItem::Real:
        put_real(line, it.d);
        after_text = false;
        break;
      case OutItem::Text:
        if (!after_text) line.push_back(' ');
        line.append(it.s, static_cast<std::size_t>(it.len));
        after_text = true;
        break;
    }
  }
  emit_line(unit, line.data(), line.size());
}

void write_free(int unit, std::initializer_list<OutItem> items) {
  write_free(unit, std::span<const OutItem>(items.begin(), items.size()));
}

}  // namespace textrec
