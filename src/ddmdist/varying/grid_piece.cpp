// grid_piece: the readout's piece of a grid density g on the interval
// [t_i, t_i+1] as monomial coefficients c[0..5] in u = (t - t_i) / h.
// The window and its form (grid_window): where the quintic interpolates g
// itself, its coefficients from the Lagrange form; where it interpolates
// F = t log g, the quintic in u through exp(F / t) at the six
// Chebyshev-Lobatto points of the interval (its ends among them, so that
// the pieces take the grid values and are continuous), whose error
// within the interval is below 1e-3 of the interpolant's own. The
// interpolant's error on a smooth density is O(h^6) (tv_solve estimates
// it with the solve's error). On the interval just after a break
// (GridRead) the piece is the window's quintic in v = sqrt(u) itself
// (returns 1; else 0), and on the next two the Lobatto quintic through
// it.
#include "ddmdist/varying/varying.h"

#include <cmath>

namespace velkor {
namespace dist {

namespace {

// The quintic's coefficients in u through the values v at the nodes x
// (m of them), from the Lagrange form expanded from its roots.
void monomials(const double *x, const double *v, int m, double *c) {
  for (int d = 0; d <= kPieceDegree; ++d)
    c[d] = 0;
  for (int j = 0; j < m; ++j) {
    double p[kPieceDegree + 1] = {1, 0, 0, 0, 0, 0}, den = 1;
    for (int k = 0; k < m; ++k) {
      if (k == j)
        continue;
      den *= x[j] - x[k];
      for (int d = kPieceDegree; d >= 1; --d)
        p[d] = p[d - 1] - x[k] * p[d];
      p[0] = -x[k] * p[0];
    }
    const double f = v[j] / den;
    for (int d = 0; d <= kPieceDegree; ++d)
      c[d] += f * p[d];
  }
}

// The Chebyshev-Lobatto points (1 - cos(pi k / 5)) / 2 of [0, 1].
constexpr double kLobatto[kPieceDegree + 1] = {
    0, 0.095491502812526274, 0.34549150281252629, 0.65450849718747373,
    0.90450849718747373, 1};

} // namespace

int grid_piece(const double *g, int N, const GridRead &rd, int i, double *c) {
  double y[kPieceDegree + 1], x[kPieceDegree + 1], v[kPieceDegree + 1];
  const GridWindow w = grid_window(g, N, rd, i, y);
  if (w.base == i) {
    // Just after a break: the quintic in sigma = sqrt(u) itself.
    for (int j = 0; j < w.m; ++j)
      x[j] = std::sqrt(double(j));
    monomials(x, y, w.m, c);
    return 1;
  }
  if (!w.log && w.base < 0) {
    for (int j = 0; j < w.m; ++j)
      x[j] = w.i0 + j - i;
    monomials(x, y, w.m, c);
    return 0;
  }
  v[0] = g[i];
  v[kPieceDegree] = g[i + 1];
  for (int k = 1; k < kPieceDegree; ++k)
    v[k] = grid_window_value(y, w, i + kLobatto[k], false);
  monomials(kLobatto, v, kPieceDegree + 1, c);
  return 0;
}

} // namespace dist
} // namespace velkor
