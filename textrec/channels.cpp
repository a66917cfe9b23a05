// Channels and their connections: opening and closing files, buffered line output,
// line input, the I/O error report and the end of the process.
#include "textrec/channels.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "textrec/input_lines.h"
#include "textrec/textrec.h"

namespace textrec {

namespace {

// Header of the library's own failures; failures the system reports get "System Error:".
constexpr const char* kRuntimeHeader = "Run-time I/O error:";
constexpr const char* kSystemHeader = "System Error:";
constexpr const char* kRecordTooLong = "Input record too long";
// Third line of a report for a failure outside every statement on a channel.
constexpr const char* kNoStatement = "(no I/O statement)";

// Pending output is handed to the system once a connection holds this much (a terminal gets
// every line at once).
constexpr std::size_t kFlushAt = 64 * 1024;
constexpr std::size_t kReadChunk = 64 * 1024;

// The channels of standard input and output; reports name them so even for a statement on the
// default channel.
constexpr int kStandardInputUnit = 5;
constexpr int kStandardOutputUnit = 6;

struct Connection {
  int fd = -1;
  int unit = 0;           // channel named in error reports
  bool standard = false;  // standard input or output: never closed, never cut
  bool readable = false;
  bool writable = false;
  bool cut_pending = false;  // a regular file is cut to the written length at the first line
  bool terminal = false;     // every line goes out at once; checked as each batch starts
  std::string name;
  dev_t dev = 0;    // identity of the file, so that another spelling of its
  ino_t ino = 0;    // name still finds the same connection
  std::string out;  // pending output lines
  std::string in;   // read-ahead
  std::size_t in_pos = 0;
  bool in_eof = false;
  off_t read_offset = 0;  // file offset just after the read-ahead
};

// The records live for the whole process and are never destroyed, so they are still there
// when the exit handler flushes them.
struct Channels {
  Connection* std_in = nullptr;
  Connection* std_out = nullptr;
  std::unordered_map<int, Connection*> units;
};

Channels* g_channels = nullptr;  // set up at the first use of a channel
bool g_reporting = false;
bool g_exiting = false;  // past the exit flush: lines go out at once

void flush_at_exit();

// A standard descriptor that the process was started without is held by one that refuses writes,
// so no file opened later takes its number (and gets the terminal's lines), and a write to the
// terminal still fails with the report.
void hold_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // The lower numbers are open by now, so the open takes this one.
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", O_RDONLY);
  }
}

Channels& channels() {
  static Channels* ch = [] {
    hold_closed_standard_descriptors();
    auto* c = new Channels;
    c->std_in = new Connection;
    c->std_in->fd = 0;
    c->std_in->unit = kStandardInputUnit;
    c->std_in->standard = true;
    c->std_in->readable = true;
    c->std_out = new Connection;
    c->std_out->fd = 1;
    c->std_out->unit = kStandardOutputUnit;
    c->std_out->standard = true;
    c->std_out->writable = true;
    c->units[kStandardInputUnit] = c->std_in;
    c->units[kStandardOutputUnit] = c->std_out;
    // A process that leaves through exit() still writes what it has buffered.
    std::atexit(flush_at_exit);
    // A reader that goes away early makes the next write fail with EPIPE, and a file-size limit
    // makes it fail with EFBIG; either ends the run through the I/O error report once every file
    // has what the run wrote to it.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    g_channels = c;
    return c;
  }();
  return *ch;
}

// Channels 5 and 6 fall back to standard input and output while no file is connected.
Connection* find_connection(int unit) {
  Channels& ch = channels();
  auto it = ch.units.find(unit);
  if (it != ch.units.end()) return it->second;
  if (unit == kStandardInputUnit) return ch.std_in;
  if (unit == kStandardOutputUnit) return ch.std_out;
  return nullptr;
}

Connection* find_output(int unit) {
  return unit == DEFAULT_UNIT ? channels().std_out : find_connection(unit);
}

Connection* find_input(int unit) {
  return unit == DEFAULT_UNIT ? channels().std_in : find_connection(unit);
}

// Writes all of data, waiting when the descriptor is non-blocking. Returns 0 or an errno value.
int write_all(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, -1);
        continue;
      }
      return errno;
    }
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Moves a file to the position reached by reading, where writing continues, and cuts it there
// the first time. Read-ahead is given up. Returns 0 or an errno value.
int position_for_write(Connection& c) {
  if (c.standard || !(c.cut_pending || !c.in.empty() || c.in_eof)) return 0;
  off_t pos = c.read_offset - static_cast<off_t>(c.in.size() - c.in_pos);
  if (::lseek(c.fd, pos, SEEK_SET) < 0) return errno;
  if (c.cut_pending && ::ftruncate(c.fd, pos) != 0) return errno;
  c.cut_pending = false;
  c.in.clear();
  c.in_pos = 0;
  c.in_eof = false;
  c.read_offset = pos;
  return 0;
}

