// The solver message writer: one text line in whole 4-character words, then the optional
// integer and real lines, on the channel named in eh0001.
#include <cstdint>
#include <string_view>

#include "integrator/ls0001.h"
#include "textrec/textrec.h"

namespace {

constexpr int NCPW = 4;       // characters per stored message word
constexpr int MAX_WORDS = 15;  // what the text layout holds

}  // namespace

void xerrwv(const char* msg, const int& nmes, const int& nerr, const int& level, const int& ni, const int& i1,
            const int& i2, const int& nr, const double& r1, const double& r2) {
  (void)nerr;  // the number is for the caller's bookkeeping; it is never printed
  if (eh0001.MSG_FLAG != 0) {
    const int unit = eh0001.MSG_UNIT;
    const int nch = nmes < 60 ? nmes : 60;
    // Whole words covering nch characters; a length of 0 or less covers none, so no word
    // beyond what the caller supplied is ever read.
    int nwds = 0;
    if (nch > 0) {
      nwds = nch / NCPW;
      if (nch != nwds * NCPW) nwds = nwds + 1;
    }

    // Only the words actually counted are touched; the rest stay unused.
    static constexpr char blank_word[NCPW] = {' ', ' ', ' ', ' '};
    auto word = [&](int k) {
      return textrec::OutItem(std::string_view(k < nwds ? msg + k * NCPW : blank_word, NCPW));
    };
    const textrec::OutItem words[MAX_WORDS] = {word(0), word(1), word(2),  word(3),  word(4),
                                               word(5), word(6), word(7),  word(8),  word(9),
                                               word(10), word(11), word(12), word(13), word(14)};
    textrec::write_layout(unit, "(1X,15A4)", std::span<const textrec::OutItem>(words, nwds));

    const std::int32_t v1 = i1;
    if (ni == 1) {
      textrec::write_layout(unit, "(6X,23HIN ABOVE MESSAGE,  I1 =,I10)", {v1});
    } else if (ni == 2) {
      const std::int32_t v2 = i2;
      textrec::write_layout(unit, "(6X,23HIN ABOVE MESSAGE,  I1 =,I10,3X,4HI2 =,I10)", {v1, v2});
    }
    if (nr == 1) {
      textrec::write_layout(unit, "(6X,23HIN ABOVE MESSAGE,  R1 =,D21.13)", {r1});
    } else if (nr == 2) {
      textrec::write_layout(unit, "(6X,15HIN ABOVE,  R1 =,D21.13,3X,4HR2 =,D21.13)", {r1, r2});
    }
  }
  if (level == 2) textrec::stop_run(" ");
}
