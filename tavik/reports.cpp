// Results table, phase reports, concentration blocks and the final block.
#include <string_view>

#include "tavik/conventions/conventions.h"
#include "tavik/tavik.h"
#include "textrec/textrec.h"

namespace tavik {

namespace {

// Fortran-style layouts for textrec::write_layout: a results line holds up to eight 1PE12.5 values
// separated by commas, a report row a 24-character label and one value.
constexpr std::string_view RESULTS_LAYOUT = "(1X,1PE12.5,7(',',1PE12.5))";
constexpr std::string_view ROW_LAYOUT = "(1X,A24,1PE12.4)";
constexpr std::string_view STATE_LAYOUT = "(1X,1PE12.5,2(',',1PE12.5))";
constexpr std::string_view RULE = "---------------------------------------";

constexpr int COPY = conventions::COPY_UNIT;
constexpr int TERM = conventions::TERMINAL;

// The one peak count at which the final block says that no maximum was found.
constexpr std::int32_t NO_MAXIMUM_PEAKS = 2;

// Quantities computed once from the current constants and state in phase_report, then printed by
// report_rows to both streams.
struct Derived {
  double b;
  double cgmp_set;
  double k11_over_cgmp_n;
  double derepress;
};

void row(int unit, std::string_view label, double value) {
  textrec::write_layout(unit, ROW_LAYOUT, {label, value});
}

// Rows 1 to 26, and 27 to 29 in phases 2 and 3, to one stream.
void report_rows(int unit, std::int32_t phase, const double y[NEQ], const Derived& d,
                 double cgmp_min, double max_excursion, double tminrun, double dur1, double dur2) {
  // Rows follow this fixed order rather than slot order: k6 comes near the end, after
  // (k11/cGMP)^n.
  const double* c = ratcon.slot;
  row(unit, "k1.....................", c[K1]);
  row(unit, "k2.....................", c[K2]);
  row(unit, "k3.....................", c[K3]);
  row(unit, "k4.....................", c[K4]);
  row(unit, "k5.....................", c[K5]);
  row(unit, "k7.....................", c[K7]);
  row(unit, "k8.....................", c[K8]);
  row(unit, "r Ca2+->GC coop........", c[R_EXP]);
  row(unit, "k9.....................", c[K9]);
  row(unit, "k10....................", c[K10]);
  row(unit, "m Ca2+->CNG coop.......", c[M_EXP]);
  row(unit, "k11....................", c[K11]);
  row(unit, "n CGMP->CNG coop.......", c[N_EXP]);
  row(unit, "k12....................", c[K12]);
  row(unit, "p Ca2+->PDE coop.......", c[P_EXP]);
  row(unit, "b......................", d.b);
  row(unit, "cGMP_set...............", d.cgmp_set);
  row(unit, "cGMP...................", y[0]);
  row(unit, "Ca2+(i)................", y[1]);
  row(unit, "K+.....................", y[2]);
  row(unit, "rate Ca leak into cell.", c[LEAK]);
  row(unit, "Ca conc in ER..........", c[CA_ER]);
  row(unit, "(k11/cGMP)^n...........", d.k11_over_cgmp_n);
  row(unit, "k6.....................", c[K6]);
  // K7 times free calcium (y[1]) times potassium (y[2]), multiplied in that order.
  const double exchange = (c[K7] * y[1]) * y[2];
  row(unit, "k7(K+)(Ca2+)...........", exchange);
  row(unit, "Ca de-repress factor...", d.derepress);
  if (phase == 2 || phase == 3) {
    // tminrun is counted from the start of the run; subtracting the durations of the earlier
    // phases gives the time within this phase, so tminrun 130 with dur1 100 gives 30 in phase 2,
    // and 10 in phase 3 when dur2 is 20.
    const double tmin = phase == 2 ? tminrun - dur1 : (tminrun - dur1) - dur2;
    row(unit, "cGMP_min...............", cgmp_min);
    row(unit, "cGMP_max_excursion.....", max_excursion);
    row(unit, "tmin...................", tmin);
  }
}

void state_line(int unit, const double y[NEQ]) {
  textrec::write_layout(unit, STATE_LAYOUT, {y[0], y[1], y[2]});
}

}  // namespace

void results_line(double trun, const double y[NEQ]) {
  textrec::write_layout(conventions::RESULTS_UNIT, RESULTS_LAYOUT,
                        {trun, y[0], y[1], y[2], ratcon.slot[K2], ratcon.slot[K1]});
}

void phase_report(std::int32_t phase, const double y[NEQ], double cgmp_min, double max_excursion,
                  double tminrun, double dur1, double dur2) {
  // Both streams get the same header and rows; the blank lines go to the copy first, the header
  // line to the terminal first.
  conventions::blank_line(COPY);
  conventions::blank_line(TERM);
  textrec::write_free(TERM, {" At end of phase ", phase, ":"});
  textrec::write_free(COPY, {" At end of phase ", phase, ":"});

  const double* c = ratcon.slot;
  Derived d;
  // b is (k6 - leak)/k5, and cGMP_set = k11·(b/(1-b))^(1/n) solves b = x^n/(1+x^n) for x =
  // cGMP_set/k11; k6 3, leak 1 and k5 4 give b 0.5, so cGMP_set equals k11 for any n.
  d.b = (c[K6] - c[LEAK]) / c[K5];
  d.cgmp_set = textrec::powdd(d.b / (1.0 - d.b), 1.0 / c[N_EXP]) * c[K11];
  d.k11_over_cgmp_n = textrec::powdd(c[K11] / y[0], c[N_EXP]);
  const double p = textrec::powdd(c[K8], c[R_EXP]);
  const double q = textrec::powdd(y[1], c[R_EXP]);
  // k8^r/(Ca^r + k8^r) is 0.5 when free calcium equals k8 and falls toward 0 as calcium rises
  // above it.
  d.derepress = p / (q + p);

  report_rows(TERM, phase, y, d, cgmp_min, max_excursion, tminrun, dur1, dur2);
  report_rows(COPY, phase, y, d, cgmp_min, max_excursion, tminrun, dur1, dur2);
}

void concentration_block(std::int32_t phase, const double y[NEQ]) {
  // The heading goes through dialogue_free, while the state line and the rule are written to each
  // stream separately.
  conventions::dialogue_free({" Concentrations at end of phase ", phase, ":"});
  state_line(COPY, y);
  state_line(TERM, y);
  conventions::blank_line(TERM);
  textrec::write_free(TERM, {RULE});
  conventions::blank_line(COPY);
  textrec::write_free(COPY, {RULE});
}

void final_block(std::int32_t npeak, const double y[NEQ]) {
  // Only a count of exactly 2 prints the message; any other count, 0 and 1 included, goes straight
  // on to the final concentrations.
  if (npeak == NO_MAXIMUM_PEAKS) {
    textrec::write_free(TERM, {"no maximum found"});
    textrec::write_free(COPY, {"no maximum found"});
  }
  conventions::dialogue_free({" Final concentrations:"});
  state_line(TERM, y);
  state_line(COPY, y);
  // Only the terminal gets a closing blank line here.
  conventions::blank_line(TERM);
}

}  // namespace tavik
