// grid_cumulative: the integral C_i = G(t_i) of the grid density's
// piecewise-quintic interpolant (grid_piece) from 0 to each grid time,
// interval by interval: h sum_d c_d / (d + 1) (h sum_d 2 c_d / (d + 2)
// for a piece in v = sqrt(u), u = v^2).
#include "ddmdist/varying/varying.h"

namespace velkor {
namespace dist {

void grid_cumulative(const double *g, int N, const GridRead &rd, double h,
                     double *C) {
  C[0] = 0;
  for (int i = 0; i < N; ++i) {
    double c[kPieceDegree + 1];
    const int kind = grid_piece(g, N, rd, i, c);
    double sum = 0;
    for (int d = 0; d <= kPieceDegree; ++d)
      sum += kind == 1 ? 2 * c[d] / (d + 2) : c[d] / (d + 1);
    C[i + 1] = C[i] + h * sum;
  }
}

} // namespace dist
} // namespace velkor
