// cdfdifn: cdfdif at each of n times, in ascending order of position, with
// one interrupt poll after each stored value. n <= 0 does nothing.

#include "host/entry.h"
#include "host/services.h"

void cdfdifn(const double *t, const int *n, const double *x, const double *par,
             double *out) {
  const int count = *n;
  for (int i = 0; i < count; ++i) {
    double value;
    cdfdif(t + i, x, par, &value);
    out[i] = value;
    velkor::host::poll();
  }
}
