// The text-record library: every line the system reads or writes is shaped here.
// Layout output (layout*.cpp, fields.cpp), the digit generator (digits.cpp), free-format lines
// (freefmt_out.cpp, freefmt_in.cpp), channels, files and process end (channels.cpp), stamps
// (stamps.cpp), fixed-length texts (texts.cpp) and powers (powers.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace textrec {

// One item of an output statement: a 4-byte integer, a double, or a fixed-length text
// (every character counts, trailing blanks included).
struct OutItem {
  enum Kind : int { Int, Real, Text };
  Kind kind;
  std::int32_t i = 0;
  double d = 0.0;
  const char* s = nullptr;
  int len = 0;

  OutItem(std::int32_t v) : kind(Int), i(v) {}
  OutItem(double v) : kind(Real), d(v) {}
  OutItem(std::string_view t) : kind(Text), s(t.data()), len(static_cast<int>(t.size())) {}
  OutItem(const char* t) : OutItem(std::string_view(t)) {}
};

// One item of an input statement; it keeps its value when the input gives a null value or "/".
struct InItem {
  enum Kind : int { Int, Real, Text };
  Kind kind;
  void* p;
  int len;  // characters of a text item

  InItem(std::int32_t& v) : kind(Int), p(&v), len(0) {}
  InItem(double& v) : kind(Real), p(&v), len(0) {}
  InItem(char* t, int n) : kind(Text), p(t), len(n) {}
};

// The default output channel: the same connection (and buffer) as channel 6.
constexpr int DEFAULT_UNIT = -1;

// Layout output: applies a layout text such as "(1X,1PE12.5,7(',',1PE12.5))" to the items.
void write_layout(int unit, std::string_view layout, std::span<const OutItem> items);
void write_layout(int unit, std::string_view layout, std::initializer_list<OutItem> items);

// Free-format output: one line.
void write_free(int unit, std::span<const OutItem> items);
void write_free(int unit, std::initializer_list<OutItem> items);

// Free-format input: one statement, starting at the next line of the channel.
void read_free(int unit, std::span<const InItem> items);
void read_free(int unit, std::initializer_list<InItem> items);

// Files. Status "UNKNOWN" or empty: both create a missing file and keep an existing one
// until the first line written to it cuts its old content.
void open_unit(int unit, std::string_view file_name, std::string_view status = {});
void close_unit(int unit);

// Process end: both flush every connection, close it and exit with status 0.
// A stop text of one blank prints nothing.
[[noreturn]] void stop_run(std::string_view stop_text);
[[noreturn]] void end_run();

// The three-line I/O error report on standard error and exit status 255, for a failure the
// library does not see itself (a value a program refuses). statement is "READ", "WRITE",
// "OPEN" or "CLOSE".
[[noreturn]] void io_error_runtime(const char* statement, int unit, const char* message);

// Date stamp "dd-Mon-yy" and time stamp "hh:mm:ss" from the local clock.
void date_stamp(char (&out)[9]);
void time_stamp(char (&out)[8]);

// Fixed-length texts: copy and blank-fill.
void assign_text(char* target, int target_len, const char* source, int source_len);
void join_texts(char* target, int target_len, std::initializer_list<std::string_view> pieces);

// Digit generator: 20 digit characters and q, the value being 0.d1d2d3... x 10^q.
enum class DigitMode { Decimals, Significant };
struct DigitBuf {
  enum Special : int { Number, NaN, Inf };
  Special special = Number;
  char digit[20];
  int q = 0;
};
void gen_digits(double value, int count, DigitMode mode, DigitBuf& out);

// Powers with their exact special cases: x**n by repeated squaring, x**y.
double powdi(double x, std::int32_t n);
double powdd(double x, double y);

}  // namespace textrec
