// What cdfdif and cdfdifn form once per parameter set and boundary, and
// the evaluation at one time from it.
#ifndef VELKOR_CDF_PREPARED_H
#define VELKOR_CDF_PREPARED_H

#include "cdf/cdf.h"

namespace velkor {
namespace cdf {

struct Prepared {
  double vk[kNodes], wv[kNodes]; // drift grid (Gauss-Hermite)
  double zj[kNodes], wz[kNodes]; // start grid (Gauss-Legendre)
  LateNode late[kNodes];         // per-node terms of the large-time series
  double a, a2, x, sz, st;
  double lo, hi;                 // non-decision window
  double zlo, zhi;               // start range measured from boundary x
  double P0;                     // probability of absorption at 0
};

// Fills p from par = (a, Ter, eta, z, sz, st, v) and boundary x.
void prepare_cdf(const double *par, double x, Prepared *p);

// cdfdif's value at time t from p.
double evaluate_cdf(const Prepared &p, double t);

} // namespace cdf
} // namespace velkor

#endif
