// model_quantile: the time t at which P(T <= t, boundary) = p, for
// 0 <= p < P(boundary), by bisection on the table's distribution function
// (which is continuous and non-decreasing) to the resolution of doubles.
// p = 0 gives lo (the start of the non-decision window); p at or above the
// table's limit is never reached and gives NaN.

#include "ddmdist/sample/sample.h"

#include <cmath>

namespace velkor {
namespace dist {

double model_quantile(const Model &m, const Table &tab, double p) {
  if (std::isnan(p) || p < 0)
    return NAN;
  if (p == 0)
    return m.lo;
  if (!(p < tab.Gend) || !(p < tab.P))
    return NAN;
  double lo = m.lo, hi = m.hi + tab.U * tab.U;
  if (!(model_cdf(m, tab, hi) >= p)) // times beyond the table
    return NAN;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (!(mid > lo && mid < hi))
      break;
    if (model_cdf(m, tab, mid) < p)
      lo = mid;
    else
      hi = mid;
  }
  return hi;
}

} // namespace dist
} // namespace velkor
