// The scan programs' result lines: the table header, the extremum lines and the final block.
#include "scan/scan.h"
#include "textrec/textrec.h"

namespace scan {

void write_table_header(const ScanConfig& cfg) {
  using conventions::COPY_UNIT;
  using conventions::TERMINAL;
  textrec::write_free(TERMINAL, {cfg.title_line});
  textrec::write_free(TERMINAL, {cfg.rule_line});
  textrec::write_free(COPY_UNIT, {cfg.title_line});
  textrec::write_free(COPY_UNIT, {cfg.rule_line});
}

void write_extremum_line(double scanned, double time_less_dur2, double extremum, double excursion) {
  static constexpr std::string_view LAYOUT = "(1X,1PE12.4,3(',',1PE12.4))";
  for (int unit : {conventions::TERMINAL, conventions::SCAN_TABLE_UNIT, conventions::COPY_UNIT}) {
    textrec::write_layout(unit, LAYOUT, {scanned, time_less_dur2, extremum, excursion});
  }
}

void write_final_block() { conventions::blank_line(conventions::TERMINAL); }

}  // namespace scan
