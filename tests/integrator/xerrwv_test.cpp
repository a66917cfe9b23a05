// The solver message writer: whole-word text lines, value lines, the print flag and level 2.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "integrator/ls0001.h"
#include "tests/harness/run_process.h"
#include "textrec/channels.h"

namespace {

using harness::ProcResult;
using harness::run_child;

// 64 distinct characters, so a line shows exactly which words were written.
const char kText[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";

ProcResult write_one(int msg_length, int level, int msg_nint, int i1, int i2, int msg_nreal,
                     double r1, double r2, int flag = 1) {
  return run_child([=] {
    eh0001.MSG_FLAG = flag;
    xerrwv(kText, msg_length, 99, level, msg_nint, i1, i2, msg_nreal, r1, r2);
    textrec::flush_all();
    std::printf("RETURNED\n");
  });
}

TEST(Xerrwv, TextLineWritesWholeWordsUpToFifteen) {
  struct Case {
    int msg_length;
    int chars;
  };
  // A length of 0 or less covers no word and nothing of the text is read; the line is empty,
  // since a column skipped with nothing after it is not written.
  for (Case c : {Case{60, 60}, Case{61, 60}, Case{200, 60}, Case{50, 52}, Case{30, 32}, Case{4, 4},
                 Case{1, 4}, Case{0, 0}, Case{-1, 0}, Case{-3, 0}, Case{-4, 0}, Case{-5, 0}}) {
    ProcResult r = write_one(c.msg_length, 1, 0, 0, 0, 0, 0.0, 0.0);
    EXPECT_EQ(r.status, 0);
    const std::string line =
        c.chars == 0 ? std::string() : std::string(1, ' ').append(kText, c.chars);
    EXPECT_EQ(r.out, line + "\nRETURNED\n") << "length " << c.msg_length;
  }
}

TEST(Xerrwv, ValueLinesFollowTheTextIntegersFirst) {
  const std::string text = " " + std::string(kText, 32) + "\n";
  struct Case {
    int msg_nint, i1, i2, msg_nreal;
    double r1, r2;
    std::string lines;
  };
  const Case cases[] = {
      {1, 5, 0, 0, 0.0, 0.0, "      IN ABOVE MESSAGE,  I1 =         5\n"},
      {2, 5, 3, 0, 0.0, 0.0, "      IN ABOVE MESSAGE,  I1 =         5   I2 =         3\n"},
      {2, -999999999, 2147483647, 0, 0.0, 0.0,
       "      IN ABOVE MESSAGE,  I1 =-999999999   I2 =2147483647\n"},
      // Eleven characters do not fit ten columns.
      {1, -1000000000, 0, 0, 0.0, 0.0, "      IN ABOVE MESSAGE,  I1 =**********\n"},
      {0, 0, 0, 1, 1.0, 0.0, "      IN ABOVE MESSAGE,  R1 =  0.1000000000000D+01\n"},
      {0, 0, 0, 1, 0.0, 0.0, "      IN ABOVE MESSAGE,  R1 =  0.0000000000000D+00\n"},
      {0, 0, 0, 2, -2.5, 9.99999982451670044181213370393379591405391693115234375e-15,
       "      IN ABOVE,  R1 = -0.2500000000000D+01   R2 =  0.9999999824517D-14\n"},
      {1, 42, 0, 2, 1.5, 1.0e-200,
       "      IN ABOVE MESSAGE,  I1 =        42\n"
       "      IN ABOVE,  R1 =  0.1500000000000D+01   R2 =  0.1000000000000-199\n"},
      // Counts other than 1 and 2 write no value line.
      {3, 7, 7, 3, 1.0, 1.0, ""},
      {-1, 7, 7, -1, 1.0, 1.0, ""},
  };
  for (const Case& c : cases) {
    ProcResult r = write_one(30, 1, c.msg_nint, c.i1, c.i2, c.msg_nreal, c.r1, c.r2);
    EXPECT_EQ(r.out, text + c.lines + "RETURNED\n")
        << "MSG_NINT " << c.msg_nint << " MSG_NREAL " << c.msg_nreal;
  }
}

TEST(Xerrwv, FlagZeroWritesNothing) {
  ProcResult r = write_one(30, 1, 1, 5, 0, 1, 1.0, 0.0, /*flag=*/0);
  EXPECT_EQ(r.out, "RETURNED\n");
}

TEST(Xerrwv, LevelTwoEndsTheRunWithStatusZero) {
  ProcResult r = write_one(50, 2, 1, 5, 0, 0, 0.0, 0.0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " " + std::string(kText, 52) + "\n      IN ABOVE MESSAGE,  I1 =         5\n");
  EXPECT_EQ(r.err, "");

  // The run ends even when messages are switched off.
  ProcResult quiet = write_one(50, 2, 1, 5, 0, 0, 0.0, 0.0, /*flag=*/0);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
}

TEST(Xerrwv, LevelTwoFlushesEarlierLinesInOrder) {
  ProcResult r = run_child([] {
    xerrwv(kText, 8, 1, 1, 0, 0, 0, 0, 0.0, 0.0);
    xerrwv(kText + 8, 8, 2, 2, 0, 0, 0, 0, 0.0, 0.0);
    std::printf("RETURNED\n");
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " ABCDEFGH\n IJKLMNOP\n");
}

}  // namespace
