// model_cdf: P(T <= t, boundary) of one model from its table.
//
// st = 0: G(t - Ter). st > 0: (1/st) times the integral of G over decision
// times from max(0, t - hi) to t - lo, a difference of W; past the table,
// where G is constant, that part is added as G times its length, so that
// late times do not lose digits to the difference of two large integrals;
// a window wholly past the table gives G's end value, and one far shorter
// than the decision time the midpoint rule. The width divided by is
// (t - lo) - (t - hi) as they round.
// The value is kept within [0, P(boundary)].

#include "ddmdist/cdf/cdf.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kShortWindow = 1e-6; // st below this of t - lo

} // namespace

double model_cdf(const Model &m, const Table &tab, double t) {
  if (std::isnan(t))
    return NAN;
  if (std::isinf(t))
    return t > 0 ? tab.P : 0;
  double F;
  if (!(m.st > 0)) {
    F = table_G(tab, t - m.Ter);
  } else {
    const double r2 = t - m.lo;
    if (!(r2 > 0))
      return 0;
    const double r1 = std::fmax(0.0, t - m.hi);
    const double R = tab.U * tab.U;
    if (r1 >= R)
      return std::fmin(tab.Gend, tab.P); // the whole window past the table
    const double w = r2 - (t - m.hi);
    if (r2 > R)
      F = ((tab.Wend - table_W(tab, r1)) + tab.Gend * (r2 - R)) / w;
    else if (m.st < kShortWindow * r2)
      // A window too short for the difference of W: the midpoint rule,
      // whose error st^3 g'/24 is far below the rounding of that difference.
      F = table_G(tab, 0.5 * (r1 + r2));
    else
      F = (table_W(tab, r2) - table_W(tab, r1)) / w;
  }
  return std::fmin(std::fmax(F, 0.0), tab.P);
}

} // namespace dist
} // namespace velkor
