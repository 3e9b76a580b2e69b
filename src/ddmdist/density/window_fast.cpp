// window_fast: log of the response-time density of one boundary with
// st > 0 at one time, by fixed rules and without the model's start rule,
// with its partial derivatives: the window's sums (window_fast_parts.cpp)
// and g at its ends. The method is described in window_fast.h.

#include "ddmdist/density/window_fast.h"

#include <cmath>

namespace velkor {
namespace dist {

using namespace fast;

int window_fast(const Model &m, double t, double *ld, double *grad,
                int *gflag, FastRules *keep) {
  const double r2 = t - m.lo;
  if (!(r2 > 0) || !std::isfinite(t) || !(m.st > 0))
    return 0;
  const double r1 = std::fmax(0.0, t - m.hi);
  const double w = r2 - (t - m.hi);
  // The window splits at rl = max(r1, kLargeTime a^2): the large-time
  // series from there on, the short times' distribution function before.
  // The value is formed alone, then the derivatives in a pass of their
  // own, so that it is the same with or without them.
  const double rl = std::fmax(r1, kLargeTime * m.a * m.a);
  // A range that reaches the boundary needs nothing of its own (above).
  const bool slopes = grad;
  Sums V;
  if (!window_sums(m, r1, rl, r2, slopes, keep, &V))
    return 0;
  const double lwp = V.L + std::log(V.I);
  *ld = lwp - std::log(w);
  if (!std::isfinite(*ld))
    return 0;
  if (!grad)
    return 1;
  double Id[kD];
  if (!slopes || !slope_sums(m, r1, rl, r2, keep, &V, Id))
    return 2;
  for (int i = 0; i < kD; ++i)
    grad[i] = Id[i] / V.I;
  // g at the window's ends over w p: from the short times' distribution
  // function where it gives it, else at the end itself.
  double lg[2] = {V.S.lg2, V.S.lg1}, g[2] = {V.S.g2, V.S.g1};
  const double rr[2] = {r2, r1};
  for (int k = 0; k < 2; ++k) {
    if (k == 1 && !(t > m.hi)) {
      g[k] = 0;
      continue;
    }
    double e, val;
    if (std::isnan(g[k])) {
      if (!node_g(m, V.P, rr[k], &e, &val, nullptr))
        return 2;
      lg[k] = e;
      g[k] = val;
    }
    g[k] = std::fmax(g[k], 0.0) * std::exp(lg[k] - lwp);
  }
  grad[kDTer] = g[1] - g[0];
  grad[kDst] = 0.5 * (g[0] + g[1]) - 1 / w;
  for (int i = 0; i < kModelSlopes; ++i)
    if (!std::isfinite(grad[i])) {
      *gflag |= kFlagAccuracy;
      grad[i] = NAN;
    }
  return 1;
}

} // namespace dist
} // namespace velkor
