// table_invert_u: the u = sqrt(r) at which a table's distribution function
// G reaches q (0 <= q < G at the table's end), by inverting the Chebyshev
// series of G in u.
//
// The panel is found by bisection on the panels' end values; within it,
// Newton's method on G(x) - q with dG/dx = hw h(x), kept inside a bracket
// that shrinks with every step and falling back to bisection when a step
// leaves it, until the step is below kInvertTol in x. Newton converges
// quadratically, so the last step leaves an error far below that: the time
// is exact to about the resolution of doubles.

#include "ddmdist/table/table.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kInvertTol = 1e-12;
constexpr int kMaxSteps = 60;

} // namespace

double table_invert_u(const Table &tab, double q) {
  if (!(q > 0) || tab.n == 0)
    return 0;
  int lo = 0, hi = tab.n - 1;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (tab.panel[mid].Gb > q)
      hi = mid;
    else
      lo = mid + 1;
  }
  const Panel &p = tab.panel[lo];
  constexpr int n = kChebDegree;
  const double Ga = lo == 0 ? 0 : tab.panel[lo - 1].Gb;
  const double hw = 0.5 * (p.ub - p.ua), mid = 0.5 * (p.ua + p.ub);
  double xl = -1, xr = 1;
  double x = Ga < p.Gb ? -1 + 2 * (q - Ga) / (p.Gb - Ga) : 0;
  x = std::fmin(std::fmax(x, -1.0), 1.0);
  for (int i = 0; i < kMaxSteps; ++i) {
    const double f = cheb_value(p.G, n + 1, x) - q;
    if (f < 0)
      xl = x;
    else
      xr = x;
    const double d = hw * cheb_value(p.h, n, x);
    double next = d > 0 ? x - f / d : 0.5 * (xl + xr);
    if (!(next > xl && next < xr))
      next = 0.5 * (xl + xr);
    const double step = std::fabs(next - x);
    x = next;
    if (step < kInvertTol || xr - xl < kInvertTol)
      break;
  }
  return mid + hw * x;
}

} // namespace dist
} // namespace velkor
