// The solver message writer: one text line in whole 4-character words, then the optional
// integer and real lines, on the channel named in eh0001.
#include <cstdint>
#include <string_view>

#include "integrator/ls0001.h"
#include "textrec/textrec.h"

namespace {

constexpr int CHARS_PER_WORD = 4;                      // characters per stored message word
constexpr int MAX_WORDS = 15;                          // what the text layout holds
constexpr int MAX_CHARS = CHARS_PER_WORD * MAX_WORDS;  // 60

}  // namespace

void xerrwv(const char* msg_text, const int& msg_length, const int& msg_number,
            const int& msg_level, const int& msg_nint, const int& i1, const int& i2,
            const int& msg_nreal, const double& r1, const double& r2) {
  (void)msg_number;  // for the caller's bookkeeping; it is never printed
  if (eh0001.MSG_FLAG != 0) {
    const int unit = eh0001.MSG_UNIT;
    const int chars = msg_length < MAX_CHARS ? msg_length : MAX_CHARS;
    // Whole words covering the characters; a length of 0 or less covers none, so no word
    // beyond what the caller supplied is ever read.
    int words = 0;
    if (chars > 0) {
      words = chars / CHARS_PER_WORD;
      if (chars != words * CHARS_PER_WORD) words = words + 1;
    }

    // Only the words actually counted are touched; the rest stay unused.
    static constexpr char blank_word[CHARS_PER_WORD] = {' ', ' ', ' ', ' '};
    auto word = [&](int k) {
      return textrec::OutItem(
          std::string_view(k < words ? msg_text + k * CHARS_PER_WORD : blank_word, CHARS_PER_WORD));
    };
    const textrec::OutItem items[MAX_WORDS] = {word(0),  word(1),  word(2),  word(3),  word(4),
                                               word(5),  word(6),  word(7),  word(8),  word(9),
                                               word(10), word(11), word(12), word(13), word(14)};
    textrec::write_layout(unit, "(1X,15A4)", std::span<const textrec::OutItem>(items, words));

    const std::int32_t v1 = i1;
    if (msg_nint == 1) {
      textrec::write_layout(unit, "(6X,23HIN ABOVE MESSAGE,  I1 =,I10)", {v1});
    } else if (msg_nint == 2) {
      const std::int32_t v2 = i2;
      textrec::write_layout(unit, "(6X,23HIN ABOVE MESSAGE,  I1 =,I10,3X,4HI2 =,I10)", {v1, v2});
    }
    if (msg_nreal == 1) {
      textrec::write_layout(unit, "(6X,23HIN ABOVE MESSAGE,  R1 =,D21.13)", {r1});
    } else if (msg_nreal == 2) {
      textrec::write_layout(unit, "(6X,15HIN ABOVE,  R1 =,D21.13,3X,4HR2 =,D21.13)", {r1, r2});
    }
  }
  if (msg_level == 2) textrec::stop_run(" ");
}
