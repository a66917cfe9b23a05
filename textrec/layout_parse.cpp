// Layout-text parser: turns "(1X,1PE12.5,7(',',1PE12.5))" into a flat list of codes once,
// so that writing a line never looks at the text again.
#include <climits>
#include <cstddef>

#include "textrec/layout.h"

namespace textrec {

namespace {

// Counts and widths are capped well below INT_MAX so that sums of them cannot overflow.
constexpr long long kNumberCap = 1LL << 28;

struct Cursor {
  std::string_view s;
  std::size_t i = 0;

  bool at_end() const { return i >= s.size(); }
  char peek() const { return s[i]; }
  void skip_blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  bool digit_next() {
    skip_blanks();
    return i < s.size() && s[i] >= '0' && s[i] <= '9';
  }
  // Digits, blanks between them ignored; call only when digit_next() is true.
  int number() {
    long long v = 0;
    while (digit_next()) {
      v = v * 10 + (s[i++] - '0');
      if (v > kNumberCap) v = kNumberCap;
    }
    return static_cast<int>(v);
  }
};

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void add(ParsedLayout& out, LayoutOp op, int r = 1, int w = 0, int d = 0, int e = -1) {
  LayoutCode c;
  c.op = op;
  c.r = r;
  c.w = w;
  c.d = d;
  c.e = e;
  out.codes.push_back(c);
}

void add_literal(ParsedLayout& out, int r, std::size_t start) {
  LayoutCode c;
  c.op = LayoutOp::Literal;
  c.r = r;
  c.lit = static_cast<int>(start);
  c.len = static_cast<int>(out.literals.size() - start);
  out.codes.push_back(c);
}

// The width and decimals of a data code; w is required for I, F, E and D.
bool data_code(Cursor& c, char letter, int r, ParsedLayout& out) {
  if (letter == 'A') {
    const int w = c.digit_next() ? c.number() : -1;
    add(out, LayoutOp::TextField, r, w);
    return true;
  }
  if (!c.digit_next()) return false;
  const int w = c.number();
  int d = letter == 'I' ? 1 : 0;
  c.skip_blanks();
  if (!c.at_end() && c.peek() == '.') {
    ++c.i;
    if (!c.digit_next()) return false;
    d = c.number();
  }
  int e = -1;
  if (letter == 'E') {
    // Ew.dEe: an E followed by digits that are not the width of a next Ew.d code.
    c.skip_blanks();
    if (!c.at_end() && upper(c.peek()) == 'E') {
      Cursor look = c;
      ++look.i;
      if (look.digit_next()) {
        const int ev = look.number();
        look.skip_blanks();
        if (look.at_end() || look.peek() != '.') {
          e = ev;
          c = look;
        }
      }
    }
  }
  switch (letter) {
    case 'I':
      add(out, LayoutOp::IntField, r, w, d);
      break;
    case 'F':
      add(out, LayoutOp::FixedField, r, w, d);
      break;
    case 'E':
      add(out, LayoutOp::ExpField, r, w, d, e);
      break;
    default:
      add(out, LayoutOp::DExpField, r, w, d);
      break;
  }
  return true;
}

bool is_data(LayoutOp op) {
  return op == LayoutOp::IntField || op == LayoutOp::FixedField || op == LayoutOp::ExpField ||
         op == LayoutOp::DExpField || op == LayoutOp::TextField;
}

// Walks the text; stops at the closing parenthesis or at the first fault, leaving the codes
// before it.
void parse_codes(Cursor& c, ParsedLayout& out, int* open_stack, int& depth) {
  c.skip_blanks();
  if (c.at_end() || c.peek() != '(') return;
  ++c.i;
  for (;;) {
    c.skip_blanks();
    if (c.at_end()) return;
    char ch = c.peek();
    if (ch == ',') {
      ++c.i;
      continue;
    }
    bool minus = false;
    bool signed_number = false;
    if (ch == '+' || ch == '-') {
      minus = ch == '-';
      signed_number = true;
      ++c.i;
      if (!c.digit_next()) return;
    }
    const bool has_number = c.digit_next();
    const int number = has_number ? c.number() : 0;
    c.skip_blanks();
    if (c.at_end()) return;
    ch = upper(c.peek());
    ++c.i;
    if (signed_number && ch != 'P') return;
    const int r = has_number && number > 0 ? number : 1;
    switch (ch) {
      case '(':
        if (depth == kMaxGroupDepth) return;
        open_stack[depth++] = static_cast<int>(out.codes.size());
        add(out, LayoutOp::Open, r);
        break;
      case ')': {
        if (depth == 0) return;  // the layout's own closing parenthesis
        const int open = open_stack[--depth];
        out.codes[static_cast<std::size_t>(open)].e = static_cast<int>(out.codes.size());
        add(out, LayoutOp::Close, 1, 0, 0, open);
        break;
      }
      case '/':
        add(out, LayoutOp::Slash, r);
        break;
      case ':':
        add(out, LayoutOp::Colon);
        break;
      case '\'':
      case '"': {
        const char quote = ch;
        const std::size_t start = out.literals.size();
        for (;;) {
          if (c.at_end()) return;
          const char x = c.s[c.i++];
          if (x == quote) {
            if (!c.at_end() && c.peek() == quote) {
              out.literals.push_back(quote);  // a doubled quote stands for one
              ++c.i;
              continue;
            }
            break;
          }
          out.literals.push_back(x);
        }
        add_literal(out, r, start);
        break;
      }
      case 'H': {
        // Exactly n characters, commas and blanks included.
        if (!has_number || number == 0) return;
        const std::size_t n = static_cast<std::size_t>(number);
        if (c.s.size() - c.i < n) return;
        const std::size_t start = out.literals.size();
        out.literals.append(c.s.substr(c.i, n));
        c.i += n;
        add_literal(out, 1, start);
        break;
      }
      case 'X':
        add(out, LayoutOp::Skip, 1, has_number ? number : 1);
        break;
      case 'P':
        if (!has_number) return;
        add(out, LayoutOp::Scale, 1, minus ? -number : number);
        break;
      case 'I':
      case 'F':
      case 'E':
      case 'D':
      case 'A':
        if (!data_code(c, ch, r, out)) return;
        break;
      default:
        return;
    }
  }
}

}  // namespace

void parse_layout(std::string_view text, ParsedLayout& out) {
  out.codes.clear();
  out.literals.clear();
  Cursor c{text};
  int open_stack[kMaxGroupDepth];
  int depth = 0;
  parse_codes(c, out, open_stack, depth);
  // After a fault, close the groups still open so that the walk stays well formed.
  while (depth > 0) {
    const int open = open_stack[--depth];
    out.codes[static_cast<std::size_t>(open)].e = static_cast<int>(out.codes.size());
    add(out, LayoutOp::Close, 1, 0, 0, open);
  }
  add(out, LayoutOp::End);

  // Reversion target: the last group at the outermost level, else the start.
  out.revert = 0;
  int level = 0;
  for (std::size_t i = 0; i < out.codes.size(); ++i) {
    const LayoutOp op = out.codes[i].op;
    if (op == LayoutOp::Open) {
      if (level == 0) out.revert = static_cast<int>(i);
      ++level;
    } else if (op == LayoutOp::Close) {
      --level;
    }
  }
  out.revert_has_data = false;
  for (std::size_t i = static_cast<std::size_t>(out.revert); i < out.codes.size(); ++i) {
    if (is_data(out.codes[i].op)) out.revert_has_data = true;
  }
}

}  // namespace textrec
