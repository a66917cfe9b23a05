// Channels and files: open, close, replace at the first write, the I/O error report and
// the end of the process.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/support/run_process.h"
#include "textrec/textrec.h"

namespace {

using testsupport::read_file;
using testsupport::run_child;
using testsupport::TempDir;
using testsupport::write_file;

// Builds the three lines that the library writes to standard error on a failure, each starting
// with "? ". For example, report(kRuntime, "Unit not connected", "WRITE(UNIT=12") gives "?
// Run-time I/O error:\n? Unit not connected\n? WRITE(UNIT=12,...\n".
std::string report(const std::string& header, const std::string& message,
                   const std::string& statement) {
  return "? " + header + "\n? " + message + "\n? " + statement + ",...\n";
}
// Errors the library finds itself use this header; errors from a failing system call use kSystem,
// with the strerror text as the message.
const std::string kRuntime = "Run-time I/O error:";
const std::string kSystem = "System Error:";

// Drops root rights in a child, so that file permissions apply.
void become_nobody() {
  // The order matters: supplementary groups and group ids are dropped while the process still has
  // root rights, which setresuid then gives up. A failed ASSERT_EQ here returns only from this
  // helper, not from the lambda that called it.
  ASSERT_EQ(setgroups(0, nullptr), 0);
  ASSERT_EQ(setresgid(65534, 65534, 65534), 0);
  ASSERT_EQ(setresuid(65534, 65534, 65534), 0);
}

// Returns the permission bits of path, including the setuid, setgid and sticky bits, or 0 when
// stat fails, so a missing file matches no expected mode except 0.
mode_t file_mode(const std::string& path) {
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) return 0;
  return sb.st_mode & 07777;
}

TEST(Files, FirstWriteReplacesTheContent) {
  TempDir dir;
  write_file(dir.file("t.txt"), "an older and much longer content\nsecond line\n");
  textrec::open_unit(8, dir.file("t.txt"));
  // 45 is the byte count of the content written above, so the open has neither truncated nor
  // rewritten the file.
  EXPECT_EQ(read_file(dir.file("t.txt")).size(), 45u);  // the open alone changes nothing
  textrec::write_free(8, {1.5});
  textrec::write_free(8, {"x"});
  textrec::close_unit(8);
  // Only the two new lines remain, with no tail of the longer old content. Each free-format line
  // starts with a blank, and 1.5 is written with fifteen significant digits.
  EXPECT_EQ(read_file(dir.file("t.txt")), "   1.50000000000000\n x\n");
}

// The status is given once in upper case and once in lower case. Neither the connection that is
// only opened and closed nor the one that only reads may change the file.
TEST(Files, FileNeverWrittenKeepsItsContent) {
  TempDir dir;
  write_file(dir.file("t.txt"), "1 2\n3\n");
  textrec::open_unit(8, dir.file("t.txt"), "UNKNOWN");
  textrec::close_unit(8);
  textrec::open_unit(5, dir.file("t.txt"), "unknown");
  double a = 0;
  // One item takes the first value of the line, 1, and the rest of the line is left unread.
  textrec::read_free(5, {a});
  textrec::close_unit(5);
  EXPECT_EQ(a, 1.0);
  EXPECT_EQ(read_file(dir.file("t.txt")), "1 2\n3\n");
}

TEST(Files, MissingFileIsCreatedEmptyWithGroupWriteLessTheMask) {
  TempDir dir;
  // Mask 002 must give mode 0664 and mask 022 must give 0644, so only the mask decides the group
  // write bit.
  for (mode_t mask : {mode_t{002}, mode_t{022}}) {
    // to_string writes the mask in decimal, so 002 gives "new2" and 022 gives "new18", two
    // distinct files.
    std::string path = dir.file("new" + std::to_string(mask));
    // The mask is changed only around open_unit, the call that creates the file, and restored
    // right after so later code sees the old mask.
    mode_t old = umask(mask);
    textrec::open_unit(9, path);
    umask(old);
    textrec::close_unit(9);
    EXPECT_TRUE(testsupport::file_exists(path));
    EXPECT_EQ(read_file(path), "");
    EXPECT_EQ(file_mode(path), 0664 & ~mask);
  }
}

