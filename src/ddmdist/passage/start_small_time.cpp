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
//
// The derivatives: d/dz and d/dsz move the ends, so they come from the
// integrand at zlo and zhi, (f(zhi) - f(zlo))/I and (f(zhi) + f(zlo))/(2I)
// - 1/sz (I the integral over the range; the range is at least kNarrow of
// sigma wide here, so the differences keep their digits). In v, eta, t and
// a the derivative of the k-th term's integrand is (z + 2ka) P(z) e^E_k(z)
// with P a polynomial of degree 2 at most (from the derivative of log C,
// C = (2 pi t^3)^(-1/2) (1 + eta^2 t)^(-1/2), of E_k and of z + 2ka), whose
// integrals over the range follow from the moments
//   J_j = integral of (z - c)^j e^E_k(z), j = 0..3,
//   J_0 as above, J_1 = sigma^2 [e^E(zlo) - e^E(zhi)],
//   J_j = sigma^2 [(j - 1) J_(j-2) + (zlo - c)^(j-1) e^E(zlo) - (zhi - c)^(j-1) e^E(zhi)].

#include "ddmdist/passage/passage.h"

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

// The k-th term's parabola over [zlo, zhi]: its width sigma and centre c,
// d = c + 2ka, the ends in units of sigma from the centre (A, B) and
// exp(E_k - L) at the ends; J0, the integral of exp(E_k - L) over the
// range, is set by term (for the derivatives' moments).
struct Term {
  double sigma, c, d, A, B, elo, ehi, J0;
};

Term term_at(const Parabola &p, int k, double zlo, double zhi, double L) {
  Term e;
  e.sigma = std::sqrt(p.t * (1 + p.e2t));
  e.c = -2 * k * p.a * (1 + p.e2t) - p.v * p.t;
  e.d = e.c + 2 * k * p.a;
  e.A = (zlo - e.c) / e.sigma;
  e.B = (zhi - e.c) / e.sigma;
  e.elo = std::exp(exponent(p, k, zlo) - L);
  e.ehi = std::exp(exponent(p, k, zhi) - L);
  return e;
}

// Integral of (z + 2ka) exp(E_k(z) - L) over [zlo, zhi]; sets e->J0 from
// the same Mills' ratios or normal tails.
double term(const Parabola &p, int k, Term *e, double L) {
  const double sigma = e->sigma, d = e->d, A = e->A, B = e->B;
  const double elo = e->elo, ehi = e->ehi;
  const double s2 = sigma * sigma;
  if (A >= 0) {
    const double mA = mills(A), mB = mills(B);
    e->J0 = sigma * (elo * mA - ehi * mB);
    return elo * (s2 + d * sigma * mA) - ehi * (s2 + d * sigma * mB);
  }
  if (B <= 0) {
    const double mB = mills(-B), mA = mills(-A);
    e->J0 = sigma * (ehi * mB - elo * mA);
    return s2 * (elo - ehi) + d * sigma * (ehi * mB - elo * mA);
  }
  const double ec = std::exp(exponent(p, k, e->c) - L);
  const double inside = 1 - upper_tail(B) - upper_tail(-A);
  e->J0 = sigma * kSqrt2Pi * ec * inside;
  return s2 * (elo - ehi) + d * sigma * kSqrt2Pi * ec * inside;
}

// Sums over the terms of the integrals of the derivatives' integrands,
// scaled as the terms are: the integral itself (T), the integrand at the
// ends (lo, hi) and the derivatives in a, v, eta, t.
struct SlopeSums {
  double T, lo, hi, a, v, eta, t;
};

// Integral over the range of (y + d)(p0 + p1 y + p2 y^2) e^E, y = z - c.
double cubic(const double *J, double d, double p0, double p1, double p2) {
  return d * p0 * J[0] + (p0 + d * p1) * J[1] + (p1 + d * p2) * J[2] +
         p2 * J[3];
}

