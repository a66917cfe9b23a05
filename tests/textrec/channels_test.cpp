// Channels and files: open, close, replace at the first write, the I/O error report,
// standard output on a terminal or a pipe, and the end of the process.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/harness/reports.h"
#include "tests/harness/run_process.h"
#include "textrec/channels.h"
#include "textrec/textrec.h"

namespace {

using harness::read_file;
using harness::run_child;
using harness::TempDir;
using harness::write_file;

using harness::report;
using harness::RUNTIME_ERROR;
using harness::SYSTEM_ERROR;

// Drops root rights in a child, so that file permissions apply.
void become_nobody() {
  ASSERT_EQ(setgroups(0, nullptr), 0);
  ASSERT_EQ(setresgid(65534, 65534, 65534), 0);
  ASSERT_EQ(setresuid(65534, 65534, 65534), 0);
}

mode_t file_mode(const std::string& path) {
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) return 0;
  return sb.st_mode & 07777;
}

TEST(ChannelsFiles, FirstWriteReplacesTheContent) {
  TempDir dir;
  write_file(dir.file("t.txt"), "an older and much longer content\nsecond line\n");
  textrec::open_unit(8, dir.file("t.txt"));
  EXPECT_EQ(read_file(dir.file("t.txt")).size(), 45u);  // the open alone changes nothing
  textrec::write_free(8, {1.5});
  EXPECT_EQ(read_file(dir.file("t.txt")), "");  // the first line cuts, before any batch
  textrec::write_free(8, {"x"});
  textrec::close_unit(8);
  EXPECT_EQ(read_file(dir.file("t.txt")), "   1.50000000000000\n x\n");
}

TEST(ChannelsFiles, RunKilledBeforeTheFirstBatchLeavesNoOlderContent) {
  TempDir dir;
  write_file(dir.file("table"), "previous run\n");
  write_file(dir.file("unwritten"), "previous run\n");
  auto r = run_child([&] {
    textrec::open_unit(8, dir.file("table"));
    textrec::open_unit(9, dir.file("unwritten"));
    textrec::write_free(8, {"this run"});
    std::raise(SIGTERM);
  });
  EXPECT_EQ(r.status, 1000 + SIGTERM);
  EXPECT_EQ(read_file(dir.file("table")), "");
  EXPECT_EQ(read_file(dir.file("unwritten")), "previous run\n");
}

TEST(ChannelsFiles, FileNeverWrittenKeepsItsContent) {
  TempDir dir;
  write_file(dir.file("t.txt"), "1 2\n3\n");
  textrec::open_unit(8, dir.file("t.txt"), "UNKNOWN");
  textrec::close_unit(8);
  textrec::open_unit(5, dir.file("t.txt"), "unknown");
  double a = 0;
  textrec::read_free(5, {a});
  textrec::close_unit(5);
  EXPECT_EQ(a, 1.0);
  EXPECT_EQ(read_file(dir.file("t.txt")), "1 2\n3\n");
}

TEST(ChannelsFiles, MissingFileIsCreatedEmptyWithGroupWriteLessTheMask) {
  TempDir dir;
  for (mode_t mask : {mode_t{002}, mode_t{022}}) {
    std::string path = dir.file("new" + std::to_string(mask));
    mode_t old = umask(mask);
    textrec::open_unit(9, path);
    umask(old);
    textrec::close_unit(9);
    EXPECT_TRUE(harness::file_exists(path));
    EXPECT_EQ(read_file(path), "");
    EXPECT_EQ(file_mode(path), 0664 & ~mask);
  }
}

TEST(ChannelsFiles, NameLosesOuterBlanksAndKeepsInnerOnes) {
  TempDir dir;
  textrec::open_unit(7, "   " + dir.file("ab      _tab.txt") + "    ");
  textrec::write_free(7, {"y"});
  textrec::close_unit(7);
  EXPECT_EQ(read_file(dir.file("ab      _tab.txt")), " y\n");
}

