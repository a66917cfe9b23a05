// Free-format input: separators, null values, repeat counts, texts, line handling, the
// exact decimal-to-double conversion and the reports for bad input.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "tests/harness/run_process.h"
#include "textrec/input_lines.h"
#include "textrec/textrec.h"

namespace {

using textrec::InItem;

std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// Reads with body from a file of the given content, connected on channel 5.
void with_input(const std::string& content, const std::function<void()>& body) {
  harness::TempDir dir;
  harness::write_file(dir.file("in.txt"), content);
  textrec::open_unit(5, dir.file("in.txt"), "UNKNOWN");
  body();
  textrec::close_unit(5);
}

double real(std::string_view text) {
  double v = -12345.0;
  EXPECT_TRUE(textrec::convert_real(text, v)) << text;
  return v;
}

// ---- Conversion of one value -------------------------------------------------------------

TEST(ConvertReal, FifteenDigitsAndSmallExponentsGiveTheNearestDouble) {
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"0.0", 0.0},
      {"1.0E-3", 1.0e-3},
      {"5.0", 5.0},
      {"123.456", 123.456},
      {"0.1", 0.1},
      {"2.675", 2.675},
      {"1.0-5", 1.0e-5},
      {"1.0D+3", 1.0e3},
      {"2.5d2", 250.0},
      {"-3e0", -3.0},
      {"+4.", 4.0},
      {".5", 0.5},
      {"1E5", 1.0e5},
      {"6.02214076e23", 6.02214076e23},
      {"1.0e-9", 1.0e-9},
      {"0.001", 0.001},
      {"987654321012345", 987654321012345.0},
      {"7.89+2", 789.0},
      {"1.5Q3", 1.5},                         // a Q exponent is accepted and not applied
      {"0.10000000000000000000000000", 0.1},  // trailing fraction zeros cost nothing
      {"0.000000000000000000000000000012", 1.2e-29},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bits(real(c.text)), bits(c.expected)) << c.text;
  }
}

