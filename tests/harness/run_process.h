// Test support: run the programs (or a piece of code) in a child process and capture
// standard output, standard error and the exit status; temporary directories and files.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace harness {

struct ProcResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 1000 + signal number when killed by a signal
};

// Runs argv[0] with its arguments in directory cwd, standard input from /dev/null, with the
// default actions for SIGPIPE and SIGXFSZ, as a shell would start it.
ProcResult run_program(const std::vector<std::string>& argv, const std::string& cwd);

// As run_program, but standard output is a pipe whose reader has already gone, so every write to it
// fails. The child starts with the default action for SIGPIPE, whatever the test process set.
ProcResult run_program_reader_gone(const std::vector<std::string>& argv, const std::string& cwd);

// How run_program_with starts the program beyond what run_program does.
struct ChildSetup {
  std::vector<int> closed;             // standard descriptors closed before the program starts
  long long file_size_limit = -1;      // bytes a file may grow to, or -1 for no limit
  long long address_space_limit = -1;  // bytes of address space, or -1 for no limit
  std::vector<std::string> environment = {};  // "NAME=value" entries added to its environment
};

// The address sanitizer reserves far more address space than any limit a test sets, so a build
// with it cannot run a program under such a limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

ProcResult run_program_with(const std::vector<std::string>& argv, const std::string& cwd,
                            const ChildSetup& setup);

// The command line that runs program as the unprivileged user 65534 (for whom a root-owned file of
// mode 0644 may not be written). The program is run from a copy in a directory every user can
// reach, so the test does not depend on where the build directory lies.
std::vector<std::string> as_unprivileged(const std::string& program);

// Forks; the child runs body with its standard output and error captured, then exits with 0
// through std::exit (so the code under test may end the process itself).
ProcResult run_child(const std::function<void()>& body);

// Leaves the process no address space, so its next allocation fails (and so would the report's if
// it needed memory). Not under the address sanitizer (kAddressSanitizer).
void use_up_memory();
// Where a test keeps a block the compiler must not drop.
inline void* volatile held = nullptr;

// A fresh directory under /tmp, removed with its contents at the end of the scope.
// Mode 0755 so that an unprivileged user can enter it.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);

// Replaces every date stamp (dd-Mon-yy) with "DD-MMM-YY" and time stamp (hh:mm:ss) with "HH:MM:SS".
std::string mask_stamps(const std::string& text);

}  // namespace harness
