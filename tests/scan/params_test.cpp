// Which line of the parameter file fills which quantity, for both programs: every line holds a
// value of its own, so a value read into the wrong place shows at once.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "scan/scan.h"
#include "tests/harness/run_process.h"
#include "textrec/textrec.h"

namespace {

// Line n (3 to 29) holds n, followed by a comment; line 2 holds five values of its own, line 30
// two, line 31 an integer, and a line 32 that is never read.
std::string numbered_file() {
  std::string f = "ABCDEFGHIJ  name longer than 7\n2.5 0.5 3.25 4.75 6.5  five reals\n";
  for (int n = 3; n <= 29; ++n) f += std::to_string(n) + ".0   line " + std::to_string(n) + "\n";
  f += "30.0 30.5  Y\n31  integer\nnot read\n";
  return f;
}

void read_numbered(const scan::ScanConfig& cfg, scan::ScanInput& in) {
  harness::TempDir dir;
  const std::string path = dir.file(std::string(cfg.profile->param_file));
  harness::write_file(path, numbered_file());
  for (double& k : scan::ratcon.k) k = 0.0;
  textrec::open_unit(5, path, "UNKNOWN");
  scan::read_parameters(cfg, in);
  textrec::close_unit(5);
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

struct Expected {
  const char* program;
  const scan::ScanConfig* cfg;
  double slots[12];  // ratcon k1 to k12 after the file
  double kstep, klast, ksave;
  double ratset2[8], ratset3[8];
  double y2init;       // sobu copies Y(2); nira leaves the quantity alone
  std::int32_t nscan;  // sobu sets 0; nira leaves it alone
};

const Expected CASES[] = {
    {"sobu",
     &scan::SOBU_CONFIG,
     {3, 4, 5, 8, 9, 10, 0, 0, 11, 12, 13, 0},
     6,
     7,
     3,
     {14, 15, 16, 17, 18, 19, 20, 21},
     {22, 23, 24, 25, 26, 27, 28, 29},
     30.5,
     0},
    {"nira",
     &scan::NIRA_CONFIG,
     {3, 4, 5, 6, 9, 10, 0, 0, 11, 12, 13, 0},
     7,
     8,
     4,
     {14, 15, 16, 17, 18, 19, 20, 21},
     {22, 23, 24, 25, 26, 27, 28, 29},
     -1.0,
     99},
};

TEST(ScanParameters, EveryLineFillsItsQuantity) {
  for (const Expected& e : CASES) {
    SCOPED_TRACE(e.program);
    scan::ScanInput in;
    in.y2init = -1.0;  // shows whether the reader sets them
    in.nscan = 99;
    read_numbered(*e.cfg, in);

    EXPECT_EQ(std::string(in.name, scan::NAME_WIDTH), "ABCDEFG");
    EXPECT_EQ(bits(in.tstart), bits(2.5));
    EXPECT_EQ(bits(in.dt), bits(0.5));
    EXPECT_EQ(bits(in.dur1), bits(3.25));
    EXPECT_EQ(bits(in.dur2), bits(4.75));
    EXPECT_EQ(bits(in.dur3), bits(6.5));
    EXPECT_EQ(bits(in.dur_sum), bits(11.25));  // DUR2 + DUR3, without DUR1
    for (int s = 0; s < 12; ++s)
      EXPECT_EQ(bits(scan::ratcon.k[s]), bits(e.slots[s])) << "k" << s + 1;
    EXPECT_EQ(bits(in.kstep), bits(e.kstep));
    EXPECT_EQ(bits(in.klast), bits(e.klast));
    EXPECT_EQ(bits(in.ksave), bits(e.ksave));
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(bits(in.ratset2[i]), bits(e.ratset2[i])) << "RATSET2 value " << i + 1;
      EXPECT_EQ(bits(in.ratset3[i]), bits(e.ratset3[i])) << "RATSET3 value " << i + 1;
    }
    EXPECT_EQ(bits(in.y[0]), bits(30.0));
    EXPECT_EQ(bits(in.y[1]), bits(30.5));
    EXPECT_EQ(bits(in.y2init), bits(e.y2init));
    EXPECT_EQ(in.nscan, e.nscan);
    EXPECT_EQ(in.unused_line31, 31);
  }
}

}  // namespace
