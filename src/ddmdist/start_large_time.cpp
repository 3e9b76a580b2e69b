// start_large_time: log of the decision-time density g(t) at the lower
// boundary averaged over the start range, for t/a^2 >= kLargeTime, by the
// 15-point Gauss-Kronrod rule of the model's start range.
//
// At these times the large-time series needs at most kStartTerms terms and
// the integrand is smooth in z. Its factors that depend on t alone (the
// term decays k exp(-(k^2 - 1) pi^2 u/2), the drift factor's part free of
// z) are formed once per time, and the sines at the points come with the
// model, so a time costs one exponential per point. The estimate of the
// rule's error (Kronrod against the embedded Gauss rule, scaled as
// QUADPACK does) must be below kAcceptTol of the integral; otherwise, or
// when a sum is not positive, *ok is false and the caller integrates
// adaptively.

#include "ddmdist/ddmdist.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kAcceptTol = 1e-12;
constexpr double kPi2 = 9.869604401089358; // pi^2

} // namespace

double start_large_time(double t, const Model &m, bool *ok) {
  const double u = t / (m.a * m.a);
  double E[kStartTerms];
  for (int k = 1; k <= kStartTerms; ++k)
    E[k - 1] = k * std::exp(-(double(k) * k - 1) * kPi2 * u / 2);
  const double eta2 = m.eta * m.eta, den = 2 * (1 + eta2 * t);
  double q[15], f[15];
  double qmax = -INFINITY;
  for (int j = 0; j < 15; ++j) {
    const double z = m.zk[j];
    q[j] = (eta2 * z * z - 2 * m.v * z) / den;
    qmax = std::fmax(qmax, q[j]);
  }
  for (int j = 0; j < 15; ++j) {
    double S = 0;
    for (int k = 0; k < kStartTerms; ++k)
      S += E[k] * m.sink[j][k];
    if (!(S > 0)) {
      *ok = false;
      return NAN;
    }
    f[j] = std::exp(q[j] - qmax) * S;
  }
  // The rule over [-1, 1] and its error estimate.
  double err;
  const double rk = gk15_rule(f, &err);
  *ok = err <= kAcceptTol * rk;
  // Mean over the range: the rule on [-1, 1] sums to 2.
  return std::log(0.5 * rk) + qmax - 0.5 * std::log1p(eta2 * t) -
         m.v * m.v * t / den - 2 * std::log(m.a) + kLnPi - kPi2 * u / 2;
}

} // namespace dist
} // namespace velkor
