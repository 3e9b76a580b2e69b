// evaluate_cdf: cdfdif at time t from the prepared quantities. The result
// is F * P(boundary) - D, where F = (min(t, hi) - lo)/st is the share of
// the non-decision window passed by t and D, the probability not yet
// reached, comes from the large-time series (t > hi) or from the series
// inside the window (t <= hi). A time not more than 0.001 past lo (or NaN)
// gives 0; results below 1e-16 give 0.

#include "cdf/prepared.h"

#include <cmath>

namespace velkor {
namespace cdf {

double evaluate_cdf(const Prepared &p, double t) {
  if (!(t - p.lo > kEarly)) // also NaN t, Ter or st
    return 0;
  const double x = p.x, lo = p.lo, hi = p.hi, st = p.st;
  const double tc = std::fmin(t, hi);
  const double FP0 = ((tc - lo) * p.P0) / st;
  const double FP1 = ((tc - lo) * (1 - p.P0)) / st;

  const double D =
      t > hi ? late_series(p.late, kNodes, p.a, p.a2, t, tc, lo, p.zlo, p.zhi,
                           p.sz, st)
             : remainder_window(p.vk, p.wv, kNodes, p.zj, p.wz, kNodes, p.a,
                                p.a2, x, t, lo, p.zlo, p.zhi, p.sz, st);

  const double Q = ((1 - x) * FP0 + x * FP1) - D;
  return Q < kClamp ? 0 : Q;
}

} // namespace cdf
} // namespace velkor
