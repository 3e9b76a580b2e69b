// add_start_rule: completes a model with the start rule of the large-time
// series (start_large_time): the 15 Kronrod points of the start range and
// sin(k pi z/a) at them, k = 1..kStartTerms, each formed from the nearer
// boundary (for w > 1/2, sin(k pi w) = (-1)^(k+1) sin(k pi (1 - w))).
// Without a range there is nothing to form: start_log_density then takes
// the density from z itself.

#include "ddmdist/model/model.h"

#include <cmath>

namespace velkor {
namespace dist {

void add_start_rule(Model *m) {
  m->rule = true;
  if (!(m->sz > 0)) // start_log_density then takes the density from z
    return;
  const double c = 0.5 * (m->zlo + m->zhi), h = 0.5 * (m->zhi - m->zlo);
  for (int j = 0; j < 15; ++j) {
    const double off = j < 7 ? -h * kXgk[j] : j > 7 ? h * kXgk[14 - j] : 0;
    const double zj = c + off;
    m->zk[j] = zj;
    const bool far = 2 * zj > m->a;
    const double d = (far ? m->a - zj : zj) / m->a;
    for (int k = 1; k <= kStartTerms; ++k) {
      const double sign = far && k % 2 == 0 ? -1 : 1;
      m->sink[j][k - 1] = sign * std::sin(k * kPi * d);
    }
  }
}

} // namespace dist
} // namespace velkor
