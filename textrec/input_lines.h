// Internal interface of free-format input: whole lines from the channels, and the
// conversion of one value text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace textrec {

// Longest line that input accepts, in characters before the line feed. Parameter lines are
// short; the bound keeps a file without line feeds (a device, a damaged file) from growing the
// read-ahead until memory runs out, and is far beyond any line a person writes.
constexpr std::size_t kMaxRecordLength = 1024 * 1024;

// Reads the next line of a channel into line: line feed removed, carriage returns dropped,
// tabs turned into blanks up to the next multiple of 8 columns. A last line without a line
// feed still counts. Returns false at the end of the file; a line longer than kMaxRecordLength
// ("Input record too long") and any other failure end the run through the I/O error report.
bool read_line(int unit, std::string& line);

// Value conversions of free-format input. Each returns false when the text is not a value of
// its kind ("Illegal character in numeric input").
bool convert_real(std::string_view text, double& value);
bool convert_int(std::string_view text, std::int32_t& value);

}  // namespace textrec