TEST(ChannelsFiles, OpeningAnotherFileClosesTheFirstAndTheSameFileKeepsTheConnection) {
  TempDir dir;
  textrec::open_unit(8, dir.file("a"));
  textrec::write_free(8, {"a1"});
  textrec::open_unit(8, dir.file("a"));  // same file: nothing changes
  textrec::write_free(8, {"a2"});
  textrec::open_unit(8, dir.path + "/./a");  // the same file under another name
  textrec::write_free(8, {"a3"});
  textrec::open_unit(8, dir.file("b"));
  textrec::write_free(8, {"b1"});
  textrec::close_unit(8);
  EXPECT_EQ(read_file(dir.file("a")), " a1\n a2\n a3\n");
  EXPECT_EQ(read_file(dir.file("b")), " b1\n");
}

TEST(ChannelsFiles, ClosingAChannelThatIsNotConnectedDoesNothing) {
  auto r = run_child([] {
    textrec::close_unit(7);
    textrec::close_unit(8);
    textrec::close_unit(8);
    textrec::write_free(6, {"still here"});
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " still here\n");
  EXPECT_EQ(r.err, "");
}

TEST(ChannelsFiles, ReadOnlyFileGivesFileNotOpenForWriteAndKeepsItsContent) {
  TempDir dir;  // root-owned, 0755: nobody may enter but not create
  std::string path = dir.file("table.txt");
  write_file(path, "keep-me\n");
  chmod(path.c_str(), 0644);
  auto r = run_child([&] {
    become_nobody();
    textrec::write_free(6, {"before"});
    textrec::open_unit(8, path);
    char t[7];
    textrec::open_unit(5, path);  // reading is allowed
    textrec::read_free(5, {textrec::InItem(t, 7)});
    textrec::write_free(6, {std::string_view(t, 7)});
    textrec::write_free(8, {1.0});
  });
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, " before\n keep-me\n");
  EXPECT_EQ(r.err, report(RUNTIME_ERROR, "File not open for write", "WRITE(UNIT=8,..."));
  EXPECT_EQ(read_file(path), "keep-me\n");
}

TEST(ChannelsFiles, FileThatCannotBeOpenedGivesTheSystemErrorReport) {
  TempDir dir;
  struct Case {
    std::string name;
    bool nobody;
    int err;
  } cases[] = {
      {dir.file("no/such/dir/file"), false, ENOENT},
      {dir.file("new.txt"), true, EACCES},  // directory not writable for nobody
      {dir.path, false, EISDIR},
  };
  for (const Case& c : cases) {
    auto r = run_child([&] {
      if (c.nobody) become_nobody();
      textrec::write_free(6, {"pending"});
      textrec::open_unit(9, c.name);
    });
    EXPECT_EQ(r.status, 255) << c.name;
    EXPECT_EQ(r.out, " pending\n") << c.name;
    EXPECT_EQ(r.err, report(SYSTEM_ERROR, std::strerror(c.err), "OPEN(UNIT=9,...")) << c.name;
  }
  EXPECT_FALSE(harness::file_exists(dir.file("new.txt")));
}

TEST(ChannelsFiles, LibraryErrorsOfOpenAndWrite) {
  const struct {
    void (*body)();
    const char* message;
    const char* statement;
  } cases[] = {
      {[] { textrec::open_unit(7, "      "); }, "Bad file specification", "OPEN(UNIT=7,..."},
      {[] { textrec::open_unit(7, ""); }, "Bad file specification", "OPEN(UNIT=7,..."},
      {[] { textrec::open_unit(7, "x", "SCRATCH"); }, "Unsupported file status", "OPEN(UNIT=7,..."},
      {[] { textrec::write_free(12, {"x"}); }, "Unit not connected", "WRITE(UNIT=12,..."},
      {[] { textrec::write_free(5, {"x"}); }, "File not open for write", "WRITE(UNIT=5,..."},
  };
  for (const auto& c : cases) {
    auto r = run_child(c.body);
    EXPECT_EQ(r.status, 255) << c.message;
    EXPECT_EQ(r.err, report(RUNTIME_ERROR, c.message, c.statement));
  }
}

