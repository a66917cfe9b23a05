/* A C program integrates a stiff system through the public header. Exit status 0 when every
 * check holds; each failed check is printed. */
#include <math.h>
#include <stdio.h>

#include "integrator/lsode.h"

/* Eigenvalues -0.5 and -2000; from y(0) = (2, 0) the solution is
 * e^(-t/2)·(1, 1) + e^(-2000t)·(1, -1). */
static const double A11 = -1000.25, A12 = 999.75;

static void f(int* neq, double* t, double* y, double* ydot) {
  (void)neq;
  (void)t;
  ydot[0] = A11 * y[0] + A12 * y[1];
  ydot[1] = A12 * y[0] + A11 * y[1];
}

static void jac(int* neq, double* t, double* y, int* ml, int* mu, double* pd, int* nrowpd) {
  (void)neq;
  (void)t;
  (void)y;
  (void)ml;
  (void)mu;
  pd[0] = A11;
  pd[1] = A12;
  pd[*nrowpd] = A12;
  pd[*nrowpd + 1] = A11;
}

static int failures = 0;

static void check(int ok, const char* what, int mf) {
  if (!ok) {
    printf("FAILED (mf %d): %s\n", mf, what);
    ++failures;
  }
}

int main(void) {
  const int flags[] = {21, 22};
  for (int k = 0; k < 2; ++k) {
    int mf = flags[k];
    int neq = 2, itol = 1, itask = 1, istate = 1, iopt = 0, lrw = 60, liw = 30;
    double y[2] = {2.0, 0.0}, t = 0.0, tout = 0.0, rtol = 1.0e-8, atol = 1.0e-10;
    double rwork[60] = {0};
    int iwork[30] = {0};
    for (int step = 1; step <= 10; ++step) {
      tout = 0.5 * step;
      lsode(f, &neq, y, &t, &tout, &itol, &rtol, &atol, &itask, &istate, &iopt, rwork, &lrw, iwork,
            &liw, jac, &mf);
      check(istate == 2, "ISTATE 2", mf);
      if (istate != 2) break;
      check(t == tout, "T = TOUT", mf);
      const double slow = exp(-0.5 * tout), fast = exp(-2000.0 * tout);
      check(fabs(y[0] - (slow + fast)) <= 1.0e-6 * slow, "Y(1) near the solution", mf);
      check(fabs(y[1] - (slow - fast)) <= 1.0e-6 * slow, "Y(2) near the solution", mf);
    }
    /* 20 + 6·N for the history, N·N + 2 for the matrix, 3·N for the vectors. */
    check(iwork[LSODE_IWORK_LENRW] == 44, "LENRW 44", mf);
    check(iwork[LSODE_IWORK_LENIW] == 22, "LENIW 22", mf);
    /* Stiff: a few hundred steps at most, where functional iteration would need thousands. */
    check(iwork[LSODE_IWORK_STEP_COUNT] > 10 && iwork[LSODE_IWORK_STEP_COUNT] < 400, "step count",
          mf);
    check(iwork[LSODE_IWORK_JAC_COUNT] > 0, "matrix formed", mf);
    check(rwork[LSODE_RWORK_TCUR] >= 5.0, "TCUR at or beyond the last TOUT", mf);
    check(rwork[LSODE_RWORK_HU] > 0.0 && rwork[LSODE_RWORK_HU] <= rwork[LSODE_RWORK_TCUR], "HU",
          mf);
  }
  if (failures == 0) printf("lsode from C: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
