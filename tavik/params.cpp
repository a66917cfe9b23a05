// The parameter file "TAVIK.INP": 43 free-format reads on channel 5.
#include "tavik/conventions/conventions.h"
#include "tavik/tavik.h"
#include "textrec/textrec.h"

namespace tavik {

namespace {

// One rate set: 13 reads, the two-value lines giving a constant and its exponent (or Ca_ER).
void read_rate_set(double* s) {
  // Each line is one read: a constant alone, or a constant paired with an exponent, or the leak
  // rate with Ca_ER; the exponents come in the order R, M, N, P while their slots run N, M, P, R.
  const int unit = conventions::PARAM_UNIT;
  textrec::read_free(unit, {s[K1]});
  textrec::read_free(unit, {s[K2]});
  textrec::read_free(unit, {s[K3]});
  textrec::read_free(unit, {s[K4]});
  textrec::read_free(unit, {s[K5]});
  textrec::read_free(unit, {s[K6]});
  textrec::read_free(unit, {s[K7]});
  textrec::read_free(unit, {s[K8], s[R_EXP]});
  textrec::read_free(unit, {s[K9]});
  textrec::read_free(unit, {s[K10], s[M_EXP]});
  textrec::read_free(unit, {s[K11], s[N_EXP]});
  textrec::read_free(unit, {s[K12], s[P_EXP]});
  textrec::read_free(unit, {s[LEAK], s[CA_ER]});
}

}  // namespace

void read_parameters(Params& p) {
  const int unit = conventions::PARAM_UNIT;
  // Resetting first makes every number 0, so a value that a read leaves untouched stays 0; the
  // name is then blanked for the same reason.
  p = Params{};
  for (char& ch : p.name) ch = ' ';
  textrec::read_free(unit, {textrec::InItem(p.name, NAME_LEN)});
  textrec::read_free(unit, {p.tstart, p.dt, p.dur1, p.dur2, p.dur3});
  // The phase-1 set goes into the shared ratcon record, sets 2 and 3 into p: 1 + 1 + 3 × 13 + 1 +
  // 1 = 43 reads.
  read_rate_set(ratcon.slot);
  read_rate_set(p.ratset2);
  read_rate_set(p.ratset3);
  textrec::read_free(unit, {p.y[0], p.y[1], p.y[2]});
  textrec::read_free(unit, {p.nskip});
}

void check_run_length(const Params& p) {
  // The negated >= refuses NaN too, since every comparison with NaN is false.
  if (!(p.dt >= 0.0)) {
    textrec::io_error_runtime("READ", conventions::PARAM_UNIT,
                              "Output interval DT negative or not a number");
  }
  conventions::refuse_endless_phases(p.dt, p.dur1, p.dur2, p.dur3);
}

}  // namespace tavik
