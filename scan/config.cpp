// The two scan configurations: everything in which sobu and nira differ around the shared engine.
#include "scan/scan.h"

namespace scan {

namespace {
constexpr ParamLine C(int slot) { return {ParamLine::Const, slot}; }
constexpr ParamLine STEP = {ParamLine::Step, -1};
constexpr ParamLine LAST = {ParamLine::Last, -1};
constexpr std::string_view RULE = "  -------------------------------------------------";
}  // namespace

const ScanConfig SOBU_CONFIG = {
    &conventions::SOBU_PROFILE,
    sobu_fex,
    K3,
    K1,
    {K1, K2, K4, K5, K6, K9, K10},
    {C(K1), C(K2), C(K3), STEP, LAST, C(K4), C(K5), C(K6), C(K9), C(K10), C(K11)},
    true,
    -1.0E9,
    true,
    "     K3         TMAX          AMAX        AEXCURS",
    RULE,
    "SCAN STOPPED.. K3 =",
};

const ScanConfig NIRA_CONFIG = {
    &conventions::NIRA_PROFILE,
    nira_fex,
    K4,
    K2,
    {K1, K2, K3, K5, K6, K9, K10},
    {C(K1), C(K2), C(K3), C(K4), STEP, LAST, C(K5), C(K6), C(K9), C(K10), C(K11)},
    false,
    1.0E9,
    false,
    "     K4         TMIN          AMIN        AEXCURS",
    RULE,
    "SCAN STOPPED.. K4 =",
};

}  // namespace scan
