// grid_cumulative: the integral C_i = G(t_i) of the grid density's
// piecewise-cubic interpolant (grid_piece) from 0 to each grid time,
// interval by interval: h (c0 + c1/2 + c2/3 + c3/4).
#include "ddmdist/varying/varying.h"

namespace velkor {
namespace dist {

void grid_cumulative(const double *g, int N, double h, double *C) {
  C[0] = 0;
  for (int i = 0; i < N; ++i) {
    double c[4];
    grid_piece(g, N, i, c);
    C[i + 1] = C[i] + h * (c[0] + c[1] / 2 + c[2] / 3 + c[3] / 4);
  }
}

} // namespace dist
} // namespace velkor
