// remainder_window: for lo + 0.001 < t <= hi, the part D of the weighted
// boundary probability not yet reached at t, averaged over the drift and
// start rules: window_node for each drift node, with its factors from
// window_factors, summed with the drift weights. The start terms are shared
// by the drift nodes.

#include "cdf/cdf.h"

#include <cmath>

namespace velkor {
namespace cdf {

double remainder_window(const double *vk, const double *wv, int nv,
                        const double *zj, const double *wz, int nz, double a,
                        double a2, double x, double t, double lo, double zlo,
                        double zhi, double sz, double st) {
  const double tau = t - lo;
  StartTerms terms;
  start_terms(zj, nz, a, x, &terms);
  double J[kMaxRule], G[kMaxRule];
  double D = 0;
  for (int k = 0; k < nv; ++k) {
    if (std::fabs(vk[k]) > kZeroDrift)
      window_factors(vk[k], terms, nz, a, a2, x, J, G);
    const double T =
        window_node(vk[k], J, G, &terms, wz, nz, a, a2, tau, zlo, zhi, sz, st);
    D = T * wv[k] + D;
  }
  return D;
}

} // namespace cdf
} // namespace velkor
