// drift_rule: the step and extent of the trapezoidal rule for a drift
// average E f(v + eta x), x ~ Normal(0, 1), chosen from a bound of its
// error.
//
// Where phi f is analytic in the strip |Im x| < d, the rule of step h on
// the whole line errs by at most 2M/(exp(2 pi d/h) - 1) (Trefethen and
// Weideman, SIAM Review 56 (2014), Theorem 5.1), M the largest integral of
// |phi(x + iy) f(x + iy)| over x along a line |y| < d. With the caller's
// log_bound(d) = log(2M(d)/tol), the rule meets tol wherever
//   h <= 2 pi d/log1p(exp(log_bound(d))).
// The bound is weighed at strips around dgauss (where exp(d^2/2), the
// growth of |phi| off the real line, alone would allow the widest step)
// and at shares of dmax (where the caller's function has its nearest
// singularity), and the widest step is taken. The nodes x_j = c + j h
// cover [c - X, c + X]; the caller chooses X so that the truncated tails
// are below its tolerance.

#include "ddmdist/quadrature/quadrature.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int kShares = 6;
constexpr double kGaussShare[kShares] = {0.5, 0.7, 0.85, 1, 1.2, 1.5};
constexpr double kPoleShare[kShares] = {0.3, 0.5, 0.65, 0.8, 0.9, 0.96};

} // namespace

bool drift_rule(StripBound log_bound, const void *ctx, double dmax,
                double dgauss, double c, double X, DriftRule *rule) {
  if (!(X > 0) || !std::isfinite(X) || !std::isfinite(c) || !(dmax > 0))
    return false;
  double h = 0;
  for (int i = 0; i < 2 * kShares; ++i) {
    const double d = i < kShares ? dgauss * kGaussShare[i]
                                 : dmax * kPoleShare[i - kShares];
    if (!(d > 0) || !(d < dmax) || !std::isfinite(d))
      continue;
    const double lb = log_bound(d, ctx);
    if (std::isnan(lb) || lb == INFINITY)
      continue;
    // log1p(exp(lb)), without overflow for large lb.
    const double den = lb > 30 ? lb + std::log1p(std::exp(-lb))
                               : std::log1p(std::exp(lb));
    h = std::fmax(h, kTwoPi * d / den);
  }
  if (!(h > 0))
    return false;
  const double J = std::ceil(X / h);
  if (!(2 * J + 1 <= kMaxDriftNodes))
    return false;
  rule->c = c;
  rule->h = h;
  rule->J = int(J);
  return true;
}

} // namespace dist
} // namespace velkor
