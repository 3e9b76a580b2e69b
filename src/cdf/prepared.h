// What cdfdif and cdfdifn form once per parameter set and boundary, and
// the evaluation at one time from it. The parts needed only past lo +
// 0.001, past the window or inside it are formed on first use.
#ifndef VELKOR_CDF_PREPARED_H
#define VELKOR_CDF_PREPARED_H

#include "cdf/cdf.h"

namespace velkor {
namespace cdf {

struct Prepared {
  double vk[kNodes], wv[kNodes]; // drift grid (Gauss-Hermite)
  double zj[kNodes], wz[kNodes]; // start grid (Gauss-Legendre)
  double a, a2, x, sz, st;
  double lo, hi;                 // non-decision window
  double zlo, zhi;               // start range measured from boundary x
  bool have_P0, have_late, have_window;
  double P0;                     // probability of absorption at 0
  LateNode late[kNodes];         // per-node terms of the large-time series
  double J[kNodes][kNodes];      // window_factors per drift node
  double G[kNodes][kNodes];
  StartTerms start;              // start terms of the window series
};

// Fills the grids, window and start range of p from
// par = (a, Ter, eta, z, sz, st, v) and boundary x.
void prepare_cdf(const double *par, double x, Prepared *p);

// cdfdif's value at time t from p, forming what t needs of p first.
double evaluate_cdf(Prepared *p, double t);

} // namespace cdf
} // namespace velkor

#endif
