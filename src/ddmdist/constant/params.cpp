// The constraints of the time-constant model's parameters, as the R
// functions check them: over many positions in one sweep, and for one
// trial of the C-callable routine.
#include "ddmdist/constant/constant.h"

#include <algorithm>
#include <cmath>

namespace velkor {
namespace dist {

// Whether positions lo to hi - 1 keep the constraints (without branches
// inside a stretch of positions).
bool params_in_bounds(const double *const *p, const int *step, int lo,
                      int hi) {
  bool ok = true;
  for (int b = lo; b < hi && ok; b += 4096) {
    const int e = std::min(hi, b + 4096);
    for (int i = b; i < e; ++i) {
      const double a = p[0][i * step[0]], v = p[1][i * step[1]],
                   z = p[2][i * step[2]], Ter = p[3][i * step[3]],
                   eta = p[4][i * step[4]], sz = p[5][i * step[5]],
                   st = p[6][i * step[6]], s = p[7][i * step[7]];
      ok &= (a > 0) & (a < INFINITY) & (v > -INFINITY) & (v < INFINITY) &
            (z > 0) & (z < a) & (eta >= 0) & (eta < INFINITY) & (sz >= 0) &
            (sz <= 2 * std::fmin(z, a - z)) & (st >= 0) & (st < INFINITY) &
            (Ter >= st / 2) & (Ter < INFINITY) & (s > 0) & (s < INFINITY);
    }
  }
  return ok;
}

// Whether one trial's response code (1 lower, 2 upper) and parameters keep
// the model's constraints, as the R functions check them.
bool valid_trial(int r, double a, double v, double z, double Ter,
                 double eta, double sz, double st) {
  return (r == 1 || r == 2) && a > 0 && a < INFINITY && std::isfinite(v) &&
         z > 0 && z < a && eta >= 0 && eta < INFINITY && sz >= 0 &&
         sz <= 2 * std::fmin(z, a - z) && st >= 0 && st < INFINITY &&
         Ter >= st / 2 && Ter < INFINITY;
}

} // namespace dist
} // namespace velkor
