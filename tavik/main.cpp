// tavik: reads TAVIK.INP, runs the phase protocol and writes the results table and reports.
#include <string_view>

#include "tavik/conventions.h"
#include "tavik/tavik.h"

int main() {
  const progconv::ProgramProfile& profile = progconv::TAVIK_PROFILE;
  progconv::RunStamps stamps;
  tavik::Params p;

  progconv::start(profile, stamps);
  tavik::read_parameters(p);
  const double dur_sum = (p.dur1 + p.dur2) + p.dur3;
  progconv::close_parameter_file();
  tavik::check_run_length(p);

  const std::string_view name(p.name, tavik::NAME_LEN);
  progconv::open_run_files(profile, name);
  progconv::start_record(profile, name, dur_sum, p.dur1, p.dur2, stamps);
  tavik::run_phases(p, stamps);
}
