// grid_cumulative: the integral C_i = G(t_i) of the grid density's
// piecewise-quintic interpolant (grid_piece) from 0 to each grid time,
// interval by interval: h sum_d c_d / (d + 1).
#include "ddmdist/varying/varying.h"

namespace velkor {
namespace dist {

void grid_cumulative(const double *g, int N, double h, double *C) {
  C[0] = 0;
  for (int i = 0; i < N; ++i) {
    double c[kPieceDegree + 1];
    grid_piece(g, N, i, c);
    double sum = 0;
    for (int d = 0; d <= kPieceDegree; ++d)
      sum += c[d] / (d + 1);
    C[i + 1] = C[i] + h * sum;
  }
}

} // namespace dist
} // namespace velkor
