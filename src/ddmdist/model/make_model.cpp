// make_model: the model of one boundary in units with s = 1, as the lower
// boundary of the model or of its mirror image (drift -v, start a - z),
// with the start rule that start_large_time uses (add_start_rule: the
// Kronrod points of the start range and the sines at them; none are
// needed without a range).

#include "ddmdist/model/model.h"

#include <cmath>

namespace velkor {
namespace dist {

constexpr double kTouch = 1e-12;

Model make_model(double x, double a, double v, double z, double Ter,
                 double eta, double sz, double st, double s,
                 bool rule) {
  Model m;
  m.a = a / s;
  const bool upper = x == 1;
  m.v = (upper ? -v : v) / s;
  m.z = (upper ? a - z : z) / s;
  m.eta = eta / s;
  m.sz = sz / s;
  m.zlo = m.z - 0.5 * m.sz;
  m.zhi = m.z + 0.5 * m.sz;
  // sz at its limit, rounded past it or short of it: an end within
  // kTouch a of a boundary is taken at it (its densities move by about
  // that share), where the series for a range that reaches the boundary
  // hold; one a rounding error short of it costs their slow paths.
  if (m.zlo < kTouch * m.a)
    m.zlo = 0;
  if (m.a - m.zhi < kTouch * m.a)
    m.zhi = m.a;
  // Averages over the range are taken over [zlo, zhi] as they stand: for a
  // range far narrower than z, its rounded ends are not sz apart.
  m.sz = m.zhi - m.zlo;
  m.rule = false;
  m.slopes = false;
  m.Ter = Ter;
  m.st = st;
  m.lo = Ter - 0.5 * st;
  m.hi = Ter + 0.5 * st;
  if (rule)
    add_start_rule(&m);
  return m;
}

} // namespace dist
} // namespace velkor
