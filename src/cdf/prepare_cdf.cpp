// prepare_cdf: the quantities of cdfdif that do not depend on the time:
// the ten-point drift grid (Gauss-Hermite, nodes v + sqrt(2) eta u) and
// start grid (Gauss-Legendre, nodes z + (sz/2) u), the window [lo, hi] and
// the start range [zlo, zhi] measured from boundary x. The boundary
// probability and the terms of the series are left to evaluate_cdf.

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
  p->have_P0 = p->have_late = p->have_window = false;
}

} // namespace cdf
} // namespace velkor