TEST(Files, NameLosesOuterBlanksAndKeepsInnerOnes) {
  TempDir dir;
  // The blanks before and after the name are stripped, and the six blanks inside it are kept, as
  // the read of the same inner name below shows.
  textrec::open_unit(7, "   " + dir.file("ab      _tab.txt") + "    ");
  textrec::write_free(7, {"y"});
  textrec::close_unit(7);
  EXPECT_EQ(read_file(dir.file("ab      _tab.txt")), " y\n");
}

TEST(Files, OpeningAnotherFileClosesTheFirstAndTheSameFileKeepsTheConnection) {
  TempDir dir;
  textrec::open_unit(8, dir.file("a"));
  textrec::write_free(8, {"a1"});
  textrec::open_unit(8, dir.file("a"));  // same file: nothing changes
  textrec::write_free(8, {"a2"});
  // "/./a" names the same file by another path. For a3 to follow a1 and a2 in file a, the
  // connection has to be kept rather than opened again.
  textrec::open_unit(8, dir.path + "/./a");  // the same file under another name
  textrec::write_free(8, {"a3"});
  // A different file on the same unit closes file a, so all three of its lines are on disk.
  textrec::open_unit(8, dir.file("b"));
  textrec::write_free(8, {"b1"});
  textrec::close_unit(8);
  EXPECT_EQ(read_file(dir.file("a")), " a1\n a2\n a3\n");
  EXPECT_EQ(read_file(dir.file("b")), " b1\n");
}

TEST(Files, ClosingAChannelThatIsNotConnectedDoesNothing) {
  auto r = run_child([] {
    textrec::close_unit(7);
    textrec::close_unit(8);
    textrec::close_unit(8);
    textrec::write_free(6, {"still here"});
  });
  // Status 0 and empty error output show that closing unit 7, which was never opened, and closing
  // unit 8 twice give no report.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " still here\n");
  EXPECT_EQ(r.err, "");
}

TEST(Files, ReadOnlyFileGivesFileNotOpenForWriteAndKeepsItsContent) {
  TempDir dir;  // root-owned, 0755: nobody may enter but not create
  std::string path = dir.file("table.txt");
  write_file(path, "keep-me\n");
  // The file is readable by everyone but writable only by its owner, so after become_nobody
  // reading works and writing does not.
  chmod(path.c_str(), 0644);
  auto r = run_child([&] {
    become_nobody();
    textrec::write_free(6, {"before"});
    // This open does not fail. The report comes only at the write on unit 8 below, after " before"
    // and the text read back have reached standard output.
    textrec::open_unit(8, path);
    // t holds exactly the 7 characters of "keep-me" with no terminator, and it is written back
    // through a string_view of the same length.
    char t[7];
    textrec::open_unit(5, path);  // reading is allowed
    textrec::read_free(5, {textrec::InItem(t, 7)});
    textrec::write_free(6, {std::string_view(t, 7)});
    textrec::write_free(8, {1.0});
  });
  // Every error report is expected to end the process with status 255.
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, " before\n keep-me\n");
  EXPECT_EQ(r.err, report(kRuntime, "File not open for write", "WRITE(UNIT=8"));
  EXPECT_EQ(read_file(path), "keep-me\n");
}

TEST(Files, FileThatCannotBeOpenedGivesTheSystemErrorReport) {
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
  // Each case runs in a fresh child, because the report ends the process it occurs in.
  for (const Case& c : cases) {
    auto r = run_child([&] {
      // Only the EACCES case drops root rights; as root, the directory would be writable.
      if (c.nobody) become_nobody();
      textrec::write_free(6, {"pending"});
      textrec::open_unit(9, c.name);
    });
    EXPECT_EQ(r.status, 255) << c.name;
    // The line written before the failing open still comes out ahead of the report.
    EXPECT_EQ(r.out, " pending\n") << c.name;
    EXPECT_EQ(r.err, report(kSystem, std::strerror(c.err), "OPEN(UNIT=9")) << c.name;
  }
  // The refused EACCES open must not leave a file behind.
  EXPECT_FALSE(testsupport::file_exists(dir.file("new.txt")));
}

