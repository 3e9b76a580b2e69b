// Entry points that R calls through .C. Each takes only pointers to R
// vectors (doubles, or 32-bit ints for counts and status), returns nothing
// and writes its results in place. Everything else in the libraries is
// hidden (host/export.h).
#ifndef VELKOR_HOST_ENTRY_H
#define VELKOR_HOST_ENTRY_H

#include "host/export.h"

#define VELKOR_ENTRY extern "C" VELKOR_EXPORT

// Joint distribution function P(T <= t, boundary x) at one time.
// par = (a, Ter, eta, z, sz, st, v); out receives one value.
VELKOR_ENTRY void cdfdif(const double *t, const double *x, const double *par,
                         double *out);

// cdfdif at each of the n times t[0..n-1], into out[0..n-1].
VELKOR_ENTRY void cdfdifn(const double *t, const int *n, const double *x,
                          const double *par, double *out);

// Fixed-parameter random walk, dt = 5e-5.
VELKOR_ENTRY void zigpath(const double *v, const double *a, const double *z,
                          const double *s, const double *eta2,
                          const double *sz, const double *Ter,
                          const double *st, const int *n, int *status,
                          double *upper, double *lower);

// Random walk with drift, start and non-decision time drawn per trial.
VELKOR_ENTRY void zigpath2(const double *v, const double *a, const double *z,
                           const double *s, const double *eta2,
                           const double *sz, const double *Ter,
                           const double *st, const int *n, int *status,
                           const double *dt, double *upper, double *lower);

#endif