// Hands the pending lines of one connection to the system. Returns 0 or an errno value.
int flush_pending(Connection& c) {
  if (c.out.empty()) return 0;
  if (int e = position_for_write(c); e != 0) return e;
  int e = write_all(c.fd, c.out.data(), c.out.size());
  if (e == 0) c.read_offset += static_cast<off_t>(c.out.size());
  c.out.clear();
  return e;
}

void flush_or_report(Connection& c, const char* statement) {
  int e = flush_pending(c);
  if (e != 0 && !g_reporting) io_error_system(statement, c.unit, e);
}

// The first failure of a flush or close; err 0 when there was none.
struct Failure {
  int err = 0;
  int unit = 0;
};

// Flushes and forgets every connection. Files are closed; standard streams stay open.
// Allocates nothing: it may run when memory has run out.
Failure close_everything() {
  Failure f;
  if (g_channels == nullptr) return f;  // nothing opened, nothing written yet
  Channels& ch = *g_channels;
  auto note = [&f](int e, int unit) {
    if (e != 0 && f.err == 0) {
      f.err = e;
      f.unit = unit;
    }
  };
  for (auto& [unit, c] : ch.units) {
    note(flush_pending(*c), unit);
    if (!c->standard) {
      if (::close(c->fd) != 0) note(errno, unit);
      delete c;
    }
  }
  ch.units.clear();
  note(flush_pending(*ch.std_out), kStandardOutputUnit);
  return f;
}

void flush_at_exit() {
  if (g_reporting) return;
  g_exiting = true;
  Failure f = close_everything();
  if (f.err != 0) io_error_system("CLOSE", f.unit, f.err);
}

// Allocates nothing: memory may have run out.
[[noreturn]] void report(const char* header, const char* message, const char* statement, int unit) {
  if (!g_reporting) {
    g_reporting = true;
    close_everything();
  }
  std::fflush(nullptr);
  char text[512];
  std::size_t n = 0;
  auto put = [&](const char* s) {
    for (; *s != '\0' && n < sizeof text; ++s) text[n++] = *s;
  };
  put("? ");
  put(header);
  put("\n? ");
  put(message);
  put("\n? ");
  if (statement == nullptr) {
    put(kNoStatement);
  } else {
    if (unit == DEFAULT_UNIT) {
      unit = std::strcmp(statement, "READ") == 0 ? kStandardInputUnit : kStandardOutputUnit;
    }
    char digits[16] = {};
    std::to_chars(digits, digits + sizeof digits - 1, unit);
    put(statement);
    put("(UNIT=");
    put(digits);
    put(",...");
  }
  put("\n");
  write_all(2, text, n);
  ::_exit(255);
}

// Memory running out ends the run like any failure the system reports, named after the statement
// under way. The handler runs inside the allocation that failed, so nothing is thrown: a run out
// of memory may not even have room for an exception.
[[noreturn]] void out_of_memory() {
  report(kSystemHeader, std::strerror(ENOMEM), g_statement_mark.statement, g_statement_mark.unit);
}

// In force before main, so no allocation of a run escapes it.
[[maybe_unused]] const bool g_new_handler_set = (std::set_new_handler(out_of_memory), true);

std::string_view trim_blanks(std::string_view s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Whether an open names the file the connection already has (by name or by identity).
bool same_file(const Connection& c, const std::string& path) {
  if (c.name == path) return true;
  struct stat sb;
  return ::stat(path.c_str(), &sb) == 0 && sb.st_dev == c.dev && sb.st_ino == c.ino;
}

void disconnect(int unit, Connection* c, const char* statement) {
  Channels& ch = channels();
  flush_or_report(*c, statement);
  ch.units.erase(unit);
  if (!c->standard) {
    int rc = ::close(c->fd);
    int e = errno;
    delete c;
    if (rc != 0) io_error_system(statement, unit, e);
  }
}

}  // namespace

void emit_line(int unit, const char* data, std::size_t len) {
  Connection* c = find_output(unit);
  if (c == nullptr) io_error_runtime("WRITE", unit, "Unit not connected");
  if (!c->writable) io_error_runtime("WRITE", unit, "File not open for write");
  if (c->cut_pending) {
    // Cut at once: a run stopped before its first batch leaves no older content behind.
    if (int e = position_for_write(*c); e != 0) io_error_system("WRITE", c->unit, e);
  }
  // Asked anew for each batch, as the descriptor behind a connection may be replaced.
  if (c->out.empty()) c->terminal = ::isatty(c->fd) == 1;
  // The record and its line feed land in one step: the only allocation comes before either is
  // added, so memory running out leaves the pending output without any part of the record. The
  // room at least doubles, so a batch is copied a bounded number of times as it grows.
  const std::size_t need = c->out.size() + len + 1;
  if (need > c->out.capacity()) c->out.reserve(std::max(need, 2 * c->out.capacity()));
  c->out.append(data, len);
  c->out.push_back('\n');
  if (c->terminal || c->out.size() >= kFlushAt || g_exiting) flush_or_report(*c, "WRITE");
}

