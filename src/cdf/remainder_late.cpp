// remainder_late: for t > hi, the probability, averaged over the drift
// rule, the start range and the non-decision window, of a response at the
// selected boundary later than t: late_series over the node terms of
// late_nodes.

#include "cdf/cdf.h"

namespace velkor {
namespace cdf {

double remainder_late(const double *vk, const double *wv, int nv, double a,
                      double a2, double x, double t, double tc, double lo,
                      double zlo, double zhi, double sz, double st) {
  LateNode nodes[kMaxRule];
  late_nodes(vk, wv, nv, a, x, zlo, zhi, nodes);
  return late_series(nodes, nv, a, a2, t, tc, lo, zlo, zhi, sz, st);
}

} // namespace cdf
} // namespace velkor
