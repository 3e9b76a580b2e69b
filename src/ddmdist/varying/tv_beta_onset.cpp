// tv_beta_onset: the passage density at t = 0+ at a boundary from a beta
// start. Near the boundary the start's density in y is y^(p-1) / B(p, q)
// (p the shape at that boundary, q the other), and the passages begin as
// (s^2 / (2 W0^2)) dq/dy(0) times t^((p-2)/2) (the half-line's similarity
// solution from a power-law start): 0 for p > 2, (s^2 / (2 W0^2)) /
// B(2, q) for p = 2, unbounded (INFINITY) for p < 2.
#include "ddmdist/varying/varying.h"

#include <cmath>

namespace velkor {
namespace dist {

double tv_beta_onset(double p, double q, double W0, double s) {
  if (p > 2)
    return 0;
  if (p < 2)
    return INFINITY;
  // 1 / B(2, q) = q (q + 1).
  return s * s / (2 * W0 * W0) * q * (q + 1);
}

} // namespace dist
} // namespace velkor