TEST(ConvertReal, FollowsTheAccumulatorAndScalingStepByStep) {
  // 20 digits fit M; the 21st integer digit only raises the exponent.
  EXPECT_EQ(bits(real("123456789012345678901")),
            bits(static_cast<double>(12345678901234567890ull & ~0x7FFull) * 10.0));
  // Fraction digits past the bound are dropped, not rounded.
  EXPECT_EQ(bits(real("0.123456789012345678901234")),
            bits(static_cast<double>(12345678901234567890ull & ~0x7FFull) / 1e20));
  // M goes to double by truncation to 53 bits: 2^53 + 3 becomes 2^53 + 2.
  EXPECT_EQ(bits(real("9007199254740995")), bits(9007199254740994.0));
  // Exponents below -307 first divide by 10^(-L-307), then by 10^307.
  EXPECT_EQ(bits(real("1.0E-320")),
            bits(10.0 / textrec::powdi(10.0, 14) / textrec::powdi(10.0, 307)));
  EXPECT_EQ(bits(real("1.0E-300")), bits(10.0 / textrec::powdi(10.0, 301)));
  EXPECT_EQ(bits(real("1.0E300")), bits(10.0 * textrec::powdi(10.0, 299)));
  EXPECT_EQ(bits(real("-0.0")), bits(-0.0));
  EXPECT_EQ(real("1E400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(bits(real("1E-400")), bits(0.0));
}

TEST(ConvertReal, MantissaThatWouldOverflowTheAccumulatorStopsAtTheLastDigitThatFits) {
  // 1844674407370955161 is below the bound, but ten times it plus 7 exceeds 2^64: the
  // digit counts as one past the bound instead of wrapping M round to 1.
  EXPECT_EQ(bits(real("18446744073709551617")),
            bits(static_cast<double>(1844674407370955161ull & ~0xFFull) * 10.0));
}

TEST(ConvertReal, ZeroMantissaStaysZeroWithAHugeExponent) {
  EXPECT_EQ(bits(real("0E400")), bits(0.0));
  EXPECT_EQ(bits(real("-0.000E999999999999")), bits(-0.0));
}

TEST(ConvertReal, RejectsWhatIsNoNumber) {
  for (const char* text : {"INF", "NaN", "inf", "1.0.0", "1e", "1e+", "e5", "+", "-", ".", "1.5x",
                           "0x10", "--1", "1+-2", "1E5.0", "'1'", "1d2d3"}) {
    double v = 0;
    EXPECT_FALSE(textrec::convert_real(text, v)) << text;
  }
}

TEST(ConvertInt, FourByteArithmetic) {
  const struct {
    const char* text;
    std::int32_t expected;
  } cases[] = {{"42", 42},
               {"+7", 7},
               {"-7", -7},
               {"0", 0},
               {"2147483647", 2147483647},
               {"2147483648", -2147483647 - 1},  // modulo 2^32
               {"-2147483648", -2147483647 - 1},
               {"4294967297", 1}};
  for (const auto& c : cases) {
    std::int32_t v = -99;
    EXPECT_TRUE(textrec::convert_int(c.text, v)) << c.text;
    EXPECT_EQ(v, c.expected) << c.text;
  }
  for (const char* text : {"5.", "1e5", "", "-", "+", "1.0", "12a", "0x1"}) {
    std::int32_t v = 0;
    EXPECT_FALSE(textrec::convert_int(text, v)) << text;
  }
}

// ---- Statements -------------------------------------------------------------------------

struct ThreeReals {
  double a = -1, b = -2, c = -3;
};

ThreeReals read_three(const std::string& content) {
  ThreeReals r;
  with_input(content, [&] { textrec::read_free(5, {r.a, r.b, r.c}); });
  return r;
}

TEST(ReadFree, SeparatorsNullValuesSlashAndRepeats) {
  const struct {
    const char* content;
    double a, b, c;
  } cases[] = {
      {"0.0 1.0E-3 , 5.0\n", 0.0, 1.0e-3, 5.0},
      {"1,,3\n", 1.0, -2, 3.0},  // a comma after a separator is a null value
      {"1 /\n", 1.0, -2, -3},    // "/" ends the statement
      {"3*2.5\n", 2.5, 2.5, 2.5},
      {"2*,4\n", -1, -2, 4.0},        // r* followed by a comma: r null values
      {",2,,\n", -1, 2.0, -3},        // a leading comma is a null value
      {"1 , 2 ,3\n", 1.0, 2.0, 3.0},  // blanks around a comma belong to it
      {"1\t2\t\t3\n", 1.0, 2.0, 3.0},
      {"1,\n2\n3\n", 1.0, 2.0, 3.0},  // a comma at the line end is just a separator
      {"1\n\n\n   \n2 3\n", 1.0, 2.0, 3.0},
      {"1.5\r\n2.5\r\n3.5\r\n", 1.5, 2.5, 3.5},
      {"5*1 remark\n", 1.0, 1.0, 1.0},
      {"3* 5\n", 5.0, 5.0, 5.0},  // blanks after the repeat mark: copies of the next value
      {"1 2 3 4 5 and a remark\n", 1.0, 2.0, 3.0},
      {"1 2 3", 1.0, 2.0, 3.0},  // the last line lacks its line feed
  };
  for (const auto& c : cases) {
    ThreeReals r = read_three(c.content);
    EXPECT_EQ(bits(r.a), bits(c.a)) << c.content;
    EXPECT_EQ(bits(r.b), bits(c.b)) << c.content;
    EXPECT_EQ(bits(r.c), bits(c.c)) << c.content;
  }
}

TEST(ReadFree, EveryStatementStartsAtANewLine) {
  double x = 0, y = 0, z = 0;
  std::int32_t n = 0;
  with_input("1 2 3\n4 /\n\n7\n8", [&] {
    textrec::read_free(5, {x});
    EXPECT_EQ(x, 1.0);
    textrec::read_free(5, {x, y});  // "/" keeps y
    EXPECT_EQ(x, 4.0);
    EXPECT_EQ(y, 0.0);
    textrec::read_free(5, {z});  // the empty line is skipped
    EXPECT_EQ(z, 7.0);
    textrec::read_free(5, {n});
    EXPECT_EQ(n, 8);
  });
}

TEST(ReadFree, TextItems) {
  // One statement for the text, one for the value on the next line.
  auto text8 = [](const std::string& content) {
    char t[8];
    std::memset(t, 'x', sizeof t);
    double next = 0;
    with_input(content, [&] {
      textrec::read_free(5, {InItem(t, 8)});
      textrec::read_free(5, {next});
    });
    return std::string(t, 8) + "|" + std::to_string(next);
  };
  EXPECT_EQ(text8("RUN1 remark\n2\n"), "RUN1    |2.000000");  // the remark is skipped
  EXPECT_EQ(text8("ABCDEFGHIJ 3\n3\n"), "ABCDEFGH|3.000000");
  EXPECT_EQ(text8("'a b''c' x\n4\n"), "a b'c   |4.000000");
  EXPECT_EQ(text8("\"it's\",\n5\n"), "it's    |5.000000");
  EXPECT_EQ(text8("'abc\ndef' x\n6\n"), "abcdef  |6.000000");  // line ends add nothing
  EXPECT_EQ(text8("abc\r\n7\n"), "abc     |7.000000");
  EXPECT_EQ(text8("ab/cd\n8\n"), "ab      |8.000000");
  EXPECT_EQ(text8("''\n9\n"), "        |9.000000");
  EXPECT_EQ(text8("\n\n  \t zz\n1\n"), "zz      |1.000000");
  // A tab fills up to the next multiple of 8 columns; a dropped carriage return takes none.
  EXPECT_EQ(text8("'x\r\ty'\n2\n"), "x      y|2.000000");
  EXPECT_EQ(text8(",\n2\n"), "xxxxxxxx|2.000000");  // a null value keeps the text
  EXPECT_EQ(text8("0*ab\n3\n"), "0*ab    |3.000000");
}

TEST(ReadFree, IntegersAndMixedItems) {
  std::int32_t i = 0, j = 0;
  double d = 0;
  char t[4];
  with_input("  -7 , 2.5 'ab' 12\n", [&] { textrec::read_free(5, {i, d, InItem(t, 4), j}); });
  EXPECT_EQ(i, -7);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(std::string(t, 4), "ab  ");
  EXPECT_EQ(j, 12);
}

TEST(ReadFree, NumbersOfAboutAMillionDigitsReadAsTheirExactValue) {
  constexpr std::size_t kLongest = textrec::kMaxRecordLength;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // "1" and z zeros: M holds 10^19 and each of the other z - 19 zeros raises the exponent.
  auto integer = [](std::size_t z, const std::string& exponent) {
    return "1" + std::string(z, '0') + "E" + exponent;
  };
  auto integer_at = [&](long long l) {  // with the exponent that brings the scale to 10^l
    return [=](std::size_t z) {
      return integer(z, std::to_string(l - (static_cast<long long>(z) - 19)));
    };
  };
  // "0.", z zeros and "1": each of the z + 1 fraction digits lowers the exponent.
  auto fraction = [](std::size_t z, const std::string& exponent) {
    return "0." + std::string(z, '0') + "1E" + exponent;
  };
  // As many zeros as the longest line holds.
  auto longest = [](const std::function<std::string(std::size_t)>& build) {
    std::size_t z = kLongest;
    std::string text = build(z);
    while (text.size() > kLongest) {
      z -= text.size() - kLongest;
      text = build(z);
    }
    return text;
  };
  // Far beyond any exponent a line can undo, and 5422 * 2^64, so zero to 64-bit arithmetic that
  // wraps round.
  const std::string kFar = "100018246367653188861952";

  const struct {
    std::string text;
    double expected;
  } cases[] = {
      {integer(1000020, "-1000001"), 1.0e19},
      {integer(1000100, "-1000090"), 1.0e10},
      {fraction(1000000, "+10000010"), kInf},
      // The most digits a line holds, shifted back to the smallest non-zero result ...
      {longest(integer_at(-342)), 2 * std::numeric_limits<double>::denorm_min()},
      // ... and an exponent far beyond them, which must still win.
      {longest([&](std::size_t z) { return integer(z, "-" + kFar); }), 0.0},
      {longest([&](std::size_t z) { return fraction(z, "+" + kFar); }), kInf},
  };
  for (const auto& c : cases) {
    ASSERT_LE(c.text.size(), kLongest);
    double v = -12345.0;
    with_input(c.text + "\n", [&] { textrec::read_free(5, {v}); });
    EXPECT_EQ(bits(v), bits(c.expected)) << c.text.size() << " characters ending "
                                         << c.text.substr(c.text.find('E')) << " read as " << v;
  }
}

// ---- Failures ---------------------------------------------------------------------------

const char* const kIllegal =
    "? Run-time I/O error:\n? Illegal character in numeric input\n? READ(UNIT=5,...\n";
const char* const kPastEnd =
    "? Run-time I/O error:\n? Attempt to read past end of file\n? READ(UNIT=5,...\n";

struct BadInput {
  const char* content;
  int kind;  // 0: two reals, 1: one integer, 2: a text then a real
  const char* report;
};

TEST(ReadFree, BadInputEndsTheRunWithTheReport) {
  const BadInput cases[] = {
      {"abc 1\n", 0, kIllegal}, {"INF 1\n", 0, kIllegal}, {"NaN 1\n", 0, kIllegal},
      {"1 2x\n", 0, kIllegal},  {"'1' 2\n", 0, kIllegal}, {"5.\n", 1, kIllegal},
      {"1e3\n", 1, kIllegal},   {"2*zz\n", 2, kIllegal},  {"1\n", 0, kPastEnd},
      {"", 0, kPastEnd},        {"\n\n\n", 1, kPastEnd},  {"'open text\n", 2, kPastEnd},
      {"0*5 1\n", 0, kIllegal},  // a zero repeat count is no count
      {"1 2 3\n", 0, nullptr},   // control: no report
  };
  for (const BadInput& c : cases) {
    harness::TempDir dir;
    harness::write_file(dir.file("in.txt"), c.content);
    auto r = harness::run_child([&] {
      textrec::open_unit(5, dir.file("in.txt"));
      double a = 0, b = 0;
      std::int32_t n = 0;
      char t[4];
      if (c.kind == 0) textrec::read_free(5, {a, b});
      if (c.kind == 1) textrec::read_free(5, {n});
      if (c.kind == 2) textrec::read_free(5, {InItem(t, 4), InItem(a)});
    });
    if (c.report == nullptr) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      continue;
    }
    EXPECT_EQ(r.status, 255) << c.content;
    EXPECT_EQ(r.err, c.report) << c.content;
    EXPECT_EQ(r.out, "") << c.content;
  }
}

TEST(ReadFree, LineLongerThanTheBoundEndsTheRunWithTheReport) {
  const char* const kTooLong =
      "? Run-time I/O error:\n? Input record too long\n? READ(UNIT=5,...\n";
  const std::string longest(textrec::kMaxRecordLength, ' ');
  harness::TempDir dir;
  const struct {
    std::string content;  // empty: read /dev/zero, a line without end
    const char* report;
  } cases[] = {
      {longest + "\n5\n", nullptr},  // control: the longest line is read and skipped
      {longest + " \n5\n", kTooLong},
      {longest + " ", kTooLong},  // a last line without its line feed
      {"", kTooLong},
  };
  for (const auto& c : cases) {
    std::string path = "/dev/zero";
    if (!c.content.empty()) {
      path = dir.file("in.txt");
      harness::write_file(path, c.content);
    }
    auto r = harness::run_child([&] {
      textrec::open_unit(5, path);
      std::int32_t n = 0;
      textrec::read_free(5, {n});
      textrec::write_free(6, {n});
    });
    if (c.report == nullptr) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, "   5\n");
      EXPECT_EQ(r.err, "");
      continue;
    }
    EXPECT_EQ(r.status, 255) << c.content.size();
    EXPECT_EQ(r.err, c.report) << c.content.size();
    EXPECT_EQ(r.out, "") << c.content.size();
  }
}

TEST(ReadFree, StandardInputIsChannelFive) {
  // The child's standard input is empty.
  auto r = harness::run_child([] {
    double x = 0;
    textrec::read_free(5, {x});
  });
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, kPastEnd);
}

}  // namespace
