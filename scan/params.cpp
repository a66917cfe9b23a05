// The 31-line scan parameter file, read on channel 5; each value is stored as soon as its line is
// read.
#include "scan/scan.h"

#include "textrec/textrec.h"

namespace scan {

void read_parameters(const ScanConfig& cfg, ScanInput& in) {
  using textrec::read_free;
  const int u = conventions::PARAM_UNIT;
  double* k = ratcon.k;

  read_free(u, {textrec::InItem(in.name, NAME_WIDTH)});
  read_free(u, {in.tstart, in.dt, in.dur1, in.dur2, in.dur3});
  in.dur_sum = in.dur2 + in.dur3;

  for (const ParamLine& line : cfg.lines) {
    switch (line.kind) {
      case ParamLine::Const:
        read_free(u, {k[line.slot]});
        if (line.slot == cfg.restored_slot) in.ksave = k[line.slot];
        break;
      case ParamLine::Step:
        read_free(u, {in.kstep});
        break;
      case ParamLine::Last:
        read_free(u, {in.klast});
        break;
    }
  }

  for (double& v : in.ratset2) read_free(u, {v});
  for (double& v : in.ratset3) read_free(u, {v});

  read_free(u, {in.y[0], in.y[1]});
  if (cfg.preset != nullptr) {
    in.y2init = in.y[1];
    in.nscan = 0;
  }
  read_free(u, {in.unused_line31});
}

}  // namespace scan
