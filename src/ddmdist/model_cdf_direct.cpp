// model_cdf_direct: P(T <= t, boundary) of one model at one time with
// st > 0, without a table, for times inside the non-decision window or
// less than one window past it (where a table would cost more than the
// few times asked for).
//
// Integrating the window average of G by parts gives
//   P(T <= t) = G(r1) + (1/st) * integral over r in [r1, r2] of (r2 - r) g(r),
// r1 = max(0, t - hi), r2 = t - lo, with G(r1) the integral of g over
// [0, r1]. Both integrals are taken by adaptive Gauss-Kronrod quadrature
// of g scaled by its largest value on a few points of [0, r2], to a
// relative error of kDirectTol; the value is kept within [0, Pmax].

#include "ddmdist/ddmdist.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kDirectTol = 1e-12;
constexpr int kProbe = 8;
constexpr int kRescales = 4;
constexpr double kRescaleStep = 600;

struct DirectCtx {
  const Model *m;
  double L0, r2, st;
  bool weighted;
};

double integrand(double r, const void *p) {
  const DirectCtx &c = *static_cast<const DirectCtx *>(p);
  const double g = std::exp(start_log_density(r, *c.m) - c.L0);
  return c.weighted ? (c.r2 - r) / c.st * g : g;
}

} // namespace

double model_cdf_direct(const Model &m, double t, double Pmax, int *flag) {
  const double r2 = t - m.lo;
  if (!(r2 > 0))
    return 0;
  const double r1 = std::fmax(0.0, t - m.hi);
  double L0 = -INFINITY;
  for (int j = 1; j <= kProbe; ++j)
    L0 = std::fmax(L0, start_log_density(r2 * j / kProbe, m));
  if (!std::isfinite(L0))
    return std::isnan(L0) ? NAN : 0;
  // The probes may miss a narrow peak: rescale until the sum is finite.
  for (int k = 0; k < kRescales; ++k, L0 += kRescaleStep) {
    DirectCtx c = {&m, L0, r2, m.st, false};
    const double A =
        r1 > 0 ? integrate(integrand, &c, 0, r1, kDirectTol, 0, flag) : 0;
    c.weighted = true;
    const double B = integrate(integrand, &c, r1, r2, kDirectTol, 0, flag);
    if (std::isfinite(A + B))
      return std::fmin(std::fmax(std::exp(L0) * (A + B), 0.0), Pmax);
  }
  *flag |= kFlagRange;
  return NAN;
}

} // namespace dist
} // namespace velkor
