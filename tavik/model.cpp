// The three rate equations. Each operation is rounded on its own in the grouping written here.
#include "tavik/tavik.h"
#include "textrec/textrec.h"

namespace tavik {

Ratcon ratcon{};

void fex(int* /*neq*/, double* /*t*/, double* y, double* dydt) {
  const double* c = ratcon.slot;
  const double y1 = y[0];
  const double y2 = y[1];
  const double y3 = y[2];

  const double p1 = textrec::powdd(y1, c[N_EXP]);
  const double p2 = textrec::powdd(c[K11], c[N_EXP]);
  const double p3 = textrec::powdd(c[K10], c[M_EXP]);
  const double p4 = textrec::powdd(y2, c[M_EXP]);
  const double p5 = textrec::powdd(c[K8], c[R_EXP]);
  const double p6 = textrec::powdd(y2, c[P_EXP]);
  const double p7 = textrec::powdd(y2, c[R_EXP]);
  const double p8 = textrec::powdd(c[K12], c[P_EXP]);

  const double channel = (c[K5] * p1) / (p2 + p1);
  const double modulation = ((COEF_A * p3) / (p4 + p3)) + COEF_B;
  const double synthesis = (c[K3] * p5) / (p7 + p5);
  const double loss_fraction = p6 / (p8 + p6);
  const double exchange = (c[K7] * y2) * y3;

  dydt[0] = ((synthesis - c[K9] * y1) + c[K1]) - ((c[K2] + c[K4]) * y1) * loss_fraction;
  dydt[1] = (modulation * channel - exchange) + c[LEAK] * c[CA_ER];
  dydt[2] = c[K6] - exchange;
}

void jex(int* /*neq*/, double* /*t*/, double* /*y*/, int* /*ml*/, int* /*mu*/, double* /*dfdy*/,
         int* /*nrows*/) {}

}  // namespace tavik
