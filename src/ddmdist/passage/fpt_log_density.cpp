// fpt_log_density: log of the first-passage density at the lower boundary
// 0 of a Wiener process with unit diffusion coefficient, boundaries 0 and
// a, start z, at decision time t, with the drift ~ Normal(v, eta)
// integrated in closed form; optionally its partial derivatives.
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
// The derivatives of log f(u | w) in u and w are the series of the
// derivatives of the terms over the same sum, summed in the same loop
// (their terms carry factors of at most k^2 pi^2 or (w + 2k)^3/u^2 more,
// far below the stopping bound); those in t, a, z follow from u = t/a^2,
// w = z/a, and log M is differentiated in closed form. With D = 1 + eta^2 t
// and N = eta^2 z^2 - 2 v z - v^2 t:
//   d log M/dv = -(z + v t)/D,   d log M/dz = (eta^2 z - v)/D,
//   d log M/deta = eta (z^2 - t)/D - eta t N/D^2,
//   d log M/dt = -(eta^2 + v^2)/(2D) - eta^2 N/(2 D^2).
//
// t <= 0, t = Inf and starts outside (0, a) give -Inf (density 0); NaN in,
// NaN out (the derivatives are then NaN).

#include "ddmdist/passage/passage.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kTermTol = 1e-17;  // relative size of the last term kept
constexpr int kMaxTerms = 100;      // never reached: see the bounds above

// log f(u | w) by the small-time series, terms over k = 0, +-1, +-2, ...
// relative to the k = 0 exponential. With dw, du: d log f/dw, d log f/du.
double log_small_time(double u, double w, double *dw, double *du) {
  double S = w;
  double Sw = 1 - w * w / u, Su = w * w * w / (2 * u * u);
  for (int k = 1; k <= kMaxTerms; ++k) {
    // (w + 2k)^2 - w^2 = 4k(w + k), (w - 2k)^2 - w^2 = 4k(k - w).
    const double yp = w + 2 * k, yq = w - 2 * k;
    const double ep = std::exp(-2 * k * (w + k) / u);
    const double eq = std::exp(-2 * k * (k - w) / u);
    const double tp = yp * ep;
    const double tq = yq * eq;
    S += tp + tq;
    if (dw) {
      Sw += (1 - yp * yp / u) * ep + (1 - yq * yq / u) * eq;
      Su += (yp * yp * tp + yq * yq * tq) / (2 * u * u);
    }
    if (std::fabs(tp) + std::fabs(tq) <= kTermTol * S)
      break;
  }
  if (dw) {
    *dw = Sw / S;
    *du = -1.5 / u + Su / S;
  }
  return -0.5 * (kLn2Pi + 3 * std::log(u)) - w * w / (2 * u) + std::log(S);
}

// log f(u | w) by the large-time series, terms relative to the k = 1
// exponential. sin(k pi w) is formed from the nearer end of (0, 1), and
// so is its slope k pi cos(k pi w) = k pi (-1)^k cos(k pi (1 - w)).
double log_large_time(double u, double w, double *dw, double *du) {
  const bool far = w > 0.5;
  const double wr = far ? 1 - w : w;
  double S = 0, Sw = 0, Su = 0;
  for (int k = 1; k <= kMaxTerms; ++k) {
    const double bound = k * std::exp(-(double(k) * k - 1) * kPi2 * u / 2);
    const double sign = far && k % 2 == 0 ? -1 : 1;
    const double term = sign * bound * std::sin(k * kPi * wr);
    S += term;
    if (dw) {
      const double csign = far && k % 2 == 1 ? -1 : 1;
      Sw += csign * bound * k * kPi * std::cos(k * kPi * wr);
      Su -= (double(k) * k - 1) * kPi2 / 2 * term;
    }
    if (k >= 2 && bound <= kTermTol * std::fabs(S))
      break;
  }
  if (dw) {
    *dw = Sw / S;
    *du = -kPi2 / 2 + Su / S;
  }
  return kLnPi - kPi2 * u / 2 + std::log(S);
}

} // namespace

double fpt_log_density(double t, double v, double eta, double a, double z,
                       double *dlog) {
  if (dlog)
    for (int i = 0; i < kTimeSlopes; ++i)
      dlog[i] = NAN;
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
  double dw = 0, du = 0;
  double *pw = dlog ? &dw : nullptr, *pu = dlog ? &du : nullptr;
  const double logf = u < kSmallTime ? log_small_time(u, w, pw, pu)
                                     : log_large_time(u, w, pw, pu);
  if (dlog) {
    const double D = 1 + e2t;
    const double N = eta * eta * z * z - 2 * v * z - v * v * t;
    dlog[kDa] = -2 / a - 2 * u / a * du - w / a * dw;
    dlog[kDv] = -(z + v * t) / D;
    dlog[kDz] = (eta * eta * z - v) / D + dw / a;
    dlog[kDeta] = eta * (z * z - t) / D - eta * t * N / (D * D);
    dlog[kDsz] = 0;
    dlog[kDt] = -(eta * eta + v * v) / (2 * D) - eta * eta * N / (2 * D * D) +
                du / (a * a);
  }
  return logM - 2 * std::log(a) + logf;
}

} // namespace dist
} // namespace velkor
