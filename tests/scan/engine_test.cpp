// The rate constants and the state that the scan engine hands to the model in every phase of
// every scan point: a recording model (derivatives 0, so the state only changes where the engine
// changes it) notes each new set of constants it sees, with the Y(2) of that first call, which is
// the state the phase starts from (later calls may carry perturbed states for the Jacobian).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "scan/scan.h"
#include "tests/harness/run_process.h"
#include "textrec/textrec.h"

namespace {

struct Seen {
  double k[12];
  double y2;
};

std::vector<Seen> seen;

void recording_fex(int*, double*, double* y, double* dydt) {
  dydt[0] = 0.0;
  dydt[1] = 0.0;
  Seen s;
  for (int i = 0; i < 12; ++i) s.k[i] = scan::ratcon.k[i];
  s.y2 = y[1];
  if (!seen.empty()) {
    const Seen& last = seen.back();
    bool same = true;
    for (int i = 0; i < 12; ++i) same = same && last.k[i] == s.k[i];
    if (same) return;
  }
  seen.push_back(s);
}

std::string show(const Seen& s) {
  std::string out;
  char buf[64];
  for (double v : s.k) {
    std::snprintf(buf, sizeof buf, "%a ", v);
    out += buf;
  }
  std::snprintf(buf, sizeof buf, "| Y2 %a\n", s.y2);
  return out + buf;
}

// The engine's input in a test: k1 to k12 from the "file" (the scanned slot holding KSTART = 1.5),
// KSTEP 0.1 and KLAST 1.85, so the points are 1.5 and its running sums 1.6, 1.7000000000000002 and
// 1.8000000000000003; three phases of two output steps each; phase sets 20, 21, ... and 30, 31, ...
constexpr double FILE_K[12] = {1, 2, 3, 4, 5, 6, 0, 0, 9, 10, 11, 0};
constexpr double KSTART = 1.5, KSTEP = 0.1, KLAST = 1.85, Y2 = 0.5;
constexpr int POINTS = 4;

struct Series {
  double kstart = KSTART, kstep = KSTEP, klast = KLAST;
};

struct EngineRun {
  std::string record;  // one show() line per new set of constants, in order
  std::string out;     // the terminal
  int end;             // the ScanEnd value
};

// Runs the engine in a child process; its lines go to the terminal and to files in a fresh
// directory.
EngineRun run_engine(const scan::ScanConfig& base, const Series& series = {}) {
  harness::TempDir dir;
  const std::string record_file = dir.file("record");
  const harness::ProcResult r = harness::run_child([&] {
    if (chdir(dir.path.c_str()) != 0) std::abort();
    textrec::open_unit(5, "copy");
    textrec::open_unit(7, "table");
    scan::ScanConfig cfg = base;
    cfg.fex = recording_fex;
    for (int i = 0; i < 12; ++i) scan::ratcon.k[i] = FILE_K[i];
    scan::ratcon.k[cfg.scanned_slot] = series.kstart;
    scan::ScanInput in;
    in.dt = 1.0;
    in.dur1 = in.dur2 = in.dur3 = 2.0;
    in.kstep = series.kstep;
    in.klast = series.klast;
    in.ksave = FILE_K[cfg.restored_slot];
    for (int i = 0; i < scan::RATE_SET_VALUES; ++i) {
      in.ratset2[i] = 20.0 + i;
      in.ratset3[i] = 30.0 + i;
    }
    in.y[0] = 0.5;
    in.y[1] = Y2;
    in.y2init = Y2;
    in.nscan = 0;
    const scan::ScanEnd end = scan::run_scan(cfg, in);
    std::string text = "end " + std::to_string(static_cast<int>(end)) + "\n";
    for (const Seen& s : seen) text += show(s);
    harness::write_file(record_file, text);
    textrec::close_unit(5);
    textrec::close_unit(7);
  });
  EngineRun run;
  run.out = r.out;
  const std::string text = harness::read_file(record_file);
  run.end = std::stoi(text.substr(4));
  run.record = text.substr(text.find('\n') + 1);
  return run;
}

struct Expectation {
  const char* program;
  const scan::ScanConfig* cfg;
  int scanned, restored;
  int group[scan::GROUP_SLOTS];  // the slots that the phase sets fill, in order
  bool preset;
};

const Expectation PROGRAMS[] = {
    {"sobu",
     &scan::SOBU_CONFIG,
     scan::K3,
     scan::K1,
     {scan::K1, scan::K2, scan::K4, scan::K5, scan::K6, scan::K9, scan::K10},
     true},
    {"nira",
     &scan::NIRA_CONFIG,
     scan::K4,
     scan::K2,
     {scan::K1, scan::K2, scan::K3, scan::K5, scan::K6, scan::K9, scan::K10},
     false},
};

// Every scan point starts from the constants that phase 3 of the point before left, with the
// restored constant back at its file value and the scanned one advanced; phases 2 and 3 load their
// sets; sobu presets Y(2) from the second point on with ((NSCAN x KSTEP) x 11) + Y2INIT.
TEST(ScanEngine, ConstantsAndStateOfEveryPhase) {
  for (const Expectation& e : PROGRAMS) {
    SCOPED_TRACE(e.program);
    const EngineRun run = run_engine(*e.cfg);

    std::string expected;
    std::string lines;
    Seen s;
    for (int i = 0; i < 12; ++i) s.k[i] = FILE_K[i];
    s.y2 = Y2;
    double k = KSTART;
    for (int point = 0; point < POINTS; ++point) {
      if (point > 0) {
        k = KSTEP + k;
        if (e.preset) s.y2 = ((static_cast<double>(point) * KSTEP) * 11.0) + Y2;
      }
      s.k[e.restored] = FILE_K[e.restored];
      s.k[e.scanned] = k;
      expected += show(s);
      for (double base : {20.0, 30.0}) {
        for (int i = 0; i < scan::GROUP_SLOTS; ++i) s.k[e.group[i]] = base + i;
        expected += show(s);
      }
      // Y(1) stays 0.5: phase 3 records it at its first step, TELAPSED 3.0 after phase 2's three
      // steps.
      char line[64];
      std::snprintf(line, sizeof line, "   %.4E,  1.0000E+00,  5.0000E-01,  0.0000E+00\n", k);
      lines += line;
    }
    EXPECT_EQ(run.record, expected);
    EXPECT_EQ(run.out, lines);
    EXPECT_EQ(run.end, static_cast<int>(scan::ScanEnd::PassedLast));
  }
}

// The scan stops early only when the scanned value no longer grows or KLAST is not a number. No
// value passes an infinite KLAST, so the scan runs on until adding KSTEP leaves the value as it
// was: from 2^53 - 2 by 1 the points are 2^53 - 2, 2^53 - 1 and 2^53, and 2^53 + 1 rounds to 2^53.
TEST(ScanEngine, StopsWhenTheValueNoLongerGrowsOrKlastIsNotANumber) {
  constexpr double TWO53 = 9007199254740992.0;
  struct StopCase {
    const char* what;
    Series series;
    int points;
    const char* stop;  // the stop line after the label
  };
  const StopCase cases[] = {
      {"KLAST not a number",
       {KSTART, KSTEP, std::numeric_limits<double>::quiet_NaN()},
       1,
       "  1.60000000000000 DOES NOT ADVANCE TOWARDS KLAST =  NaN"},
      // 2^53 scaled by 10^15 rounds up to 9.00719925474099270, so its 16 digits end in 3.
      {"KLAST infinite",
       {TWO53 - 2.0, 1.0, std::numeric_limits<double>::infinity()},
       3,
       "  9.007199254740993E+015 DOES NOT ADVANCE TOWARDS KLAST =  INF"},
  };
  for (const Expectation& e : PROGRAMS) {
    for (const StopCase& c : cases) {
      SCOPED_TRACE(std::string(e.program) + ", " + c.what);
      const EngineRun run = run_engine(*e.cfg, c.series);
      std::string expected;
      double k = c.series.kstart;
      for (int point = 0; point < c.points; ++point, k = c.series.kstep + k) {
        char line[64];
        std::snprintf(line, sizeof line, "   %.4E,  1.0000E+00,  5.0000E-01,  0.0000E+00\n", k);
        expected += line;
      }
      expected.append(" ").append(e.cfg->stop_label).append(c.stop).append("\n");
      EXPECT_EQ(run.out, expected);
      EXPECT_EQ(run.end, static_cast<int>(scan::ScanEnd::NoProgressScan));
    }
  }
}

}  // namespace
