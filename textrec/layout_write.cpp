// Layout output to a channel: every finished line goes to the channel as it ends.
#include "textrec/channels.h"
#include "textrec/layout.h"

namespace textrec {

namespace {

void to_channel(void* ctx, const char* data, std::size_t len) {
  emit_line(*static_cast<const int*>(ctx), data, len);
}

}  // namespace

void write_layout(int unit, std::string_view layout, std::span<const OutItem> items) {
  StatementScope statement("WRITE", unit);
  render_layout(layout, items, to_channel, &unit);
}

void write_layout(int unit, std::string_view layout, std::initializer_list<OutItem> items) {
  write_layout(unit, layout, std::span<const OutItem>(items.begin(), items.size()));
}

}  // namespace textrec