void flush_all() {
  Channels& ch = channels();
  for (auto& entry : ch.units) flush_or_report(*entry.second, "WRITE");
  flush_or_report(*ch.std_out, "WRITE");
}

void io_error_runtime(const char* statement, int unit, const char* message) {
  report(kRuntimeHeader, message, statement, unit);
}

void io_error_system(const char* statement, int unit, int errno_value) {
  report(kSystemHeader, std::strerror(errno_value), statement, unit);
}

bool read_line(int unit, std::string& line) {
  Connection* c = find_input(unit);
  if (c == nullptr) io_error_runtime("READ", unit, "Unit not connected");
  if (!c->readable) io_error_runtime("READ", unit, "File not open for read");
  if (c->standard) {
    flush_or_report(*channels().std_out, "WRITE");  // a prompt shows before the wait
  } else {
    flush_or_report(*c, "READ");
  }

  std::size_t end;
  for (;;) {
    end = c->in.find('\n', c->in_pos);
    if (end != std::string::npos || c->in_eof) break;
    if (c->in.size() - c->in_pos > kMaxRecordLength) io_error_runtime("READ", unit, kRecordTooLong);
    if (c->in_pos > 0) {
      c->in.erase(0, c->in_pos);
      c->in_pos = 0;
    }
    std::size_t old = c->in.size();
    c->in.resize(old + kReadChunk);
    ssize_t n;
    do {
      n = ::read(c->fd, c->in.data() + old, kReadChunk);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      int e = errno;
      c->in.resize(old);
      io_error_system("READ", unit, e);
    }
    c->in.resize(old + static_cast<std::size_t>(n));
    c->read_offset += n;
    if (n == 0) c->in_eof = true;
  }
  std::size_t stop = end == std::string::npos ? c->in.size() : end;
  if (end == std::string::npos && c->in_pos == stop) return false;  // nothing left
  if (stop - c->in_pos > kMaxRecordLength) io_error_runtime("READ", unit, kRecordTooLong);

  line.clear();
  for (std::size_t i = c->in_pos; i < stop; ++i) {
    char ch = c->in[i];
    if (ch == '\r') continue;
    if (ch == '\t') {
      line.append(8 - line.size() % 8, ' ');
    } else {
      line.push_back(ch);
    }
  }
  c->in_pos = end == std::string::npos ? stop : end + 1;
  return true;
}

void open_unit(int unit, std::string_view file_name, std::string_view status) {
  StatementScope statement("OPEN", unit);
  if (unit < 0) io_error_runtime("OPEN", unit, "Bad unit number");
  std::string_view st = trim_blanks(status);
  if (!st.empty() && !equal_ignoring_case(st, "UNKNOWN")) {
    io_error_runtime("OPEN", unit, "Unsupported file status");
  }
  std::string_view name = trim_blanks(file_name);
  if (name.empty() || name.find('\0') != std::string_view::npos) {
    io_error_runtime("OPEN", unit, "Bad file specification");
  }

  const std::string path(name);
  Channels& ch = channels();
  if (auto it = ch.units.find(unit); it != ch.units.end()) {
    Connection* old = it->second;
    if (!old->standard && same_file(*old, path)) return;  // already connected to this file
    disconnect(unit, old, "OPEN");
  }

  bool writable = true;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
  if (fd < 0) {
    int first = errno;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) io_error_system("OPEN", unit, first);
    writable = false;
  }
  struct stat sb;
  if (::fstat(fd, &sb) != 0) {
    int e = errno;
    ::close(fd);
    io_error_system("OPEN", unit, e);
  }
  if (S_ISDIR(sb.st_mode)) {
    ::close(fd);
    io_error_system("OPEN", unit, EISDIR);
  }

  auto* c = new Connection;
  c->fd = fd;
  c->unit = unit;
  c->readable = true;
  c->writable = writable;
  c->cut_pending = S_ISREG(sb.st_mode);
  c->name = path;
  c->dev = sb.st_dev;
  c->ino = sb.st_ino;
  ch.units[unit] = c;
}

void close_unit(int unit) {
  StatementScope statement("CLOSE", unit);
  Channels& ch = channels();
  auto it = ch.units.find(unit);
  if (it == ch.units.end()) return;
  disconnect(unit, it->second, "CLOSE");
}

void end_run() { stop_run(" "); }

void stop_run(std::string_view stop_text) {
  g_exiting = true;
  Failure f = close_everything();
  if (f.err != 0) io_error_system("CLOSE", f.unit, f.err);
  // Standard error belongs to the I/O error report; a stop text is a last line of the terminal.
  std::string_view shown = trim_blanks(stop_text);
  if (!shown.empty()) {
    std::string text = "STOP ";
    text += shown;
    text += '\n';
    write_all(1, text.data(), text.size());
  }
  std::exit(0);
}

}  // namespace textrec
