// Internal pieces of layout output: the parsed form of a layout text, the field writers
// and the statement walker that turns items into lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "textrec/textrec.h"

namespace textrec {

// Deepest nesting of parenthesised groups inside a layout text.
constexpr int kMaxGroupDepth = 20;

enum class LayoutOp : std::uint8_t {
  Literal,     // lit/len: characters to write, r times
  Slash,       // end the line, r times
  Colon,       // stop when no items are left
  Skip,        // w: move w columns right
  Scale,       // w: new scale factor
  IntField,    // Iw.m: w, d = m
  FixedField,  // Fw.d
  ExpField,    // Ew.d[Ee]: e = -1 when not given
  DExpField,   // Dw.d
  TextField,   // Aw: w = -1 for a plain A
  Open,        // group of r walks; e = index of its Close
  Close,       // e = index of its Open
  End,         // the closing parenthesis of the layout
};

struct LayoutCode {
  LayoutOp op;
  int r = 1;
  int w = 0;
  int d = 0;
  int e = -1;
  int lit = 0;
  int len = 0;
};

// A layout text parsed once; the writers walk the codes and never look at the text again.
struct ParsedLayout {
  std::vector<LayoutCode> codes;  // always ends with End
  std::string literals;           // literal characters, quotes already undoubled
  int revert = 0;                 // where the walk restarts when items remain at the end
  bool revert_has_data = false;   // a restart can consume an item (else it would never end)
};

// Parses a layout text. A malformed text yields the codes before the fault (open groups
// closed).
void parse_layout(std::string_view text, ParsedLayout& out);

// Field writers: each fills exactly its field at out. Numeric fields are w columns wide;
// k is the scale factor in force.
void put_int_field(char* out, int w, int m, std::int32_t value);
void put_fixed_field(char* out, int w, int d, int k, double value);
void put_exp_field(char* out, int w, int d, int e, int k, char letter, double value);
// Columns of an A field for a text of len characters (w = -1 for a plain A).
int text_field_width(int w, int len);
void put_text_field(char* out, int w, const char* s, int len);

// Receives one complete line (without its line feed). A sink never writes a layout statement
// itself: the walk reads its parsed layout from a cache slot that another statement may reuse.
using LineSink = void (*)(void* ctx, const char* data, std::size_t len);

// Applies a layout text to the items and hands every line to sink.
void render_layout(std::string_view layout, std::span<const OutItem> items, LineSink sink,
                   void* ctx);

}  // namespace textrec
