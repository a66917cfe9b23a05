// Layout output: walks a parsed layout over the items of one output statement and hands
// each finished line to a sink.
#include <algorithm>
#include <cstring>
#include <string>

#include "textrec/layout.h"

namespace textrec {

namespace {

// The record buffer: characters written so far, the current position and the end mark.
// Short lines stay in a fixed array; longer ones move to the heap.
class LineBuffer {
 public:
  LineBuffer() = default;
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  // Room for a field of w columns at the current position. Columns skipped by X before it
  // become blanks now that something follows them; an empty field writes nothing.
  char* field(std::size_t w) {
    if (w == 0) return data_;
    const std::size_t need = pos_ + w;
    if (need > cap_) grow(need);
    if (pos_ > end_) std::memset(data_ + end_, ' ', pos_ - end_);
    char* f = data_ + pos_;
    pos_ = need;
    end_ = need;
    return f;
  }
  void skip(std::size_t n) { pos_ += n; }
  // Ends the line: exactly the characters up to the end mark.
  void finish(LineSink sink, void* ctx) {
    sink(ctx, data_, end_);
    pos_ = 0;
    end_ = 0;
  }

 private:
  void grow(std::size_t need) {
    std::size_t cap = cap_ * 2;
    if (cap < need) cap = need;
    const bool was_inline = data_ == inline_;
    heap_.resize(cap);  // a heap line keeps its characters through the resize
    if (was_inline) std::memcpy(heap_.data(), inline_, end_);
    data_ = heap_.data();
    cap_ = cap;
  }

  static constexpr std::size_t kInline = 256;
  char inline_[kInline];
  std::string heap_;
  char* data_ = inline_;
  std::size_t cap_ = kInline;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

// Parsed layouts by content. The system uses a dozen fixed layout texts, so a handful of
// slots keeps every statement after the first from parsing again.
constexpr int kCacheSlots = 16;

struct CacheSlot {
  std::string text;
  ParsedLayout parsed;
  bool used = false;
};

struct LayoutCache {
  CacheSlot slot[kCacheSlots];
  int last_hit = 0;
  int next_victim = 0;
};

LayoutCache& cache() {
  static LayoutCache c;
  return c;
}

bool same_text(const CacheSlot& s, std::string_view text) {
  return s.used && s.text.size() == text.size() &&
         std::memcmp(s.text.data(), text.data(), text.size()) == 0;
}

const ParsedLayout* cached(LayoutCache& c, std::string_view text) {
  if (same_text(c.slot[c.last_hit], text)) return &c.slot[c.last_hit].parsed;
  for (int i = 0; i < kCacheSlots; ++i) {
    if (same_text(c.slot[i], text)) {
      c.last_hit = i;
      return &c.slot[i].parsed;
    }
  }
  CacheSlot& s = c.slot[c.next_victim];
  c.last_hit = c.next_victim;
  c.next_victim = (c.next_victim + 1) % kCacheSlots;
  s.text.assign(text.data(), text.size());
  parse_layout(text, s.parsed);
  s.used = true;
  return &s.parsed;
}

// One data code applied to one item.
void write_item(const LayoutCode& code, const OutItem& item, int k, LineBuffer& line) {
  const int w = code.w;
  switch (code.op) {
    case LayoutOp::IntField:
      if (item.kind == OutItem::Int) {
        put_int_field(line.field(static_cast<std::size_t>(w)), w, code.d, item.i);
      } else {
        std::memset(line.field(static_cast<std::size_t>(w)), '*', static_cast<std::size_t>(w));
      }
      return;
    case LayoutOp::FixedField:
    case LayoutOp::ExpField:
    case LayoutOp::DExpField: {
      char* f = line.field(static_cast<std::size_t>(w));
      if (item.kind == OutItem::Text) {
        std::memset(f, '*', static_cast<std::size_t>(w));
        return;
      }
      const double v = item.kind == OutItem::Int ? static_cast<double>(item.i) : item.d;
      if (code.op == LayoutOp::FixedField) {
        put_fixed_field(f, w, code.d, k, v);
      } else {
        put_exp_field(f, w, code.d, code.e, k, code.op == LayoutOp::DExpField ? 'D' : 'E', v);
      }
      return;
    }
    case LayoutOp::TextField: {
      // Numbers under A are written as their bytes in memory order.
      const char* s = item.s;
      int len = item.len;
      if (item.kind == OutItem::Int) {
        s = reinterpret_cast<const char*>(&item.i);
        len = static_cast<int>(sizeof item.i);
      } else if (item.kind == OutItem::Real) {
        s = reinterpret_cast<const char*>(&item.d);
        len = static_cast<int>(sizeof item.d);
      }
      const int fw = text_field_width(w, len);
      put_text_field(line.field(static_cast<std::size_t>(fw)), w, s, len);
      return;
    }
    default:
      return;
  }
}

struct Frame {
  int open;       // index of the group's Open code
  int remaining;  // walks still to do, this one included
};

void walk(const ParsedLayout& lay, std::span<const OutItem> items, LineSink sink, void* ctx) {
  LineBuffer line;
  Frame frames[kMaxGroupDepth];
  int depth = 0;
  int k = 0;
  std::size_t next = 0;
  const std::size_t n = items.size();
  const LayoutCode* codes = lay.codes.data();
  int pc = 0;
  for (;;) {
    const LayoutCode& c = codes[pc];
    switch (c.op) {
      case LayoutOp::Literal:
        for (int i = 0; i < c.r; ++i) {
          std::memcpy(line.field(static_cast<std::size_t>(c.len)), lay.literals.data() + c.lit,
                      static_cast<std::size_t>(c.len));
        }
        break;
      case LayoutOp::Slash:
        for (int i = 0; i < c.r; ++i) line.finish(sink, ctx);
        break;
      case LayoutOp::Colon:
        if (next == n) return line.finish(sink, ctx);
        break;
      case LayoutOp::Skip:
        line.skip(static_cast<std::size_t>(c.w));
        break;
      case LayoutOp::Scale:
        k = c.w;
        break;
      case LayoutOp::Open:
        frames[depth++] = Frame{pc, c.r};
        break;
      case LayoutOp::Close: {
        Frame& f = frames[depth - 1];
        if (--f.remaining > 0) {
          pc = f.open + 1;
          continue;
        }
        --depth;
        break;
      }
      case LayoutOp::End:
        // Items left: the line ends and the walk restarts at the last outermost group.
        if (next == n || !lay.revert_has_data) return line.finish(sink, ctx);
        line.finish(sink, ctx);
        pc = lay.revert;
        continue;
      default:  // data codes
        for (int i = 0; i < c.r; ++i) {
          // After the last item the walk stops at the next data code.
          if (next == n) return line.finish(sink, ctx);
          write_item(c, items[next++], k, line);
        }
        break;
    }
    ++pc;
  }
}

}  // namespace

void render_layout(std::string_view layout, std::span<const OutItem> items, LineSink sink,
                   void* ctx) {
  walk(*cached(cache(), layout), items, sink, ctx);
}

}  // namespace textrec
