// start_large_time: log of the decision-time density g(t) at the lower
// boundary averaged over the start range, for t/a^2 >= kLargeTime, by the
// 15-point Gauss-Kronrod rule of the model's start range; optionally its
// partial derivatives by the same rule.
//
// At these times the large-time series needs at most kStartTerms terms and
// the integrand is smooth in z. Its factors that depend on t alone (the
// term decays k exp(-(k^2 - 1) pi^2 u/2), those that k^2 times leave above
// kDecayTol, from one exponential by decays; the drift factor's part free
// of z) are formed once per time, and the sines at the points come with
// the model, so a time costs one exponential per point. The estimate of the
// rule's error (Kronrod against the embedded Gauss rule, scaled as
// QUADPACK does) must be below kAcceptTol of the integral; otherwise, or
// when a sum is not positive, *ok is false and the caller integrates
// adaptively.
//
// The derivatives differentiate under the rule: at each point z_j the
// integrand f_j times d log f_j (fpt_log_density's closed forms, with the
// series' derivatives in u and w from the same decays and the model's
// cosines, stopped where the terms left are below kDropTol of the
// smallest of the value's sums), its integral divided by that of f. The
// points move with the range, z_j = z + sz x_j/2, so d/dz integrates
// df/dz_j and d/dsz df/dz_j x_j/2. Each derivative's rule must meet kSlopeTol of the larger
// of its integral and that of f; otherwise dlog is NaN.

#include "ddmdist/passage/passage.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kAcceptTol = 1e-12;
constexpr double kSlopeTol = 1e-10;
// The derivatives' series stop where the terms left add less than this
// share of the smallest of the value's sums at the points.
constexpr double kDropTol = 1e-17;

// The derivatives by the rule, from the values f[j] at the points, their
// drift factors ef[j] and the series' sums S[j] (f[j] = ef[j] S[j]).
void rule_slopes(double t, const Model &m, const double *E, int KE,
                 const double *ef, const double *S, const double *f,
                 double rk, double *dlog) {
  const double u = t / (m.a * m.a), eta2 = m.eta * m.eta, v = m.v;
  const double iD = 1 / (1 + eta2 * t), ia = 1 / m.a;
  // The parts of the factors of each point's derivatives that are the
  // same at every point.
  const double a0 = -2 * ia, au = -2 * u * ia, aw = -ia * ia;
  const double t0 = -(eta2 + v * v) * 0.5 * iD, tN = -eta2 * 0.5 * iD * iD;
  const double eN = -m.eta * t * iD * iD;
  double Ew[kStartTerms], Eu[kStartTerms];
  for (int k = 1; k <= KE; ++k) {
    Ew[k - 1] = E[k - 1] * k * kPi;
    Eu[k - 1] = -E[k - 1] * (double(k) * k - 1) * kPi2 / 2;
  }
  // |sin|, |cos| <= 1: the terms from K on add at most their sum of
  // |Ew| + |Eu| to any point's sums, against its S[j] > 0.
  double Smin = S[0];
  for (int j = 1; j < 15; ++j)
    Smin = S[j] < Smin ? S[j] : Smin;
  int K = KE;
  for (double left = 0; K > 1; --K) {
    left += std::fabs(Ew[K - 1]) + std::fabs(Eu[K - 1]);
    if (!(left <= kDropTol * Smin))
      break;
  }
  double F[kTimeSlopes][15];
  for (int j = 0; j < 15; ++j) {
    const double z = m.zk[j];
    double Sw = 0, Su = 0;
    for (int k = 0; k < K; ++k) {
      Sw += Ew[k] * m.cosk[j][k];
      Su += Eu[k] * m.sink[j][k];
    }
    // f times the derivatives of the series' log in w and u.
    const double fw = ef[j] * Sw, fu = -kPi2 / 2 * f[j] + ef[j] * Su;
    const double N = eta2 * z * z - 2 * v * z - v * v * t;
    const double fz = f[j] * (eta2 * z - v) * iD + fw * ia;
    const double x = j < 7 ? -kXgk[j] : j > 7 ? kXgk[14 - j] : 0;
    F[kDa][j] = a0 * f[j] + au * fu + aw * z * fw;
    F[kDv][j] = -f[j] * (z + v * t) * iD;
    F[kDz][j] = fz;
    F[kDeta][j] = f[j] * (m.eta * (z * z - t) * iD + eN * N);
    F[kDsz][j] = fz * 0.5 * x;
    F[kDt][j] = f[j] * (t0 + tN * N) + fu * ia * ia;
  }
  for (int i = 0; i < kTimeSlopes; ++i) {
    bool ok;
    const double r = gk15_rule_within(F[i], kSlopeTol, rk, &ok);
    dlog[i] = ok ? r / rk : NAN;
  }
}

} // namespace

double start_large_time(double t, const Model &m, bool *ok, double *dlog) {
  const double u = t / (m.a * m.a);
  double E[kStartTerms];
  const int K = decays(u, E);
  const double eta2 = m.eta * m.eta, den = 2 * (1 + eta2 * t);
  double q[15], f[15];
  double qmax = -INFINITY;
  for (int j = 0; j < 15; ++j) {
    const double z = m.zk[j];
    q[j] = (eta2 * z * z - 2 * m.v * z) / den;
    qmax = std::fmax(qmax, q[j]);
  }
  double ef[15], S[15];
  for (int j = 0; j < 15; ++j) {
    double Sj = 0;
    for (int k = 0; k < K; ++k)
      Sj += E[k] * m.sink[j][k];
    if (!(Sj > 0)) {
      *ok = false;
      return NAN;
    }
    S[j] = Sj;
    ef[j] = std::exp(q[j] - qmax);
    f[j] = ef[j] * Sj;
  }
  // The rule over [-1, 1] and whether its error estimate is within
  // kAcceptTol of it (the values are positive, and so is the rule).
  const double rk = gk15_rule_within(f, kAcceptTol, 0, ok);
  if (dlog && *ok) {
    if (m.slopes)
      rule_slopes(t, m, E, K, ef, S, f, rk, dlog);
    else // without the model's cosines: left to the caller's quadrature
      for (int i = 0; i < kTimeSlopes; ++i)
        dlog[i] = NAN;
  }
  // Mean over the range: the rule on [-1, 1] sums to 2.
  return std::log(0.5 * rk) + qmax - 0.5 * std::log1p(eta2 * t) -
         m.v * m.v * t / den - 2 * std::log(m.a) + kLnPi - kPi2 * u / 2;
}

} // namespace dist
} // namespace velkor