TEST(Files, LibraryErrorsOfOpenAndWrite) {
  const struct {
    void (*body)();
    const char* message;
    const char* statement;
  } cases[] = {
      {[] { textrec::open_unit(7, "      "); }, "Bad file specification", "OPEN(UNIT=7"},
      {[] { textrec::open_unit(7, ""); }, "Bad file specification", "OPEN(UNIT=7"},
      {[] { textrec::open_unit(7, "x", "SCRATCH"); }, "Unsupported file status", "OPEN(UNIT=7"},
      {[] { textrec::write_free(12, {"x"}); }, "Unit not connected", "WRITE(UNIT=12"},
      {[] { textrec::write_free(5, {"x"}); }, "File not open for write", "WRITE(UNIT=5"},
  };
  // Captureless lambdas convert to void(*)(), so each body runs in its own child. A blank name and
  // an empty name give the same report. Unit 12 was never opened, and unit 5 is for reading, so
  // writing to either fails.
  for (const auto& c : cases) {
    auto r = run_child(c.body);
    EXPECT_EQ(r.status, 255) << c.message;
    EXPECT_EQ(r.err, report(kRuntime, c.message, c.statement));
  }
}

TEST(Files, MissingInputFileIsCreatedEmptyAndTheFirstReadFails) {
  TempDir dir;
  std::string path = dir.file("TAVIK.INP");
  auto r = run_child([&] {
    // The missing file is created empty with status UNKNOWN, so the failure comes at the first
    // read, as end of file, and not at the open.
    textrec::open_unit(5, path, "UNKNOWN");
    char name[8];
    textrec::read_free(5, {textrec::InItem(name, 8)});
  });
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, report(kRuntime, "Attempt to read past end of file", "READ(UNIT=5"));
  EXPECT_TRUE(testsupport::file_exists(path));
  EXPECT_EQ(read_file(path), "");
}

TEST(Files, ErrorReportWritesPendingOutputOfEveryConnectionFirst) {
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
  // The integer written on unit 8 is in the file even though the process ends through the report,
  // just like the pending standard-output line.
  EXPECT_EQ(read_file(dir.file("table")), "   1\n");
  // "abc" is no number, so reading it into a double triggers the report.
  EXPECT_EQ(r.err, report(kRuntime, "Illegal character in numeric input", "READ(UNIT=5"));
}

// ---- Standard output and the end of the process -------------------------------------------

// Many lines, alternating between the default channel and channel 6, past the buffer size.
void write_many() {
  // Even values go to DEFAULT_UNIT and odd values to unit 6. The expected text lists them in plain
  // order, which holds only if both units feed one stream in statement order.
  for (std::int32_t i = 0; i < 20000; ++i) {
    textrec::write_free(i % 2 == 0 ? textrec::DEFAULT_UNIT : 6, {i});
  }
}

std::string many_expected() {
  std::string s;
  // Free-format output of a four-byte integer here is three blanks and the digits, for example "
  // 7\n".
  for (int i = 0; i < 20000; ++i) s += "   " + std::to_string(i) + "\n";
  return s;
}

TEST(ProcessEnd, DefaultChannelAndChannelSixShareOneOrderedBuffer) {
  // run_child leaves through exit(): pending lines must still come out.
  auto r = run_child(write_many);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, many_expected());
}

// A stop text of only a blank adds nothing, end_run adds nothing, and "done" adds the line "STOP
// done". In each case the file on unit 9 must be complete and no later write may appear.
TEST(ProcessEnd, StopAndEndFlushEverythingAndExitWithZero) {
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
      // If this line appeared in the output, the end call would not have ended the process.
      textrec::write_free(6, {"never"});
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, many_expected() + c.last_line);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir.file("tmp")), "   2.50000000000000\n");
  }
}

TEST(ProcessEnd, FailedWriteToStandardOutputIsASystemError) {
  auto r = run_child([] {
    // With descriptor 1 closed, the pending line fails with EBADF when end_run flushes unit 6, so
    // the report names CLOSE, not WRITE.
    close(1);
    textrec::write_free(6, {"lost"});
    textrec::end_run();
  });
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, report(kSystem, std::strerror(EBADF), "CLOSE(UNIT=6"));
}

}  // namespace
