// cdfdifn: cdfdif at each of n times, in ascending order of position, with
// one interrupt poll after each stored value. What does not depend on the
// time is prepared once. n <= 0 does nothing.

#include "cdf/prepared.h"
#include "host/entry.h"
#include "host/services.h"

void cdfdifn(const double *t, const int *n, const double *x, const double *par,
             double *out) {
  using namespace velkor::cdf;
  const int count = *n;
  if (count <= 0)
    return;
  // Trivially destructible: the poll may leave by longjmp.
  Prepared p;
  prepare_cdf(par, *x, &p);
  for (int i = 0; i < count; ++i) {
    out[i] = evaluate_cdf(&p, t[i]);
    velkor::host::poll();
  }
}
