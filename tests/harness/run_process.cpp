/*
 * Runs a program or a function in a forked child whose standard input is /dev/null and whose
 * standard output and error go to fresh temporary files, then waits for it and returns both
 * captures with the exit status. Each runner makes its two capture files, flushes the parent's
 * buffers so the child does not write them again, forks, redirects in the child and hands the pid
 * to finish, which reads and removes the files. The rest gives temporary directories, an
 * unprivileged command line, exhaustion of address space, small file helpers and the masking of
 * date and time stamps in captured text.
 */
#include "tests/harness/run_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "textrec/channels.h"

namespace harness {

namespace {

std::string make_capture_file() {
  // mkstemp replaces the six Xs and creates the file, so each capture gets its own name; the
  // descriptor is closed because the child reopens the path by name.
  char tmpl[] = "/tmp/capture.XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  return tmpl;
}

ProcResult finish(pid_t pid, const std::string& out_path, const std::string& err_path) {
  ProcResult r;
  int st = 0;
  waitpid(pid, &st, 0);
  // A normal exit gives its status 0 to 255, a signal gives 1000 plus its number (1013 for SIGPIPE
  // on Linux), so the two ranges never overlap.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  return r;
}

void redirect(const std::string& out_path, const std::string& err_path) {
  int in = open("/dev/null", O_RDONLY);
  int out = open(out_path.c_str(), O_WRONLY | O_TRUNC);
  int err = open(err_path.c_str(), O_WRONLY | O_TRUNC);
  // The originals are closed after dup2, so the program inherits these files only as descriptors
  // 0, 1 and 2.
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  close(in);
  close(out);
  close(err);
}

// Sets a resource limit, soft and hard; -1 leaves it as it is.
bool set_limit(int resource, long long bytes) {
  // A negative value, such as ChildSetup's default -1, skips setrlimit, so the child keeps the
  // limit it inherited.
  if (bytes < 0) return true;
  const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  return setrlimit(resource, &limit) == 0;
}

// In a forked child: runs argv in directory cwd; exit status 127 when that fails.
[[noreturn]] void exec_in(const std::vector<std::string>& argv, const std::string& cwd) {
  if (chdir(cwd.c_str()) != 0) _exit(127);
  std::vector<char*> args;
  // execvp takes a null-terminated array of non-const char*; the strings of argv stay valid
  // because exec either replaces the process or is followed by _exit.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // _exit rather than exit, so the child runs no atexit handlers and flushes none of the stdio
  // buffers copied from the parent.
  _exit(127);
}

}  // namespace

ProcResult run_program(const std::vector<std::string>& argv, const std::string& cwd) {
  return run_program_with(argv, cwd, ChildSetup{});
}

ProcResult run_program_reader_gone(const std::vector<std::string>& argv, const std::string& cwd) {
  std::string out_path = make_capture_file(), err_path = make_capture_file();
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // The read end is closed before the fork, so neither process ever holds a reader of the pipe.
  close(fds[0]);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    redirect(out_path, err_path);
    // Standard output goes first to the capture file and then to the pipe's write end, so its
    // capture stays empty and each write meets a pipe with no reader.
    dup2(fds[1], 1);
    close(fds[1]);
    signal(SIGPIPE, SIG_DFL);
    exec_in(argv, cwd);
  }
  // The parent drops its write end as well and keeps no end of the pipe.
  close(fds[1]);
  return finish(pid, out_path, err_path);
}

ProcResult run_program_with(const std::vector<std::string>& argv, const std::string& cwd,
                            const ChildSetup& setup) {
  std::string out_path = make_capture_file(), err_path = make_capture_file();
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    redirect(out_path, err_path);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    // A failed setrlimit ends the child with 127 before exec, the same status as a failed chdir or
    // execvp.
    if (!set_limit(RLIMIT_FSIZE, setup.file_size_limit) ||
        !set_limit(RLIMIT_AS, setup.address_space_limit)) {
      _exit(127);
    }
    for (int fd : setup.closed) close(fd);
    // putenv places the string itself in the environment; setup's strings stay valid in the
    // child's copy of memory until exec.
    for (const std::string& entry : setup.environment) putenv(const_cast<char*>(entry.c_str()));
    exec_in(argv, cwd);
  }
  return finish(pid, out_path, err_path);
}

