// tavik: reads TAVIK.INP, runs the phase protocol and writes the results table and reports.
#include <string_view>

#include "tavik/conventions/conventions.h"
#include "tavik/tavik.h"

int main() {
  const conventions::ProgramProfile& profile = conventions::TAVIK_PROFILE;
  conventions::RunStamps stamps;
  tavik::Params p;

  conventions::start(profile, stamps);
  tavik::read_parameters(p);
  const double dur_sum = (p.dur1 + p.dur2) + p.dur3;
  tavik::check_run_length(p);
  conventions::close_parameter_file();

  const std::string_view name(p.name, tavik::NAME_LEN);
  conventions::open_run_files(profile, name);
  conventions::start_record(profile, name, dur_sum, p.dur1, p.dur2, stamps);
  tavik::run_phases(p, stamps);
}
