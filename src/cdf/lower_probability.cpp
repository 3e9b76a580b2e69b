// lower_probability: P0, the probability of absorption at 0, averaged over
// a drift rule and a start rule, start nodes outer and drift nodes inner.
// For drift v from start w it is
//   (exp(-2 a v/s^2) - exp(-2 w v/s^2)) / (exp(-2 a v/s^2) - 1),
// or (a - w)/a when |v| < 1e-7. The terms in a alone are formed once per
// drift node.

#include "cdf/cdf.h"

#include <cmath>

namespace velkor {
namespace cdf {

double lower_probability(const double *vk, const double *wv, int nv,
                         const double *zj, const double *wz, int nz,
                         double a) {
  double ea[kMaxRule], den[kMaxRule];
  for (int k = 0; k < nv; ++k) {
    ea[k] = std::exp(a * (-2) * vk[k] / kS2);
    den[k] = ea[k] - 1;
  }
  double P0 = 0;
  for (int j = 0; j < nz; ++j) {
    double inner = 0;
    for (int k = 0; k < nv; ++k) {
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

} // namespace cdf
} // namespace velkor
