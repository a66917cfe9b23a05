// Internal: the date and time stamps of a given local time, for the stamps and their tests.
#pragma once

#include <ctime>

namespace textrec {

void format_date_stamp(const std::tm& t, char (&out)[9]);
void format_time_stamp(const std::tm& t, char (&out)[8]);

}  // namespace textrec
