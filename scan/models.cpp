// The two-variable rate models of sobu and nira. Both read the one rate-constant record, each
// its own slots; the evaluation order is fixed operation by operation so results are bit-identical.
#include "scan/scan.h"

namespace scan {

RatCon ratcon = {};

// The inhibition factor (Y(2)/k9 + 1) is raised to the fixed power 1.0, which returns its
// base unchanged, so the base is used as it is.
void sobu_fex(int* /*neq*/, double* /*t*/, double* y, double* dydt) {
  const double* k = ratcon.k;
  const double p = y[1] / k[K9] + 1.0;
  dydt[0] = ((k[K1] - y[0] * k[K2]) + k[K3]) - (y[0] * k[K4]) / p;
  dydt[1] = k[K5] - ((y[1] * k[K6]) * y[0]) / (y[1] + k[K10]);
}

void nira_fex(int* /*neq*/, double* /*t*/, double* y, double* dydt) {
  const double* k = ratcon.k;
  const double p = y[1] / k[K9] + 1.0;
  dydt[0] = ((k[K1] - y[0] * k[K2]) - y[0] * k[K4]) + k[K3] / p;
  dydt[1] = k[K5] - ((y[1] * k[K6]) / (y[1] + k[K10])) * (k[K11] / (y[0] + k[K11]));
}

void scan_jex(int* /*neq*/, double* /*t*/, double* /*y*/, int* /*ml*/, int* /*mu*/,
              double* /*dfdy*/, int* /*nrows*/) {}

}  // namespace scan
