// late_nodes: the terms of the large-time series that depend on the drift
// node alone, formed once per node: v^2/s^2, the drift vr = (2x - 1) v
// towards the chosen boundary, ln wv, the exponents vr w/s^2 at both ends
// w = zhi, zlo of the start range, and the bound ln(|vr|/s^2 + 5000 pi/|a|)
// on the factors [vr sin(w w')/s^2 - w' cos(w w')] of every term, which the
// series uses to know that its later terms stay finite.

#include "cdf/cdf.h"
#include "host/services.h"

#include <cmath>

namespace velkor {
namespace cdf {

void late_nodes(const double *vk, const double *wv, int nv, double a,
                double x, double zlo, double zhi, LateNode *nodes) {
  const double vr_sign = x + x - 1;
  const double wmax = kMaxTerms * kPi / std::fabs(a);
  for (int i = 0; i < nv; ++i) {
    LateNode &n = nodes[i];
    n.v2s2 = host::pow_di(vk[i], 2) / kS2;
    n.vr = vr_sign * vk[i];
    n.lnw = std::log(wv[i]);
    n.ehi = n.vr * zhi / kS2;
    n.elo = n.vr * zlo / kS2;
    n.lncap = std::log(std::fabs(n.vr) / kS2 + wmax);
  }
}

} // namespace cdf
} // namespace velkor
