// cdfdif: joint distribution function P(T <= t, boundary) of the diffusion
// model with drift ~ Normal(v, eta), start ~ Uniform(z - sz/2, z + sz/2)
// and non-decision time ~ Uniform(Ter - st/2, Ter + st/2), s = 0.1.
//
// Drift and start point are averaged by the ten-point Gauss-Hermite and
// Gauss-Legendre rules. The result is F * P(boundary) - D, where F is the
// share of the non-decision window passed by t and D, the probability not
// yet reached, comes from the large-time series (t > hi) or from the series
// inside the window (t <= hi). The distribution is defective: it rises to
// the boundary probability, not to 1.
//
// Nothing is validated: st = 0, and sz = 0 past the window, give NaN; a time
// not more than 0.001 past lo (or NaN) gives 0; results below 1e-16 give 0.

#include "cdf/cdf.h"
#include "cdf/quadrature.h"
#include "host/entry.h"
#include "host/services.h"

#include <cmath>

namespace velkor {
namespace cdf {
namespace {

// P0: probability of absorption at 0 averaged over both grids, start nodes
// outer and drift nodes inner. For drift v from w it is
//   (exp(-2 a v/s^2) - exp(-2 w v/s^2)) / (exp(-2 a v/s^2) - 1),
// or (a - w)/a when |v| < 1e-7. The terms in a alone are formed once per
// drift node.
double lower_probability(const double *vk, const double *wv, const double *zj,
                         const double *wz, double a) {
  double ea[kNodes], den[kNodes];
  for (int k = 0; k < kNodes; ++k) {
    ea[k] = std::exp(a * (-2) * vk[k] / kS2);
    den[k] = ea[k] - 1;
  }
  double P0 = 0;
  for (int j = 0; j < kNodes; ++j) {
    double inner = 0;
    for (int k = 0; k < kNodes; ++k) {
      const double p = std::fabs(vk[k]) < kZeroDrift
                           ? (a - zj[j]) / a
                           : (ea[k] - std::exp(zj[j] * (-2) * vk[k] / kS2)) /
                                 den[k];
      inner = inner + p * wv[k];
    }
    P0 = P0 + inner * wz[j] * 0.5;
  }
  return P0;
}

} // namespace
} // namespace cdf
} // namespace velkor

void cdfdif(const double *t_, const double *x_, const double *par,
            double *out) {
  using namespace velkor::cdf;
  const double t = *t_, x = *x_;
  const double a = par[0], Ter = par[1], eta = par[2], z = par[3],
               sz = par[4], st = par[5], v = par[6];
  const double a2 = velkor::host::pow_di(a, 2);

  double vk[kNodes], wv[kNodes], zj[kNodes], wz[kNodes];
  for (int k = 0; k < kNodes; ++k) {
    vk[k] = kHermiteNode[k] * kSqrt2 * eta + v;
    wv[k] = kHermiteWeight[k] / kSqrtPi;
  }
  for (int j = 0; j < kNodes; ++j) {
    zj[j] = kLegendreNode[j] * (0.5 * sz) + z;
    wz[j] = kLegendreWeight[j];
  }

  const double lo = Ter - 0.5 * st;
  if (!(t - lo > kEarly)) { // also NaN t, Ter or st
    *out = 0;
    return;
  }

  const double P0 = lower_probability(vk, wv, zj, wz, a);

  const double hi = 0.5 * st + Ter;
  const double zr = (1 - x) * z + (a - z) * x;
  const double zlo = zr - 0.5 * sz, zhi = zr + 0.5 * sz;
  const double tc = std::fmin(t, hi);
  const double FP0 = ((tc - lo) * P0) / st;
  const double FP1 = ((tc - lo) * (1 - P0)) / st;

  const double D =
      t > hi ? remainder_late(vk, wv, a, a2, x, t, tc, lo, zlo, zhi, sz, st)
             : remainder_window(vk, wv, zj, wz, a, a2, x, t, lo, zlo, zhi, sz,
                                st);

  const double Q = ((1 - x) * FP0 + x * FP1) - D;
  *out = Q < kClamp ? 0 : Q;
}
