// walk_trial: one trial of the random walk of the time-varying model on
// the grid t_k = k dt, k = 0..N, from x0 at t = 0: Euler steps
// X_k+1 = X_k + mu_k dt + s sqrt(dt) Z (mu_k the drift of step k, its
// average or midpoint value). The walk ends at the first boundary it
// crosses:
//   - X_k+1 beyond a boundary: the time where the straight line from X_k
//     to X_k+1 meets the boundary's (linear within the step);
//   - else, the Brownian bridge from X_k to X_k+1 crosses the upper
//     boundary within the step with probability exp(-2 d_k d_k+1 /
//     (s^2 dt)), d the distances to it at the step's ends (exact for a
//     linear boundary), and likewise the lower; one uniform decides
//     (upper, then lower, the two crossings almost exclusive at any step
//     the walk can take), and the crossing is placed at the step's middle.
//     The uniform is drawn only where a crossing is likelier than
//     kNoCross, so that the bridge costs a draw only near a boundary.
// Returns the decision time, NaN when no boundary is crossed by t_N.
#include "ddmdist/varying/varying.h"

#include <cmath>

namespace velkor {
namespace dist {

namespace {
constexpr double kNoCross = 1e-14;
}

double walk_trial(int N, double dt, const double *mu, const double *upper,
                  const double *lower, double x0, double s, WalkDraws &rng,
                  bool *upper_hit) {
  const double sd = s * std::sqrt(dt), two_var = 2 / (s * s * dt);
  double x = x0;
  for (int k = 0; k < N; ++k) {
    const double xn = x + mu[k] * dt + sd * rng.normal(rng.state);
    const double ua = upper[k] - x, ub = upper[k + 1] - xn;
    const double la = x - lower[k], lb = xn - lower[k + 1];
    if (ub <= 0) {
      *upper_hit = true;
      return (k + ua / (ua - ub)) * dt;
    }
    if (lb <= 0) {
      *upper_hit = false;
      return (k + la / (la - lb)) * dt;
    }
    const double pu = std::exp(-two_var * ua * ub),
                 pl = std::exp(-two_var * la * lb);
    if (pu + pl > kNoCross) {
      const double U = rng.uniform(rng.state);
      if (U < pu + pl) {
        *upper_hit = U < pu;
        return (k + 0.5) * dt;
      }
    }
    x = xn;
  }
  *upper_hit = false;
  return NAN;
}

} // namespace dist
} // namespace velkor
