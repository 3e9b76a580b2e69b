// grid_piece: the quintic through the six grid values nearest the
// interval [t_i, t_i+1] (nodes i-2..i+3, shifted inwards at the grid's
// ends; through all N + 1 values when N < 5), as monomial coefficients
// c[0..5] in u = (t - t_i) / h, from its Lagrange form. The interpolant is
// continuous, takes the grid values, and its error on a smooth density is
// O(h^6) (tv_solve estimates it with the solve's error). A density that
// is 0 at t = 0 is taken as 0 before it (the nodes before 0 are zeros):
// the passages from a start strictly inside the boundaries vanish at 0
// with all their derivatives, so that the density extended by 0 is smooth
// there and the windows stay centred.
#include "ddmdist/varying/varying.h"

#include <algorithm>

namespace velkor {
namespace dist {

void grid_piece(const double *g, int N, int i, double *c) {
  const int m = std::min(kPieceDegree + 1, N + 1);
  const int first = g[0] == 0 ? -2 : 0;
  const int i0 = std::min(std::max(i - 2, first), N + 1 - m);
  for (int d = 0; d <= kPieceDegree; ++d)
    c[d] = 0;
  for (int j = 0; j < m; ++j) {
    // The basis of node j: prod over the others (u - x_k) / (x_j - x_k),
    // x = node - i; expanded from its roots.
    const double xj = i0 + j - i;
    double p[kPieceDegree + 1] = {1, 0, 0, 0, 0, 0}, den = 1;
    for (int k = 0; k < m; ++k) {
      if (k == j)
        continue;
      const double xk = i0 + k - i;
      den *= xj - xk;
      for (int d = kPieceDegree; d >= 1; --d)
        p[d] = p[d - 1] - xk * p[d];
      p[0] = -xk * p[0];
    }
    const double f = (i0 + j < 0 ? 0 : g[i0 + j]) / den;
    for (int d = 0; d <= kPieceDegree; ++d)
      c[d] += f * p[d];
  }
}

} // namespace dist
} // namespace velkor
