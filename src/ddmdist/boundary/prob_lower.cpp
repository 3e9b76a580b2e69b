// prob_lower: P(the process is absorbed at the lower boundary 0), unit
// diffusion coefficient, averaged over the start range [zlo, zhi] in
// closed form and over the drift ~ Normal(v, eta) by adaptive quadrature.
//
// For drift nu > 0 and start w, P = (exp(-2 nu w) - exp(-2 nu a)) /
// (1 - exp(-2 nu a)); its start average replaces exp(-2 nu w) by
// A = exp(-2 nu zlo) X, X = (1 - exp(-2 nu sz))/(2 nu sz). The numerator is
// formed as expm1(-2 nu zlo) X + (X - 1) - expm1(-2 nu a) when 2 nu zlo is
// small, a sum of terms of the order of nu, so that small drifts keep full
// relative accuracy, and as A - exp(-2 nu a) otherwise, where the terms no
// longer cancel; a
// negative drift is the upper boundary of the mirrored walk, 1 - P there.
//
// The drift integral runs over the panels of drift_cuts, to the tolerance
// kProbTol of the integrand's scale on each panel.

#include "ddmdist/boundary/boundary.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kProbTol = 1e-11;

// (1 - exp(-y))/y - 1, by its series where the difference would cancel.
double X_minus_1(double y) {
  if (std::fabs(y) < 1e-3)
    return y * (-1.0 / 2 + y * (1.0 / 6 + y * (-1.0 / 24 + y * (1.0 / 120))));
  return -std::expm1(-y) / y - 1;
}

// Start-averaged P(lower) for drift nu >= 0 over [zlo, zhi].
double p_positive(double nu, double a, double zlo, double zhi) {
  // Below kTinyDrift the drift changes P by less than its rounding (and
  // 2 nu a may underflow): the zero-drift value.
  if (nu * a < kTinyDrift)
    return (a - 0.5 * (zlo + zhi)) / a;
  const double y = 2 * nu * (zhi - zlo);
  const double Xm1 = X_minus_1(y);
  const double N = 2 * nu * zlo < kNearStart
                       ? std::expm1(-2 * nu * zlo) * (1 + Xm1) + Xm1 -
                             std::expm1(-2 * nu * a)
                       : std::exp(-2 * nu * zlo) * (1 + Xm1) -
                             std::exp(-2 * nu * a);
  return N / -std::expm1(-2 * nu * a);
}

double p_drift(double nu, double a, double zlo, double zhi) {
  return nu >= 0 ? p_positive(nu, a, zlo, zhi)
                 : 1 - p_positive(-nu, a, a - zhi, a - zlo);
}

struct DriftCtx {
  const Model *m;
};

double drift_integrand(double x, const void *p) {
  const Model &m = *static_cast<const DriftCtx *>(p)->m;
  return p_drift(m.v + m.eta * x, m.a, m.zlo, m.zhi) * kInvSqrt2Pi *
         std::exp(-0.5 * x * x);
}

} // namespace

double prob_lower(const Model &m, int *flag) {
  if (!(m.eta > 0)) {
    const double P = p_drift(m.v, m.a, m.zlo, m.zhi);
    if (!std::isfinite(P))
      *flag |= kFlagRange;
    return std::fmin(std::fmax(P, 0.0), 1.0);
  }
  const DriftCtx c = {&m};
  // The panels of drift_cuts.
  double cut[kDriftCuts];
  const int n = drift_cuts(m, cut);
  // The tolerance is relative to the largest value of the integrand at the
  // cuts, so that panels far in the tails are not resolved beyond need.
  double scale = 0;
  for (int i = 0; i < n; ++i)
    scale = std::fmax(scale, drift_integrand(cut[i], &c));
  double P = 0;
  for (int i = 0; i + 1 < n; ++i)
    P += integrate(drift_integrand, &c, cut[i], cut[i + 1], 0,
                   kProbTol * scale, flag);
  if (!std::isfinite(P))
    *flag |= kFlagRange;
  return std::fmin(std::fmax(P, 0.0), 1.0);
}

} // namespace dist
} // namespace velkor
