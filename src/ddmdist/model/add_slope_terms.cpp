// add_slope_terms: completes a model for the derivatives of its densities
// with the slopes of the start rule's sines: d/dw sin(k pi w) at the
// Kronrod points w = zk/a, divided by k pi, that is cos(k pi w), formed
// from the nearer boundary as the sines are (for w > 1/2, cos(k pi w) =
// (-1)^k cos(k pi (1 - w))).

#include "ddmdist/model/model.h"

#include <cmath>

namespace velkor {
namespace dist {

void add_slope_terms(Model *m) {
  m->slopes = true;
  if (!(m->sz > 0)) // no start rule without a range
    return;
  for (int j = 0; j < 15; ++j) {
    const double zj = m->zk[j];
    const bool far = 2 * zj > m->a;
    const double d = (far ? m->a - zj : zj) / m->a;
    for (int k = 1; k <= kStartTerms; ++k) {
      const double sign = far && k % 2 == 1 ? -1 : 1;
      m->cosk[j][k - 1] = sign * std::cos(k * kPi * d);
    }
  }
}

} // namespace dist
} // namespace velkor
