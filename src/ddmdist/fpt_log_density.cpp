// fpt_log_density: log of the first-passage density at the lower boundary
// 0 of a Wiener process with unit diffusion coefficient, boundaries 0 and
// a, start z, at decision time t, with the drift ~ Normal(v, eta)
// integrated in closed form.
//
// For a fixed drift nu the density is (1/a^2) exp(-nu z - nu^2 t/2)
// f(t/a^2 | z/a), and averaging the exponential factor over the normal
// drift gives
//   M = (1 + eta^2 t)^(-1/2) exp((eta^2 z^2 - 2 v z - v^2 t)/(2 (1 + eta^2 t))).
// f(u | w) has two series:
//   small time  (2 pi u^3)^(-1/2) sum over k in Z of (w + 2k) exp(-(w + 2k)^2/(2u)),
//   large time  pi sum over k >= 1 of k exp(-k^2 pi^2 u/2) sin(k pi w).
// Each is summed with its leading exponential factored out, so that the
// logarithm is exact far into both tails; the small-time series is used for
// u < kSmallTime, where its terms fall fastest and the large-time series
// would cancel. Both stop once the bound of the next term is below kTermTol
// of the sum (terms decay faster than geometrically there); the relative
// error is a few units of 1e-15.
//
// t <= 0, t = Inf and starts outside (0, a) give -Inf (density 0); NaN in,
// NaN out.

#include "ddmdist/ddmdist.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kTermTol = 1e-17;  // relative size of the last term kept
constexpr int kMaxTerms = 100;      // never reached: see the bounds above
constexpr double kPi2 = 9.869604401089358; // pi^2

// log f(u | w) by the small-time series, terms over k = 0, +-1, +-2, ...
// relative to the k = 0 exponential.
double log_small_time(double u, double w) {
  double S = w;
  for (int k = 1; k <= kMaxTerms; ++k) {
    // (w + 2k)^2 - w^2 = 4k(w + k), (w - 2k)^2 - w^2 = 4k(k - w).
    const double tp = (w + 2 * k) * std::exp(-2 * k * (w + k) / u);
    const double tq = (w - 2 * k) * std::exp(-2 * k * (k - w) / u);
    S += tp + tq;
    if (std::fabs(tp) + std::fabs(tq) <= kTermTol * S)
      break;
  }
  return -0.5 * (kLn2Pi + 3 * std::log(u)) - w * w / (2 * u) + std::log(S);
}

// log f(u | w) by the large-time series, terms relative to the k = 1
// exponential. sin(k pi w) is formed from the nearer end of (0, 1).
double log_large_time(double u, double w) {
  const bool far = w > 0.5;
  const double wr = far ? 1 - w : w;
  double S = 0;
  for (int k = 1; k <= kMaxTerms; ++k) {
    const double bound = k * std::exp(-(double(k) * k - 1) * kPi2 * u / 2);
    const double sign = far && k % 2 == 0 ? -1 : 1;
    S += sign * bound * std::sin(k * kPi * wr);
    if (k >= 2 && bound <= kTermTol * std::fabs(S))
      break;
  }
  return kLnPi - kPi2 * u / 2 + std::log(S);
}

} // namespace

double fpt_log_density(double t, double v, double eta, double a, double z) {
  if (std::isnan(t) || std::isnan(v) || std::isnan(eta) || std::isnan(a) ||
      std::isnan(z))
    return NAN;
  if (!(t > 0) || std::isinf(t) || !(z > 0) || !(z < a))
    return -INFINITY;
  const double e2t = eta * eta * t;
  const double logM = -0.5 * std::log1p(e2t) +
                      (eta * eta * z * z - 2 * v * z - v * v * t) /
                          (2 * (1 + e2t));
  const double u = t / (a * a), w = z / a;
  if (std::isinf(u) || !(u > 0)) // t/a^2 out of the range of doubles
    return -INFINITY;
  const double logf = u < kSmallTime ? log_small_time(u, w)
                                     : log_large_time(u, w);
  return logM - 2 * std::log(a) + logf;
}

} // namespace dist
} // namespace velkor
