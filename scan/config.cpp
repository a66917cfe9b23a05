// The two scan configurations: everything in which sobu and nira differ around the shared engine.
#include "scan/scan.h"

namespace scan {

namespace {

constexpr ParamLine C(int slot) { return {ParamLine::Const, slot}; }
constexpr ParamLine STEP = {ParamLine::Step, -1};
constexpr ParamLine LAST = {ParamLine::Last, -1};
constexpr std::string_view RULE = "  -------------------------------------------------";

// sobu starts a scan point whose new k3 lies in [1, 4096) from a Y(2) set by the range of k3;
// elsewhere Y(2) runs on from the point before. NSCAN already counts the point just completed.
void sobu_preset_y2(const ScanInput& in, double knew, double* y) {
  if (knew >= 1.0 && knew < 1024.0) {
    y[1] = ((static_cast<double>(in.nscan) * in.kstep) * 11.0) + in.y2init;
  } else if (knew >= 1024.0 && knew < 2048.0) {
    y[1] = 0.01;
  } else if (knew >= 2048.0 && knew < 4096.0) {
    y[1] = 0.00544;
  }
}

}  // namespace

const ScanConfig SOBU_CONFIG = {
    .profile = &conventions::SOBU_PROFILE,
    .fex = sobu_fex,
    .scanned_slot = K3,
    .restored_slot = K1,
    .group_slots = {K1, K2, K4, K5, K6, K9, K10},
    .lines = {C(K1), C(K2), C(K3), STEP, LAST, C(K4), C(K5), C(K6), C(K9), C(K10), C(K11)},
    .keeps_maximum = true,
    .sentinel = -1.0E9,
    .preset = sobu_preset_y2,
    .title_line = "     K3         TMAX          AMAX        AEXCURS",
    .rule_line = RULE,
    .stop_label = "SCAN STOPPED.. K3 =",
};

const ScanConfig NIRA_CONFIG = {
    .profile = &conventions::NIRA_PROFILE,
    .fex = nira_fex,
    .scanned_slot = K4,
    .restored_slot = K2,
    .group_slots = {K1, K2, K3, K5, K6, K9, K10},
    .lines = {C(K1), C(K2), C(K3), C(K4), STEP, LAST, C(K5), C(K6), C(K9), C(K10), C(K11)},
    .keeps_maximum = false,
    .sentinel = 1.0E9,
    .preset = nullptr,
    .title_line = "     K4         TMIN          AMIN        AEXCURS",
    .rule_line = RULE,
    .stop_label = "SCAN STOPPED.. K4 =",
};

}  // namespace scan
