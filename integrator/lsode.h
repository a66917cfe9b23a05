// The integrator's one public entry.
#pragma once

extern "C" {
typedef void (*lsode_f)(int* neq, double* t, double* y, double* ydot);
typedef void (*lsode_jac)(int* neq, double* t, double* y, int* ml, int* mu, double* pd, int* nrowpd);
void lsode(lsode_f f, int* neq, double* y, double* t, double* tout, int* itol, double* rtol, double* atol,
           int* itask, int* istate, int* iopt, double* rwork, int* lrw, int* iwork, int* liw,
           lsode_jac jac, int* mf);
}