TEST(ChannelsFiles, MissingInputFileIsCreatedEmptyAndTheFirstReadFails) {
  TempDir dir;
  std::string path = dir.file("TAVIK.INP");
  auto r = run_child([&] {
    textrec::open_unit(5, path, "UNKNOWN");
    char name[8];
    textrec::read_free(5, {textrec::InItem(name, 8)});
  });
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, report(RUNTIME_ERROR, "Attempt to read past end of file", "READ(UNIT=5,..."));
  EXPECT_TRUE(harness::file_exists(path));
  EXPECT_EQ(read_file(path), "");
}

TEST(ChannelsFiles, ErrorReportWritesPendingOutputOfEveryConnectionFirst) {
  TempDir dir;
  write_file(dir.file("in"), "abc\n");
  auto r = run_child([&] {
    textrec::open_unit(8, dir.file("table"));
    textrec::write_free(8, {std::int32_t{1}});
    textrec::write_free(textrec::DEFAULT_UNIT, {"terminal"});
    textrec::open_unit(5, dir.file("in"));
    double x;
    textrec::read_free(5, {x});
  });
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, " terminal\n");
  EXPECT_EQ(read_file(dir.file("table")), "   1\n");
  EXPECT_EQ(r.err, report(RUNTIME_ERROR, "Illegal character in numeric input", "READ(UNIT=5,..."));
}

// ---- Standard output and the end of the process -------------------------------------------

// Many lines, alternating between the default channel and channel 6, past the buffer size.
void write_many() {
  for (std::int32_t i = 0; i < 20000; ++i) {
    textrec::write_free(i % 2 == 0 ? textrec::DEFAULT_UNIT : 6, {i});
  }
}

std::string many_expected() {
  std::string s;
  for (int i = 0; i < 20000; ++i) s += "   " + std::to_string(i) + "\n";
  return s;
}

TEST(ChannelsProcessEnd, DefaultChannelAndChannelSixShareOneOrderedBuffer) {
  // run_child leaves through exit(): pending lines must still come out.
  auto r = run_child(write_many);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, many_expected());
}

TEST(ChannelsProcessEnd, StopAndEndFlushEverythingAndExitWithZero) {
  TempDir dir;
  const struct {
    void (*end)();
    const char* last_line;
  } cases[] = {
      {[] { textrec::stop_run(" "); }, ""},
      {[] { textrec::end_run(); }, ""},
      {[] { textrec::stop_run("done"); }, "STOP done\n"},
  };
  for (const auto& c : cases) {
    auto r = run_child([&] {
      textrec::open_unit(9, dir.file("tmp"));
      textrec::write_free(9, {2.5});
      write_many();
      c.end();
      textrec::write_free(6, {"never"});
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, many_expected() + c.last_line);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir.file("tmp")), "   2.50000000000000\n");
  }
}

// Standard output is named channel 6 in every report, also for the default channel.
TEST(ChannelsProcessEnd, FailedWriteToStandardOutputIsASystemError) {
  const struct {
    int unit;
    int lines;
    const char* statement;
  } cases[] = {
      {6, 1, "CLOSE(UNIT=6,..."},  // fails at the final flush
      {textrec::DEFAULT_UNIT, 1, "CLOSE(UNIT=6,..."},
      {textrec::DEFAULT_UNIT, 20000, "WRITE(UNIT=6,..."},  // fails at a batch
  };
  for (const auto& c : cases) {
    auto r = run_child([&] {
      close(1);
      for (std::int32_t i = 0; i < c.lines; ++i) textrec::write_free(c.unit, {i});
      textrec::end_run();
    });
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, report(SYSTEM_ERROR, std::strerror(EBADF), c.statement))
        << c.unit << " " << c.lines;
  }
}