ProcResult run_child(const std::function<void()>& body) {
  std::string out_path = make_capture_file(), err_path = make_capture_file();
  // Lines still buffered in the parent would otherwise be written a second time by the child.
  textrec::flush_all();
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    redirect(out_path, err_path);
    body();
    // std::exit runs atexit handlers and flushes stdio, so output the body left in stdio buffers
    // reaches the capture.
    std::exit(0);
  }
  return finish(pid, out_path, err_path);
}

std::vector<std::string> as_unprivileged(const std::string& program) {
  // One copy per program and test process; removed by the process that made it.
  static const pid_t owner = getpid();
  static std::string dir;
  // The directory is made once per process; the handler compares pids, so a forked child that ends
  // through std::exit does not remove the directory of the process that made it.
  if (dir.empty()) {
    char tmpl[] = "/tmp/kinprog.XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    chmod(dir.c_str(), 0755);
    std::atexit([] {
      if (getpid() == owner) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
      }
    });
  }
  const std::string copy = dir + "/" + std::filesystem::path(program).filename().string();
  // A program already copied is reused, so each program is copied at most once per process.
  if (!file_exists(copy)) {
    std::filesystem::copy_file(program, copy);
    chmod(copy.c_str(), 0755);
  }
  // setpriv sets the real and effective user and group ids to 65534 and clears the supplementary
  // groups before running the copy.
  return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", copy};
}

void use_up_memory() {
  // The stack grows first: growing it later would need address space too.
  volatile char stack[256 * 1024];
  for (std::size_t i = 0; i < sizeof stack; i += 4096) stack[i] = 0;
  // The first field of statm is the program's total size in pages; 2000 pages of 4096 bytes give
  // 8192000 bytes, and the limit becomes that plus 1 MiB.
  char statm[64] = {};
  const int fd = open("/proc/self/statm", O_RDONLY);
  if (fd < 0 || read(fd, statm, sizeof statm - 1) <= 0) std::abort();
  close(fd);
  const rlim_t in_use = std::strtoull(statm, nullptr, 10) * static_cast<rlim_t>(getpagesize());
  if (!set_limit(RLIMIT_AS, static_cast<long long>(in_use) + (1 << 20))) std::abort();
  // Small blocks are taken until malloc returns null, using up the last megabyte; held keeps the
  // last pointer so that the loop cannot be dropped.
  for (void* p = std::malloc(64); p != nullptr; p = std::malloc(64)) held = p;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/kintest.XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path = tmpl;
  // mkdtemp creates the directory with mode 0700, which would shut out the unprivileged user.
  chmod(path.c_str(), 0755);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports a failed removal in ec instead of throwing out of the
  // destructor.
  std::filesystem::remove_all(path, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

namespace {

bool digits_at(const std::string& s, std::size_t i) {
  // Callers check the length first, so s[i + 1] always lies inside the string.
  return std::isdigit(static_cast<unsigned char>(s[i])) &&
         std::isdigit(static_cast<unsigned char>(s[i + 1]));
}

// dd-Mon-yy with one of the twelve month abbreviations.
bool date_at(const std::string& s, std::size_t i) {
  static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // Nine characters: in 05-Mar-97 the digits sit at offsets 0-1 and 7-8, the dashes at 2 and 6.
  if (i + 9 > s.size() || !digits_at(s, i) || s[i + 2] != '-' || s[i + 6] != '-' ||
      !digits_at(s, i + 7)) {
    return false;
  }
  const std::size_t m = months.find(s.substr(i + 3, 3));
  // The multiple-of-3 test rejects matches that straddle two abbreviations, such as "anF" found at
  // offset 1 inside "JanFeb".
  return m != std::string::npos && m % 3 == 0;
}

// hh:mm:ss
bool time_at(const std::string& s, std::size_t i) {
  return i + 8 <= s.size() && digits_at(s, i) && s[i + 2] == ':' && digits_at(s, i + 3) &&
         s[i + 5] == ':' && digits_at(s, i + 6);
}

}  // namespace

std::string mask_stamps(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // A date is tried before a time at each position and any other character is copied alone, so
    // "12:00:00" becomes "HH:MM:SS" while "1:00:00" stays as it is.
    if (date_at(text, i)) {
      out += "DD-MMM-YY";
      i += 9;
    } else if (time_at(text, i)) {
      out += "HH:MM:SS";
      i += 8;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace harness
