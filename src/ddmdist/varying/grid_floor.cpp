// grid_floor: the least value of a grid density g (N + 1 values) that the
// readout's log form takes (grid_window): kLogFloor times the largest
// |g_k| (0 for a density that is 0 throughout).
#include "ddmdist/varying/varying.h"

#include <cmath>

namespace velkor {
namespace dist {

double grid_floor(const double *g, int N) {
  double m = 0;
  for (int k = 0; k <= N; ++k)
    m = std::fmax(m, std::fabs(g[k]));
  return kLogFloor * m;
}

} // namespace dist
} // namespace velkor
