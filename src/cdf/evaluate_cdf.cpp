// evaluate_cdf: cdfdif at time t from the prepared quantities. The result
// is F * P(boundary) - D, where F = (min(t, hi) - lo)/st is the share of
// the non-decision window passed by t and D, the probability not yet
// reached, comes from the large-time series (t > hi) or from the series
// inside the window (t <= hi), each with drift weights in the order of
// the drift grid. A time not more than 0.001 past lo (or NaN) gives 0;
// results below 1e-16 give 0.
//
// P0, the per-node terms of the large-time series and the per-node
// factors and start terms of the window series do not depend on t: they
// are formed in p when a time first needs them and kept for later times.

#include "cdf/prepared.h"

#include <cmath>

namespace velkor {
namespace cdf {

double evaluate_cdf(Prepared *p, double t) {
  if (!(t - p->lo > kEarly)) // also NaN t, Ter or st
    return 0;
  const double a = p->a, a2 = p->a2, x = p->x, lo = p->lo, hi = p->hi,
               st = p->st;
  if (!p->have_P0) {
    p->P0 = lower_probability(p->vk, p->wv, kNodes, p->zj, p->wz, kNodes, a);
    p->have_P0 = true;
  }
  const double tc = std::fmin(t, hi);
  const double FP0 = ((tc - lo) * p->P0) / st;
  const double FP1 = ((tc - lo) * (1 - p->P0)) / st;

  double D = 0;
  if (t > hi) {
    if (!p->have_late) {
      late_nodes(p->vk, p->wv, kNodes, a, x, p->zlo, p->zhi, p->late);
      p->have_late = true;
    }
    D = late_series(p->late, kNodes, a, a2, t, tc, lo, p->zlo, p->zhi, p->sz,
                    st);
  } else {
    if (!p->have_window) {
      start_terms(p->zj, kNodes, a, x, &p->start);
      for (int k = 0; k < kNodes; ++k)
        if (std::fabs(p->vk[k]) > kZeroDrift)
          window_factors(p->vk[k], p->start, kNodes, a, a2, x, p->J[k],
                         p->G[k]);
      p->have_window = true;
    }
    const double tau = t - lo;
    for (int k = 0; k < kNodes; ++k) {
      const double T = window_node(p->vk[k], p->J[k], p->G[k], &p->start,
                                   p->wz, kNodes, a, a2, tau, p->zlo, p->zhi,
                                   p->sz, st);
      D = T * p->wv[k] + D;
    }
  }

  const double Q = ((1 - x) * FP0 + x * FP1) - D;
  return Q < kClamp ? 0 : Q;
}

} // namespace cdf
} // namespace velkor