// Adds the k-th term's share to the sums (e as term left it).
void add_slopes(const Parabola &p, int k, const Term &e, double zlo,
                double zhi, SlopeSums *s) {
  const double D = 1 + p.e2t, t = p.t, v = p.v, eta2 = p.eta2;
  const double eta = std::sqrt(eta2);
  const double sigma = e.sigma, c = e.c, d = e.d;
  const double elo = e.elo, ehi = e.ehi;
  const double s2 = sigma * sigma;
  double J[4];
  J[0] = e.J0;
  const double ylo = zlo - c, yhi = zhi - c;
  J[1] = s2 * (elo - ehi);
  J[2] = s2 * (J[0] + ylo * elo - yhi * ehi);
  J[3] = s2 * (2 * J[1] + ylo * ylo * elo - yhi * yhi * ehi);
  s->T += J[1] + d * J[0];
  s->lo += (zlo + 2 * k * p.a) * elo;
  s->hi += (zhi + 2 * k * p.a) * ehi;
  // v: -(z + 2ka)(z + v t)/D, z + v t = y + (c + v t).
  const double bv = c + v * t;
  s->v -= (J[2] + (d + bv) * J[1] + d * bv * J[0]) / D;
  // a: 2k [1 - (z + 2ka)^2/t].
  if (k != 0)
    s->a += 2 * k * (J[0] - (J[2] + 2 * d * J[1] + d * d * J[0]) / t);
  // eta: (z + 2ka)(al + be z + ga z^2).
  const double al = -eta * t / D + eta * v * v * t * t / (D * D);
  const double be = 2 * eta * v * t / (D * D), ga = eta / (D * D);
  s->eta += cubic(J, d, al + be * c + ga * c * c, be + 2 * ga * c, ga);
  // t: (z + 2ka)(K0 + K1 z + K2 z^2 + (z + 2ka)^2/(2 t^2)).
  const double K0 = -1.5 / t - (eta2 + v * v) / (2 * D) +
                    eta2 * v * v * t / (2 * D * D);
  const double K1 = eta2 * v / (D * D), K2 = -eta2 * eta2 / (2 * D * D);
  const double t2 = 2 * t * t;
  s->t += cubic(J, d, K0 + K1 * c + K2 * c * c + d * d / t2,
                K1 + 2 * K2 * c + 2 * d / t2, K2 + 1 / t2);
}

} // namespace

double start_small_time(double t, const Model &m, double negligible,
                        double *dlog) {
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
  if (lead < negligible) {
    if (dlog)
      for (int i = 0; i < kTimeSlopes; ++i)
        dlog[i] = 0;
    return lead;
  }
  Term e0 = term_at(p, 0, m.zlo, m.zhi, L);
  double S = term(p, 0, &e0, L);
  SlopeSums ss = {0, 0, 0, 0, 0, 0, 0};
  if (dlog)
    add_slopes(p, 0, e0, m.zlo, m.zhi, &ss);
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
    Term ep = term_at(p, k, m.zlo, m.zhi, L);
    Term eq = term_at(p, -k, m.zlo, m.zhi, L);
    const double tp = term(p, k, &ep, L);
    const double tq = term(p, -k, &eq, L);
    S += tp + tq;
    if (dlog) {
      add_slopes(p, k, ep, m.zlo, m.zhi, &ss);
      add_slopes(p, -k, eq, m.zlo, m.zhi, &ss);
    }
    if (std::fabs(tp) + std::fabs(tq) <= kTermTol * std::fabs(S))
      break;
  }
  if (dlog) {
    dlog[kDa] = ss.a / ss.T;
    dlog[kDv] = ss.v / ss.T;
    dlog[kDz] = (ss.hi - ss.lo) / ss.T;
    dlog[kDeta] = ss.eta / ss.T;
    dlog[kDsz] = 0.5 * (ss.hi + ss.lo) / ss.T - 1 / sz;
    dlog[kDt] = ss.t / ss.T;
  }
  return L + std::log(S) - 0.5 * (kLn2Pi + 3 * std::log(t)) -
         0.5 * std::log1p(p.e2t) - std::log(m.zhi - m.zlo);
}

} // namespace dist
} // namespace velkor
