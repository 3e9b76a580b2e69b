// start_small_time: log of the decision-time density g(t) at the lower
// boundary averaged over the start range [zlo, zhi], in closed form from
// the small-time series (for t/a^2 < kSmallTime).
//
// With the drift ~ Normal(v, eta) integrated, the k-th term of the
// small-time series is
//   (z + 2ka) (2 pi t^3)^(-1/2) (1 + eta^2 t)^(-1/2) exp(E_k(z)),
//   E_k(z) = -(z + 2ka)^2/(2t) + (eta^2 z^2 - 2 v z - v^2 t)/(2 (1 + eta^2 t)),
// and E_k is a parabola in z with centre c = -2ka (1 + eta^2 t) - v t and
// width sigma = sqrt(t (1 + eta^2 t)). Its integral over the start range is
//   sigma^2 [e^E(zlo) - e^E(zhi)] + (c + 2ka) sigma sqrt(2 pi) e^E(c) [Phi(B) - Phi(A)],
// A, B = (zlo - c)/sigma, (zhi - c)/sigma. Where both ends lie on one side of
// the centre, the normal tail is written with Mills' ratio m(x) =
// (1 - Phi(x))/phi(x) at the ends, so that each part keeps the exponent of
// its own end and nothing underflows. All terms are scaled by the largest
// exponent of the k = 0 term; they stop as the small-time series does, or
// before they are formed where bounds of the next two are negligible.

#include "ddmdist/ddmdist.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kTermTol = 1e-17;
constexpr int kMaxTerms = 50;
constexpr double kSqrt2Pi = 2.5066282746310002;
constexpr double kSqrtHalf = 0.7071067811865476;
// Below kMillsSplit, erfc(x/sqrt 2) exp(x^2/2) neither underflows nor
// overflows; above it the continued fraction converges within kMillsDepth.
constexpr double kMillsSplit = 37;
constexpr int kMillsDepth = 16;

// Mills' ratio (1 - Phi(x))/phi(x), x >= 0.
double mills(double x) {
  if (x < kMillsSplit)
    return 0.5 * std::erfc(x * kSqrtHalf) * kSqrt2Pi * std::exp(0.5 * x * x);
  // 1/(x + 1/(x + 2/(x + 3/(x + ...)))), evaluated from the tail.
  double f = x;
  for (int j = kMillsDepth; j >= 1; --j)
    f = x + j / f;
  return 1 / f;
}

// 1 - Phi(x) for any x.
double upper_tail(double x) { return 0.5 * std::erfc(x * kSqrtHalf); }

struct Parabola {
  double t, v, eta2, a, e2t;
};

double exponent(const Parabola &p, int k, double z) {
  const double y = z + 2 * k * p.a;
  return -y * y / (2 * p.t) +
         (p.eta2 * z * z - 2 * p.v * z - p.v * p.v * p.t) / (2 * (1 + p.e2t));
}

// Integral of (z + 2ka) exp(E_k(z) - L) over [zlo, zhi].
double term(const Parabola &p, int k, double zlo, double zhi, double L) {
  const double sigma = std::sqrt(p.t * (1 + p.e2t));
  const double c = -2 * k * p.a * (1 + p.e2t) - p.v * p.t;
  const double d = c + 2 * k * p.a;
  const double A = (zlo - c) / sigma, B = (zhi - c) / sigma;
  const double elo = std::exp(exponent(p, k, zlo) - L);
  const double ehi = std::exp(exponent(p, k, zhi) - L);
  const double s2 = sigma * sigma;
  if (A >= 0)
    return elo * (s2 + d * sigma * mills(A)) - ehi * (s2 + d * sigma * mills(B));
  if (B <= 0)
    return s2 * (elo - ehi) + d * sigma * (ehi * mills(-B) - elo * mills(-A));
  const double ec = std::exp(exponent(p, k, c) - L);
  return s2 * (elo - ehi) +
         d * sigma * kSqrt2Pi * ec * (1 - upper_tail(B) - upper_tail(-A));
}

} // namespace

double start_small_time(double t, const Model &m, double negligible) {
  const Parabola p = {t, m.v, m.eta * m.eta, m.a, m.eta * m.eta * t};
  // Scale: the largest exponent of the k = 0 term over the range.
  const double c0 = -m.v * t;
  double L = std::fmax(exponent(p, 0, m.zlo), exponent(p, 0, m.zhi));
  if (c0 > m.zlo && c0 < m.zhi)
    L = std::fmax(L, exponent(p, 0, c0));
  // The k = 0 term is at most sz (zhi + ...) e^L (2 pi t^3)^(-1/2): when even
  // that is below exp(negligible), the bound is returned.
  const double lead = L - 0.5 * (kLn2Pi + 3 * std::log(t)) +
                      std::log(m.zhi + std::fabs(m.v) * t);
  if (lead < negligible)
    return lead;
  double S = term(p, 0, m.zlo, m.zhi, L);
  const double sz = m.zhi - m.zlo;
  for (int k = 1; k <= kMaxTerms; ++k) {
    // E_k <= E_0 - 2ka (zlo + ka)/t and E_-k <= E_0 - 2ka (ka - zhi)/t over
    // the range: bounds of both terms before they are formed.
    const double ka = k * m.a;
    const double bp = (m.zhi + 2 * ka) * sz *
                      std::exp(-2 * ka * (m.zlo + ka) / t);
    const double bq = (2 * ka - m.zlo) * sz *
                      std::exp(-2 * ka * (ka - m.zhi) / t);
    if (bp + bq <= kTermTol * std::fabs(S))
      break;
    const double tp = term(p, k, m.zlo, m.zhi, L);
    const double tq = term(p, -k, m.zlo, m.zhi, L);
    S += tp + tq;
    if (std::fabs(tp) + std::fabs(tq) <= kTermTol * std::fabs(S))
      break;
  }
  return L + std::log(S) - 0.5 * (kLn2Pi + 3 * std::log(t)) -
         0.5 * std::log1p(p.e2t) - std::log(m.zhi - m.zlo);
}

} // namespace dist
} // namespace velkor