// A reader that goes away early: the failed write ends the run with the report (not a silent
// signal), and the files hold what the run wrote to them.
TEST(ChannelsProcessEnd, ReaderThatClosesEarlyGivesTheReportAndFilesKeepTheirLines) {
  TempDir dir;
  const struct {
    int lines;
    const char* statement;
  } cases[] = {
      {1, "CLOSE(UNIT=6,..."},
      {20000, "WRITE(UNIT=6,..."},
  };
  for (const auto& c : cases) {
    write_file(dir.file("tmp"), "previous run\n");
    auto r = run_child([&] {
      int p[2];
      if (pipe(p) != 0) std::abort();
      close(p[0]);
      dup2(p[1], 1);
      close(p[1]);
      textrec::open_unit(9, dir.file("tmp"));
      textrec::write_free(9, {"this run"});
      for (std::int32_t i = 0; i < c.lines; ++i) textrec::write_free(textrec::DEFAULT_UNIT, {i});
      textrec::end_run();
    });
    EXPECT_EQ(r.status, 255) << c.lines;
    EXPECT_EQ(r.err, report(SYSTEM_ERROR, std::strerror(EPIPE), c.statement)) << c.lines;
    EXPECT_EQ(read_file(dir.file("tmp")), " this run\n") << c.lines;
  }
}

// ---- Memory running out ------------------------------------------------------------------

// An allocation that fails ends the run as a failure the system reports, naming the statement
// under way, with every connection's pending lines written first. Each run opens, writes and, last,
// reads before memory runs out: those statements have ended.
TEST(ChannelsProcessEnd, MemoryRunningOutIsASystemErrorOfTheStatementUnderWay) {
  if (harness::kAddressSanitizer) GTEST_SKIP() << "no address-space limit under the sanitizer";
  TempDir dir;
  static const std::string long_text(1000, 'x');  // more than a line has room for at hand
  // A quoted text over short lines: every line fits the room a line has at hand, the text does
  // not, so memory runs out after a line has been read.
  std::string spread_text = "'";
  for (int i = 0; i < 100; ++i) spread_text += "xxxxxxxxxx\n";
  spread_text += "'\n";
  static std::string new_file;  // named before memory runs out
  new_file = dir.file("a file name longer than a short text");
  auto read_text = [] {
    char text[8];
    textrec::read_free(5, {textrec::InItem(text, 8)});
  };
  const struct {
    const char* what;
    std::function<void()> body;
    const char* statement;
    std::string next_lines = "";  // of the input file, after the line the run reads first
  } cases[] = {
      {"no statement", [] { harness::held = ::operator new(1000); }, "(no I/O statement)"},
      {"free-format write", [] { textrec::write_free(9, {std::string_view(long_text)}); },
       "WRITE(UNIT=9,..."},
      {"layout write",
       [] { textrec::write_layout(textrec::DEFAULT_UNIT, "(A)", {std::string_view(long_text)}); },
       "WRITE(UNIT=6,..."},
      {"read of a long line", read_text, "READ(UNIT=5,...", long_text + "\n"},
      {"read of a text over many lines", read_text, "READ(UNIT=5,...", spread_text},
      {"open", [] { textrec::open_unit(7, new_file); }, "OPEN(UNIT=7,..."},
  };
  for (const auto& c : cases) {
    write_file(dir.file("in"), "1.0\n" + c.next_lines);
    write_file(dir.file("kept"), "previous run\n");
    auto r = run_child([&] {
      textrec::open_unit(5, dir.file("in"));
      textrec::open_unit(9, dir.file("kept"));
      textrec::write_free(9, {"this run"});
      textrec::write_free(6, {"pending"});
      double first;
      textrec::read_free(5, {first});  // the last statement; the whole file is read ahead
      harness::use_up_memory();
      c.body();
    });
    EXPECT_EQ(r.status, 255) << c.what;
    EXPECT_EQ(r.out, " pending\n") << c.what;
    EXPECT_EQ(r.err, report(SYSTEM_ERROR, "Cannot allocate memory", c.statement)) << c.what;
    EXPECT_EQ(read_file(dir.file("kept")), " this run\n") << c.what;
  }
}

