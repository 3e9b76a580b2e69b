// model_cdf_direct: P(T <= t, boundary) of one model at one time with
// st > 0, without a table, for times inside the non-decision window or
// less than one window past it (where a table would cost more than the
// few times asked for).
//
// Integrating the window average of G by parts gives
//   P(T <= t) = G(r1) + (1/st) * integral over r in [r1, r2] of (r2 - r) g(r),
// r1 = max(0, t - hi), r2 = t - lo, with G(r1) the integral of g over
// [0, r1]. g is scaled by its largest value on a few points of [0, r2].
// Where g carries no mass below r1 (times inside the window or just past
// it), the second integral alone is taken from where g becomes
// non-negligible, by nested Clenshaw-Curtis rules in sqrt(r); otherwise,
// or where those rules do not agree, both are taken by adaptive
// Gauss-Kronrod quadrature to a relative error of kDirectTol. The value is
// kept within [0, Pmax].

#include "ddmdist/ddmdist.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kDirectTol = 1e-12;
constexpr int kProbe = 8;
constexpr int kCCMin = 8, kCCMax = 64;
constexpr double kCCTol = 1e-10;
constexpr double kNegligible = 45; // e^-45 = 3e-20 of the scale
constexpr int kOnSteps = 30;
constexpr double kOnRes = 0.01; // r_on to this share of r2 (from below)

// Clenshaw-Curtis weights of N + 1 points on [-1, 1] (points cos(j pi/N)).
void cc_weights(int N, double *w) {
  double cs[2 * kCCMax];
  for (int m = 0; m < 2 * N; ++m)
    cs[m] = std::cos(m * kPi / N);
  for (int j = 0; j <= N; ++j) {
    double sum = 0;
    for (int k = 0; 2 * k <= N; ++k) {
      const double b = k == 0 || 2 * k == N ? 1 : 2;
      sum += b / (1 - 4.0 * k * k) * cs[(2 * k * j) % (2 * N)];
    }
    w[j] = (j == 0 || j == N ? 1 : 2) * sum / N;
  }
}

// The integral of (r2 - r) g(r)/st over [r_on, r2] in u = sqrt(r), where
// the integrand is smooth, by nested Clenshaw-Curtis rules of 9, 17, 33
// and 65 points (each reusing the last). The rules converge geometrically,
// so the error of the finest is about d2^2/d1, d1 and d2 the last two
// differences; a rule is accepted once that estimate is below kCCTol of
// the integral. NaN where none is.
double window_cc(const Model &m, double r_on, double r2, double L0) {
  const double ua = std::sqrt(r_on), ub = std::sqrt(r2);
  const double c = 0.5 * (ua + ub), h = 0.5 * (ub - ua);
  double f[kCCMax + 1];
  bool have[kCCMax + 1] = {};
  double w[kCCMax + 1];
  double last = NAN, d1 = NAN;
  for (int N = kCCMin; N <= kCCMax; N *= 2) {
    cc_weights(N, w);
    const int stride = kCCMax / N;
    double I = 0;
    for (int j = 0; j <= N; ++j) {
      const int J = j * stride;
      if (!have[J]) {
        const double u = c + h * std::cos(J * kPi / kCCMax), r = u * u;
        f[J] = (r2 - r) / m.st * std::exp(start_log_density(r, m) - L0) *
               2 * u;
        have[J] = true;
      }
      I += w[j] * f[J];
    }
    I *= h;
    const double d2 = std::fabs(I - last);
    if (d2 * d2 <= kCCTol * std::fabs(I) * d1 || d2 == 0)
      return I;
    d1 = d2;
    last = I;
  }
  return NAN;
}

struct DirectCtx {
  const Model *m;
  double r2, st;
};

double log_g(double r, const void *p) {
  return start_log_density(r, *static_cast<const DirectCtx *>(p)->m);
}

double log_weighted_g(double r, const void *p) {
  const DirectCtx &c = *static_cast<const DirectCtx *>(p);
  return std::log((c.r2 - r) / c.st) + start_log_density(r, *c.m);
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
  // Where no decision time up to r1 carries mass (the time lies inside the
  // window or just past it), only B remains, taken from the time r_on at
  // which g rises above kNegligible below the scale, by nested rules.
  if (start_log_density(r1, m) < L0 - kNegligible) {
    double lo = r1, hi = r2;
    for (int i = 0; i < kOnSteps && hi - lo > kOnRes * r2; ++i) {
      const double mid = 0.5 * (lo + hi);
      if (start_log_density(mid, m) < L0 - kNegligible)
        lo = mid;
      else
        hi = mid;
    }
    const double B = window_cc(m, lo, r2, L0);
    if (std::isfinite(B))
      return std::fmin(std::fmax(std::exp(L0) * B, 0.0), Pmax);
  }
  const DirectCtx c = {&m, r2, m.st};
  const double lA = r1 > 0 ? integrate_log(log_g, &c, 0, r1, L0, kDirectTol,
                                           flag)
                           : -INFINITY;
  const double lB =
      integrate_log(log_weighted_g, &c, r1, r2, L0, kDirectTol, flag);
  if (std::isnan(lA) || std::isnan(lB))
    return NAN;
  return std::fmin(std::fmax(std::exp(lA) + std::exp(lB), 0.0), Pmax);
}

} // namespace dist
} // namespace velkor
