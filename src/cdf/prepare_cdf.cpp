// prepare_cdf: the quantities of cdfdif that do not depend on the time:
// the ten-point drift grid (Gauss-Hermite, nodes v + sqrt(2) eta u) and
// start grid (Gauss-Legendre, nodes z + (sz/2) u), the window [lo, hi],
// the start range [zlo, zhi] measured from boundary x, the boundary
// probability P0 and the per-node terms of the large-time series.

#include "cdf/prepared.h"
#include "cdf/quadrature.h"
#include "host/services.h"

namespace velkor {
namespace cdf {

void prepare_cdf(const double *par, double x, Prepared *p) {
  const double a = par[0], Ter = par[1], eta = par[2], z = par[3],
               sz = par[4], st = par[5], v = par[6];
  p->a = a;
  p->a2 = host::pow_di(a, 2);
  p->x = x;
  p->sz = sz;
  p->st = st;
  for (int k = 0; k < kNodes; ++k) {
    p->vk[k] = kHermiteNode[k] * kSqrt2 * eta + v;
    p->wv[k] = kHermiteWeight[k] / kSqrtPi;
  }
  for (int j = 0; j < kNodes; ++j) {
    p->zj[j] = kLegendreNode[j] * (0.5 * sz) + z;
    p->wz[j] = kLegendreWeight[j];
  }
  p->lo = Ter - 0.5 * st;
  p->hi = 0.5 * st + Ter;
  const double zr = (1 - x) * z + (a - z) * x;
  p->zlo = zr - 0.5 * sz;
  p->zhi = zr + 0.5 * sz;
  p->P0 = lower_probability(p->vk, p->wv, kNodes, p->zj, p->wz, kNodes, a);
  late_nodes(p->vk, p->wv, kNodes, a, x, p->zlo, p->zhi, p->late);
}

} // namespace cdf
} // namespace velkor
