// Layout output: field writers and the statement walk, through render_layout.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/harness/run_process.h"
#include "textrec/channels.h"
#include "textrec/layout.h"

namespace {

using textrec::OutItem;

// Builds a double from its bit pattern, so the NaN and infinity cases can set the sign bit and
// payload exactly.
double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

// Line sink for render_layout: ctx is the vector passed as its last argument, and each call
// appends one finished line of len bytes with no line feed.
void collect(void* ctx, const char* data, std::size_t len) {
  static_cast<std::vector<std::string>*>(ctx)->emplace_back(data, len);
}

// Returns the lines of one statement in order. The span points into items, which lives until this
// call returns.
std::vector<std::string> lines(std::string_view layout, std::initializer_list<OutItem> items) {
  std::vector<std::string> out;
  textrec::render_layout(layout, std::span<const OutItem>(items.begin(), items.size()), collect,
                         &out);
  return out;
}

// One statement that must give exactly one line.
std::string line(std::string_view layout, std::initializer_list<OutItem> items) {
  const std::vector<std::string> out = lines(layout, items);
  EXPECT_EQ(out.size(), 1u) << layout;
  // A missing line yields "<no line>", so the test fails on the comparison instead of calling
  // front() on an empty vector.
  return out.empty() ? std::string("<no line>") : out.front();
}

using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------------------
// Single fields: one value, one layout, the exact text.

struct FieldCase {
  const char* layout;
  double value;
  // The exact field text, with no line feed.
  const char* want;
};

TEST(Fields, RealFieldsTable) {
  // Values written as hexadecimal floats give the exact bits being tested, and their decimal value
  // is in the trailing comment. A result that does not fit the width fills the field with
  // asterisks.
  const FieldCase cases[] = {
      // E with scale factor 1, as every table line writes it
      {"(1PE12.5)", 1.0, " 1.00000E+00"},
      {"(1PE12.5)", -1.0, "-1.00000E+00"},
      {"(1PE12.5)", 0.0, " 0.00000E+00"},
      {"(1PE12.5)", 0x1.56e1fc2f8f359p-997, " 1.00000-300"},  // 1.0E-300
      {"(1PE12.5)", 0x1.bff2ee48e0530p-333, " 1.00000-100"},  // 1.0E-100
      {"(1PE12.5)", 0x1.edd2f1a9fbe77p+6, " 1.23456E+02"},    // 123.456
      {"(1PE12.4)", 2.5, "  2.5000E+00"},
      {"(1PE12.4)", -0x1.14d2f5dbb9cfap-15, " -3.3000E-05"},  // -3.3E-5
      {"(1PE12.5)", 0x1.3fffffca501adp+3, " 1.00000E+01"},    // 9.9999999: carry
      {"(1PE8.1)", 1.25, " 1.3E+00"},                         // tie, away from zero
      {"(1PE8.0)", 2.5, "  3.E+00"},
      {"(1PE12.5)", 0x1.fffffffffffffp+1023, " 1.79769+308"},
      // subnormals: zero digits, but sign and scale factor stay
      {"(1PE12.5)", 0x0.012688b70e62bp-1022, " 0.00000E-01"},  // 1.0E-310
      {"(1PE12.5)", -0x0.012688b70e62bp-1022, "-0.00000E-01"},
      {"(1PE12.5)", -0.0, " 0.00000E+00"},
      // D fields without scale factor
      {"(D21.13)", 1.0, "  0.1000000000000D+01"},
      {"(D21.13)", -2.5, " -0.2500000000000D+01"},
      {"(D21.13)", 0.0, "  0.0000000000000D+00"},
      {"(D21.13)", 0x1.bff2ee48e0530p-333, "  0.1000000000000D-99"},
      {"(D21.13)", 0x1.56e1fc2f8f359p-997, "  0.1000000000000-299"},
      // E without scale factor, negative scale factor, exponent digits
      {"(E10.3)", 1.0, " 0.100E+01"},
      {"(E9.3)", 1.0, "0.100E+01"},  // no room for the leading 0
      {"(E9.3)", -1.0, "-.100E+01"},
      {"(E8.3)", -1.0, "********"},
      {"(-1PE12.4)", 1.0, "  0.0100E+02"},
      {"(2PE12.4)", 0x1.edd2f1a9fbe77p+6, "  12.346E+01"},  // d+1 digits, rounded
      {"(6PE12.4)", 1.0, "************"},                   // k > d + 1
      {"(E12.4E3)", 1.0, " 0.1000E+001"},
      {"(1PE12.4E1)", 1.0e10, "************"},  // exponent needs 2 digits
      {"(1PE13.4E4)", 1.0e-100, " 1.0000E-0100"},
      // F fields
      {"(F10.1)", 0.25, "       0.3"},
      {"(F10.1)", 0.35, "       0.4"},   // 0.35*10 rounds to exactly 3.5
      {"(F10.2)", 2.675, "      2.67"},  // binary value below 2.675, no scaling
      {"(F5.2)", 0.125, " 0.13"},
      {"(F5.1)", -0.04, "  0.0"},  // rounds to zero: no sign
      {"(F5.1)", -0.05, " -0.1"},
      {"(F4.1)", 0.96, " 1.0"},  // carry makes a digit before the point
      {"(F3.0)", 0.6, " 1."},
      {"(F3.0)", 0.4, " 0."},
      {"(F4.2)", 0.5, "0.50"},
      {"(F3.2)", 0.5, ".50"},
      {"(F3.2)", -0.5, "***"},
      {"(F5.1)", 12345.0, "*****"},
      {"(F7.1)", 12345.0, "12345.0"},
      {"(F8.3)", 0.0, "   0.000"},
      {"(F8.3)", -0.0, "   0.000"},
      {"(F25.1)", 1.0e20, "  100000000000000000000.0"},  // digits past the 16th print 0
      {"(F24.20)", 1.0 / 3.0, "  0.33333333333333330000"},
      {"(1PF8.2)", 1.5, "   15.00"},
      {"(-2PF8.3)", 1.5, "   0.015"},
      // NaN and infinity, right-aligned, signed by the sign bit
      {"(1PE12.5)", from_bits(0x7FF8000000000000ull), "         NaN"},
      {"(1PE12.5)", from_bits(0xFFF8000000000000ull), "        -NaN"},
      {"(1PE12.5)", from_bits(0x7FF0000000000000ull), "         INF"},
      {"(F4.1)", from_bits(0xFFF0000000000000ull), "-INF"},
      {"(F3.1)", from_bits(0xFFF0000000000000ull), "***"},
      {"(D21.13)", from_bits(0x7FF0000000000001ull), "                  NaN"},
  };
  for (const FieldCase& c : cases) {
    // Each layout has one data code and one item, so exactly one line is expected.
    EXPECT_EQ(line(c.layout, {c.value}), c.want) << c.layout << " of " << c.value;
  }
}

TEST(Fields, IntegerAndTextFields) {
  // With .m, the digits are padded with zeros to m. I3.0 of zero gives only blanks. INT32_MIN
  // needs 11 characters, so I10 is all asterisks and I11 fits.
  EXPECT_EQ(line("(I2.2)", {5}), "05");
  EXPECT_EQ(line("(I10)", {5}), "         5");
  EXPECT_EQ(line("(I3)", {-3}), " -3");
  EXPECT_EQ(line("(I10)", {INT32_MIN}), "**********");
  EXPECT_EQ(line("(I11)", {INT32_MIN}), "-2147483648");
  EXPECT_EQ(line("(I2.2)", {123}), "**");
  EXPECT_EQ(line("(I5.3)", {-7}), " -007");
  EXPECT_EQ(line("(I3.0)", {0}), "   ");
  EXPECT_EQ(line("(I3)", {0}), "  0");

  // A narrower width takes the leading characters, a wider one right-aligns the text, and A alone
  // uses the text's own length.
  EXPECT_EQ(line("(A3)", {"abcdefghi"}), "abc");
  EXPECT_EQ(line("(A)", {"ab  "}), "ab  ");  // trailing blanks are part of the text
  EXPECT_EQ(line("(A5)", {"xy"}), "   xy");
  EXPECT_EQ(line("(1X,A24)", {"k1....................."}), "  k1.....................");
  std::int32_t word;
  std::memcpy(&word, "WORD", 4);
  // An integer under A4 writes its four bytes in memory order. 15A4 stops after two fields because
  // only two items are given, so no blanks follow.
  EXPECT_EQ(line("(1X,15A4)", {word, word}), " WORDWORD");  // a 4-byte word in memory order
}

// ---------------------------------------------------------------------------------------
// The system's own layouts.

TEST(LayoutSystemTexts, ResultsTableLineEndsWithCommaWhenShort) {
  const std::string got =
      line("(1X,1PE12.5,7(',',1PE12.5))", {1.0, 2.0, 3.0, -4.0, 5.0e-5, 6.0e10});
  // 1X writes column 1, then each item gets a 12-character field, with "," before every one after
  // the first. After six items, the literal comma before the seventh field is still written: 1 +
  // 12 + 5 * 13 + 1 = 79.
  EXPECT_EQ(got, "  1.00000E+00, 2.00000E+00, 3.00000E+00,-4.00000E+00, 5.00000E-05, 6.00000E+10,");
  EXPECT_EQ(got.size(), 79u);
  // Eight items fill the layout exactly, so the walk ends at the closing parenthesis with no
  // trailing comma.
  EXPECT_EQ(line("(1X,1PE12.5,7(',',1PE12.5))", {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0}),
            "  1.00000E+00, 2.00000E+00, 3.00000E+00, 4.00000E+00, 5.00000E+00, 6.00000E+00,"
            " 7.00000E+00, 8.00000E+00");
  // More items than the layout holds: the last outermost group starts a new line.
  EXPECT_EQ(lines("(1X,1PE12.5,2(',',1PE12.5))", {1.0, 2.0, 3.0, 4.0}),
            (Lines{"  1.00000E+00, 2.00000E+00, 3.00000E+00", ", 4.00000E+00,"}));
}

TEST(LayoutSystemTexts, ReportsMessagesAndStamps) {
  EXPECT_EQ(line("(1X,1PE12.4,3(',',1PE12.4))", {1.0, 2.0, 3.0, 4.0}),
            "   1.0000E+00,  2.0000E+00,  3.0000E+00,  4.0000E+00");
  EXPECT_EQ(line("(1X,A24,1PE12.4)", {"k1.....................", 2.5}),
            "  k1.....................  2.5000E+00");
  // The three slashes end three empty lines. 22H then takes the next 22 characters literally,
  // including the blanks and the "=".
  EXPECT_EQ(lines("(///22H ERROR HALT.. ISTATE =,I3)", {-3}),
            (Lines{"", "", "", " ERROR HALT.. ISTATE = -3"}));
  EXPECT_EQ(line("(6X,23HIN ABOVE MESSAGE,  I1 =,I10)", {5}),
            "      IN ABOVE MESSAGE,  I1 =         5");
  EXPECT_EQ(line("(6X,23HIN ABOVE MESSAGE,  I1 =,I10,3X,4HI2 =,I10)", {5, -12}),
            "      IN ABOVE MESSAGE,  I1 =         5   I2 =       -12");
  EXPECT_EQ(line("(6X,23HIN ABOVE MESSAGE,  R1 =,D21.13)", {0.5}),
            "      IN ABOVE MESSAGE,  R1 =  0.5000000000000D+00");
  EXPECT_EQ(line("(6X,15HIN ABOVE,  R1 =,D21.13,3X,4HR2 =,D21.13)", {1.0, -2.5}),
            "      IN ABOVE,  R1 =  0.1000000000000D+01   R2 = -0.2500000000000D+01");
  // Text items under 15A4 write four characters each. The walk stops after the third item.
  EXPECT_EQ(line("(1X,15A4)", {"LSOD", "E-- ", "AT T"}), " LSODE-- AT T");
  // A lower-case h works as H: 1h- writes one "-", and I2.2 pads 5 to "05".
  EXPECT_EQ(line("(I2.2,1h-,A3,1h-,I2.2)", {5, "Mar", 26}), "05-Mar-26");
  EXPECT_EQ(line("(I2.2,1h:,I2.2,1h:,I2.2)", {9, 7, 3}), "09:07:03");
}

// ---------------------------------------------------------------------------------------
// Syntax features: one statement each.

struct WalkCase {
  const char* what;
  const char* layout;
  std::vector<OutItem> items;
  Lines want;
};

TEST(LayoutSyntax, WalkTable) {
  // In reversion cases, items left at the final parenthesis start a new line. The walk resumes at
  // the last outermost group with its repeat count, or at the start when there is none; for
  // example, "(I1,2(I2),I3)" sends 5 to 8 through "2(I2),I3" again.
  const WalkCase cases[] = {
      {"lower case, no commas", "(1x1pe12.5i2)", {1.0, 7}, {"  1.00000E+00 7"}},
      {"blanks ignored", "  ( I2 , 2 X , I2 )", {1, 2}, {" 1   2"}},
      {"reversion to start", "(1X,I2)", {1, 2, 3}, {"  1", "  2", "  3"}},
      {"reversion with repeat count",
       "(I1,2(I2),I3)",
       {1, 2, 3, 4, 5, 6, 7, 8},
       {"1 2 3  4", " 5 6  7", " 8"}},
      {"reversion to last outer group",
       "(I1,2(I2),'|',(I3))",
       {1, 2, 3, 4, 5},
       {"1 2 3|  4", "  5"}},
      {"nested groups", "(2(I1,2(1X,I1)),'|')", {1, 2, 3, 4, 5, 6}, {"1 2 34 5 6|"}},
      {"walk on after last item", "(3(I2,','))", {1, 2}, {" 1, 2,"}},
      {"colon stops", "(3(I2,:,','))", {1, 2}, {" 1, 2"}},
      {"colon with items left", "(I2,:,'x',I2)", {1, 2}, {" 1x 2"}},
      {"slash", "(I2/I2)", {1, 2}, {" 1", " 2"}},
      {"slashes at the end", "(I2,//)", {1}, {" 1", "", ""}},
      {"repeated slash", "(I2,2/I2)", {1, 2}, {" 1", "", " 2"}},
      {"scale factor across lines", "(1PE10.3/E10.3)", {1.0, 2.0}, {" 1.000E+00", " 2.000E+00"}},
      {"scale factor across reversion",
       "(E10.3,1PE10.3)",
       {1.0, 2.0, 3.0},
       {" 0.100E+01 2.000E+00", " 3.000E+00"}},
      {"scale factor reset", "(1P,0PE10.3)", {1.0}, {" 0.100E+01"}},
      {"quotes", "('it''s',\"a\"\"b\",'\"')", {}, {"it'sa\"b\""}},
      {"H literal with commas and blanks", "(5H,, ,X,I1)", {4}, {",, ,X4"}},
      {"X only before written columns", "(I2,3X)", {1}, {" 1"}},
      {"X then literal", "(I2,3X,'a')", {1}, {" 1   a"}},
      {"X then an empty literal or text", "(I2,3X,'',A)", {1, ""}, {" 1"}},
      {"no items: literals up to first data code", "(' hello',I3,' bye')", {}, {" hello"}},
      {"no items, no data code", "(2H--,/,'x')", {}, {"--", "x"}},
      {"items but no data code", "('x')", {5}, {"x"}},
      {"empty layout", "()", {}, {""}},
      {"repeated data code", "(3I2)", {1, 2, 3, 4}, {" 1 2 3", " 4"}},
      {"text item in numeric field", "(I3,F4.1)", {"ab", "cd"}, {"*******"}},
      {"A and Aw", "(A,A5,A2)", {"ab", "xy", "hello"}, {"ab   xyhe"}},
      {"Ew.dEe then Ew.d", "(1PE11.3E3E11.3)", {1.0, 2.0}, {" 1.000E+000  2.000E+00"}},
  };
  for (const WalkCase& c : cases) {
    Lines got;
    // Each case calls render_layout directly so its whole list of lines can be compared, including
    // empty lines.
    textrec::render_layout(c.layout, c.items, collect, &got);
    EXPECT_EQ(got, c.want) << c.what << ": " << c.layout;
  }
}

TEST(LayoutSyntax, TwentyNestedGroups) {
  std::string deep = "(";
  // Twenty nested groups, each with repeat count 1, around one I1. Two items give two lines,
  // because the second item reverts to the outermost inner group.
  for (int i = 0; i < 20; ++i) deep += "1(";
  deep += "I1";
  for (int i = 0; i < 20; ++i) deep += ")";
  deep += ")";
  EXPECT_EQ(lines(deep, {1, 2}), (Lines{"1", "2"}));
}

TEST(LayoutSyntax, LongLinesAreNeverWrapped) {
  std::vector<OutItem> items(100, OutItem(1.0));
  Lines got;
  textrec::render_layout("(100(1PE12.5))", items, collect, &got);
  ASSERT_EQ(got.size(), 1u);
  // 100 fields of 12 characters form one 1200-character line. The last field starts at offset
  // 1188.
  EXPECT_EQ(got[0].size(), 1200u);
  EXPECT_EQ(got[0].substr(1188), " 1.00000E+00");
}

TEST(LayoutSyntax, SameTextAtAnotherAddressIsParsedByContent) {
  // The parse cache is keyed by the characters, not by where they live.
  std::string a = "(I3)";
  EXPECT_EQ(line(a, {1}), "  1");
  // The string keeps its storage but now reads "(I4)", so this render must give width 4, not the
  // earlier width 3.
  a[2] = '4';
  EXPECT_EQ(line(a, {1}), "   1");
  // Forty renders cycle through twenty layouts, "(I2)" to "(I21)". Each line must have the width
  // of its own layout, whether the parse is reused or made again.
  for (int i = 0; i < 40; ++i) {
    const std::string lay = "(I" + std::to_string(i % 20 + 2) + ")";
    EXPECT_EQ(line(lay, {1}).size(), static_cast<std::size_t>(i % 20 + 2));
  }
}

TEST(LayoutSyntax, MalformedLayoutWritesItsValidPrefix) {
  // The unknown code Q ends the layout. "(I2" is used, with one item per line. A layout without a
  // parenthesis writes one empty line, and an unclosed group is walked as if it were closed.
  EXPECT_EQ(lines("(I2,Q5,I2)", {1, 2}), (Lines{" 1", " 2"}));
  EXPECT_EQ(lines("I2", {1}), (Lines{""}));
  EXPECT_EQ(lines("(2(I2", {1, 2, 3}), (Lines{" 1 2", " 3"}));
}

TEST(WriteLayout, LinesReachTheChannelWithLineFeeds) {
  const harness::ProcResult r = harness::run_child([] {
    // write_layout sends each line with a line feed. Both statements go to standard output in
    // order, and flush_all pushes them out before the child ends.
    textrec::write_layout(textrec::DEFAULT_UNIT, "(///22H ERROR HALT.. ISTATE =,I3)", {-3});
    const OutItem items[] = {1.0, 2.0};
    textrec::write_layout(6, "(1X,1PE12.5,7(',',1PE12.5))", items);
    textrec::flush_all();
  });
  EXPECT_EQ(r.status, 0);
  // The second statement has two items, so its line ends at the comma before the third field.
  EXPECT_EQ(r.out, "\n\n\n ERROR HALT.. ISTATE = -3\n  1.00000E+00, 2.00000E+00,\n");
}

}  // namespace
