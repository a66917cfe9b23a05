// Internal interface between the writers and the channels of the text-record library.
#pragma once

#include <cstddef>

#include "textrec/textrec.h"

namespace textrec {

// The statement under way, for the report of a failure that the statement does not see itself
// (memory running out); statement is null outside every statement.
struct StatementMark {
  const char* statement = nullptr;
  int unit = 0;
};
inline StatementMark g_statement_mark;

// Marks the statement under way for as long as it lives. Inline: every line written pays for it.
class StatementScope {
 public:
  StatementScope(const char* statement, int unit) { g_statement_mark = {statement, unit}; }
  ~StatementScope() { g_statement_mark.statement = nullptr; }
  StatementScope(const StatementScope&) = delete;
  StatementScope& operator=(const StatementScope&) = delete;
};

// Hands one complete line (without its line feed) to a channel. A failure ends the run
// through the I/O error report.
void emit_line(int unit, const char* data, std::size_t len);

// Writes every pending line of every connection. The programs never need it; it stays for the
// tests, which flush before forking a child so that no buffered line is written twice.
void flush_all();

// The three-line I/O error report for a failure the system reports (see io_error_runtime).
[[noreturn]] void io_error_system(const char* statement, int unit, int errno_value);

}  // namespace textrec