// A standard descriptor the process starts without is held before the first file is opened, so no
// file takes its number. The report goes to descriptor 2: it must not land in the file that the
// run opens first, even while that file is open and not yet a connection (memory running out
// right after the open).
TEST(ChannelsProcessEnd, ReportLandsInNoFileWhenStandardDescriptorsAreClosed) {
  if (harness::kAddressSanitizer) GTEST_SKIP() << "no address-space limit under the sanitizer";
  const std::string opening = report(SYSTEM_ERROR, "Cannot allocate memory", "OPEN(UNIT=9,...");
  const struct {
    std::vector<int> closed;
    const char* err;  // what standard error shows
  } cases[] = {{{}, opening.c_str()}, {{2}, ""}, {{0, 1, 2}, ""}};
  for (const auto& c : cases) {
    TempDir dir;
    harness::ChildSetup setup;
    setup.closed = c.closed;
    auto r = harness::run_program_with({CHANNELS_CHILD_BIN, dir.path}, dir.path, setup);
    EXPECT_EQ(r.status, 255) << c.closed.size();
    EXPECT_EQ(r.err, c.err) << c.closed.size();
    EXPECT_TRUE(harness::file_exists(dir.file("first"))) << c.closed.size();
    EXPECT_EQ(read_file(dir.file("first")), "") << c.closed.size();
  }
}

// A child writes one line to standard output, then waits for the parent; the parent looks for
// the line before letting the child end. A terminal has it at once, a pipe only at the end.
TEST(ChannelsProcessEnd, TerminalGetsEachLineAtOnceAndAPipeItsBatch) {
  for (bool terminal : {true, false}) {
    int reader = -1, writer = -1;
    if (terminal) {
      reader = posix_openpt(O_RDWR | O_NOCTTY);
      ASSERT_GE(reader, 0);
      ASSERT_EQ(grantpt(reader), 0);
      ASSERT_EQ(unlockpt(reader), 0);
      writer = open(ptsname(reader), O_RDWR | O_NOCTTY);
      ASSERT_GE(writer, 0);
      termios t;
      ASSERT_EQ(tcgetattr(writer, &t), 0);
      cfmakeraw(&t);  // no line-feed translation
      ASSERT_EQ(tcsetattr(writer, TCSANOW, &t), 0);
    } else {
      int p[2];
      ASSERT_EQ(pipe(p), 0);
      reader = p[0];
      writer = p[1];
    }
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    textrec::flush_all();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(writer, 1);
      close(writer);
      close(reader);
      textrec::write_free(6, {"first"});
      char b = 'r';
      if (write(ready[1], &b, 1) != 1 || read(go[0], &b, 1) != 1) _exit(3);
      textrec::write_free(textrec::DEFAULT_UNIT, {"second"});
      textrec::end_run();
    }
    close(writer);
    close(ready[1]);
    close(go[0]);
    char b;
    ASSERT_EQ(read(ready[0], &b, 1), 1);
    std::string before;
    // A pipe holds written data at once; a terminal may pass it on a moment later.
    pollfd p{reader, POLLIN, 0};
    if (poll(&p, 1, terminal ? 10000 : 0) == 1) {
      char buf[64];
      ssize_t n = read(reader, buf, sizeof buf);
      if (n > 0) before.assign(buf, static_cast<std::size_t>(n));
    }
    ASSERT_EQ(write(go[1], &b, 1), 1);
    std::string all = before;
    char buf[256];
    for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;) {
      all.append(buf, static_cast<std::size_t>(n));
    }
    int st = 0;
    waitpid(pid, &st, 0);
    close(reader);
    close(ready[0]);
    close(go[1]);
    EXPECT_EQ(before, terminal ? " first\n" : "") << terminal;
    EXPECT_EQ(all, " first\n second\n") << terminal;
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << terminal;
  }
}

}  // namespace
