// Fixed-length texts: copied, cut to the target and filled with blanks.
#include <algorithm>
#include <cstring>

#include "textrec/textrec.h"

namespace textrec {

void assign_text(char* target, int target_len, const char* source, int source_len) {
  if (target_len <= 0) return;
  int n = std::clamp(source_len, 0, target_len);
  // memmove: a text may be assigned from a part of itself
  if (n > 0) std::memmove(target, source, static_cast<std::size_t>(n));
  std::memset(target + n, ' ', static_cast<std::size_t>(target_len - n));
}

void join_texts(char* target, int target_len, std::initializer_list<std::string_view> pieces) {
  if (target_len <= 0) return;
  std::size_t room = static_cast<std::size_t>(target_len);
  std::size_t used = 0;
  for (std::string_view piece : pieces) {
    std::size_t n = std::min(piece.size(), room - used);
    std::memmove(target + used, piece.data(), n);
    used += n;
  }
  std::memset(target + used, ' ', room - used);
}

}  // namespace textrec
