// window_gradient: the partial derivatives of a log density ld of one
// model with st > 0 at time t whose value was formed elsewhere
// (window_fast), by window_slopes' direct integrals over the decision
// times r1 = max(0, t - hi) to r2 = t - lo, the window's width taken as
// model_log_density takes it. NaN, with *gflag set, where they could not
// be computed. The model must carry its start rule and slopes.

#include "ddmdist/density/density.h"

#include <cmath>

namespace velkor {
namespace dist {

void window_gradient(const Model &m, double t, double ld, double *grad,
                     int *gflag) {
  for (int i = 0; i < kModelSlopes; ++i)
    grad[i] = NAN;
  const double r2 = t - m.lo;
  if (!(r2 > 0) || !std::isfinite(t) || !std::isfinite(ld))
    return;
  const double r1 = std::fmax(0.0, t - m.hi);
  const double w = r2 - (t - m.hi);
  window_slopes(m, nullptr, false, t, r1, r2, w, ld, grad, gflag);
}

} // namespace dist
} // namespace velkor
