// The I/O error report as the tests expect it: its two headers, the messages the programs can
// meet and the three lines put together.
#pragma once

#include <string>

namespace harness {

constexpr const char* RUNTIME_ERROR = "Run-time I/O error:";
constexpr const char* SYSTEM_ERROR = "System Error:";

constexpr const char* END_OF_FILE = "Attempt to read past end of file";
constexpr const char* ILLEGAL = "Illegal character in numeric input";
constexpr const char* NOT_FOR_WRITE = "File not open for write";
constexpr const char* BAD_NAME = "Bad file specification";
// The programs' refusal of a run that would never end.
constexpr const char* ENDLESS = "Phase duration infinite: the run would never end";

// The three lines; statement is the third without its "? ", such as "READ(UNIT=5,...".
inline std::string report(const std::string& header, const std::string& message,
                          const std::string& statement) {
  return "? " + header + "\n? " + message + "\n? " + statement + "\n";
}

}  // namespace harness
