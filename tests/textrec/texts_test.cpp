// Fixed-length texts: assignment and joining cut to the target and fill with blanks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "textrec/textrec.h"

namespace {

// The buffer is filled with '#' first, so any byte written past target_len would show in the
// sixteen returned bytes.
std::string assigned(int target_len, const std::string& source) {
  char t[16];
  std::memset(t, '#', sizeof t);
  textrec::assign_text(t, target_len, source.data(), static_cast<int>(source.size()));
  return std::string(t, sizeof t);
}

TEST(Texts, AssignCutsOrFills) {
  EXPECT_EQ(assigned(8, "ab"), "ab      ########");
  EXPECT_EQ(assigned(8, "abcdefghij"), "abcdefgh########");
  EXPECT_EQ(assigned(8, "abcdefgh"), "abcdefgh########");
  EXPECT_EQ(assigned(3, ""), "   #############");
  // A target length of zero writes nothing, not even blanks.
  EXPECT_EQ(assigned(0, "abc"), "################");
}

TEST(Texts, JoinCopiesPiecesCutToTheRoomLeft) {
  char t[16];
  std::memset(t, '#', sizeof t);
  textrec::join_texts(t, 12, {"ab      ", ".txt"});
  EXPECT_EQ(std::string(t, 16), "ab      .txt####");
  // The first piece takes 8 of the 10 bytes, leaving room for only "_c"; the "xt" after it are
  // left over from the previous join, beyond the target.
  textrec::join_texts(t, 10, {"ab      ", "_copy_terminal.txt"});
  EXPECT_EQ(std::string(t, 16), "ab      _cxt####");
  textrec::join_texts(t, 14, {"tmp"});
  EXPECT_EQ(std::string(t, 16), "tmp           ##");
  // Empty pieces add nothing, and "cdef" is cut to the two bytes left; the blanks after "abcd"
  // remain from the previous join.
  textrec::join_texts(t, 4, {"", "ab", "", "cdef"});
  EXPECT_EQ(std::string(t, 16), "abcd          ##");
}

}  // namespace
