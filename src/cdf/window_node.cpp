// window_node: for lo + 0.001 < t <= hi and one drift node, the part of
// the weighted boundary probability not yet reached at t, averaged over
// the start rule.
//
// The distribution inside the window is (1/st) * integral over u in [lo, t]
// of G(t - u), with G the first-passage distribution at the chosen boundary
// from its large-time series. For one drift v and start zr (measured from
// that boundary), tau = t - lo and O_m = v^2/s^2 + (pi m)^2 s^2/a^2:
//
//   D(v, zr) = pi s^2/(a^2 st) exp((2x - 1) v zr/s^2) (J - 4 N(tau)),
//   N(tau)   = sum_m m sin(pi m zr/a) exp(-O_m tau/2)/O_m^2,
//
// where J = 4 N(0) is taken in closed form, so only decaying terms are
// summed; J and exp((2x - 1) v zr/s^2) come from window_factors. For |v| <= 1e-7 that closed form divides by the drift, and the
// zero-drift limit, integrated over [zlo, zhi] in closed form, is used:
//
//   D(0) = (Phi(zlo) - Phi(zhi) - N0(tau)) 4 a^3/(st sz s^2),
//   Phi(u) = u^3/(12 a^3) - u^2/(12 a^2) - u^4/(48 a^4),
//   N0(tau) = sum_l (pi l)^-4 (cos(pi l zlo/a) - cos(pi l zhi/a))
//             exp(-s^2 (pi l)^2 tau/(2 a^2)).
//
// Every series stops by series_converged, at its 5000th term, or once
// every later term is exactly 0: its exponential has fallen below
// kExpZero (the exponents only fall as the term grows), or, in the
// zero-drift sum, zlo == zhi makes every cosine difference 0. Both need the
// other factors finite up to the cap, checked once per call. sz = 0 with a
// zero-drift node gives NaN (0 times an infinite factor).

#include "cdf/cdf.h"
#include "host/services.h"

#include <cmath>

namespace velkor {
namespace cdf {
namespace {

double start_term(StartTerms &terms, int j, int m, double a) {
  const double md = m;
  if (m > terms.per_node)
    return md * std::sin(kPi * md * terms.zr[j] / a);
  double *msin = terms.msin + j * terms.per_node;
  while (terms.formed[j] < m) {
    const int next = ++terms.formed[j];
    const double mf = next;
    msin[next - 1] = mf * std::sin(kPi * mf * terms.zr[j] / a);
  }
  return msin[m - 1];
}

// Remainder of one drift node with |v| > 1e-7, averaged over the start rule,
// from the factors J and G of window_factors.
// The factor exp(-O_m tau/2 - 2 ln O_m) of term m does not depend on the
// start node: it is formed once, on first use, and kept in E for the other
// start nodes. Its exponent falls as m grows; from the first m where it is
// below kExpZero every later E is exactly 0, and so is every later term of
// a start node whose factors m sin(pi m zr/a) stay finite.
double general_node(double v, const double *J, const double *G,
                    StartTerms &terms, const double *wz, int nz, double a,
                    double a2, double tau, double st) {
  const double v2s2 = host::pow_di(v, 2) / kS2;
  const bool may_stop =
      std::isfinite(tau) && a2 > 0 && std::isfinite(a2) &&
      std::isfinite(v2s2 + host::pow_di(kPi * kMaxTerms, 2) * kS2 / a2);

  double E[kMaxTerms];
  int formed = 0;
  int zero_from = kMaxTerms + 1; // E[m - 1] is exactly 0 for m >= zero_from
  double T = 0;
  for (int j = 0; j < nz; ++j) {
    // N = sum over m of m sin(pi m zr/a) exp(-O_m tau/2 - 2 ln O_m).
    double S2 = 0, S1 = 0, S = 0;
    for (int m = 1; m <= kMaxTerms; ++m) {
      if (m > formed) {
        const double md = m;
        const double O = v2s2 + host::pow_di(kPi * md, 2) * kS2 / a2;
        const double arg = -O * tau / 2 - 2 * std::log(O);
        E[m - 1] = std::exp(arg);
        formed = m;
        if (may_stop && arg < kExpZero && m < zero_from)
          zero_from = m;
      }
      S = start_term(terms, j, m, a) * E[m - 1] + S1;
      if (series_converged(S2, S1, S))
        break;
      // Later terms are exactly 0, so S is already what the cap returns.
      if (m >= zero_from && terms.finite[j])
        break;
      S2 = S1;
      S1 = S;
    }
    T = T + G[j] * (0.5 * wz[j] * (J[j] - 4 * S) * kPiS2 / (a2 * st));
  }
  return T;
}

double phi(double u, double a2, double a3, double a4) {
  return host::pow_di(u, 3) / (12 * a3) - host::pow_di(u, 2) / (12 * a2) -
         host::pow_di(u, 4) / (48 * a4);
}

// Remainder of a drift node with |v| <= 1e-7, start integrated in closed
// form over [zlo, zhi].
double zero_drift_node(double a, double a2, double tau, double zlo, double zhi,
                       double sz, double st) {
  const double a3 = host::pow_di(a, 3), a4 = host::pow_di(a, 4);
  // Every later term is exactly 0 once zlo == zhi or the exponent is below
  // kExpZero, given finite cosine arguments and a finite exponent.
  const double cap = kPi * kMaxTerms;
  const bool may_stop = std::isfinite(tau) && a2 > 0 && std::isfinite(a2) &&
                        std::isfinite(cap * std::fabs(zlo) / std::fabs(a)) &&
                        std::isfinite(cap * std::fabs(zhi) / std::fabs(a));
  const bool flat = zlo == zhi;
  double S2 = 0, S1 = 0, S = 0;
  for (int l = 1; l <= kMaxTerms; ++l) {
    const double pl = kPi * l;
    const double arg = -0.5 * kS2 * host::pow_di(pl, 2) / a2 * tau;
    S = host::pow_di(pl, -4) *
            (std::cos(pl * zlo / a) - std::cos(pl * zhi / a)) *
            std::exp(arg) +
        S1;
    if (series_converged(S2, S1, S))
      break;
    // Later terms are exactly 0, so S is already what the cap returns.
    if (may_stop && (flat || arg < kExpZero))
      break;
    S2 = S1;
    S1 = S;
  }
  return (phi(zlo, a2, a3, a4) - phi(zhi, a2, a3, a4) - S) * 4 * a3 /
         (st * sz * kS2);
}

} // namespace

double window_node(double v, const double *J, const double *G,
                   StartTerms *terms, const double *wz, int nz, double a,
                   double a2, double tau, double zlo, double zhi, double sz,
                   double st) {
  return std::fabs(v) > kZeroDrift
             ? general_node(v, J, G, *terms, wz, nz, a, a2, tau, st)
             : zero_drift_node(a, a2, tau, zlo, zhi, sz, st);
}

} // namespace cdf
} // namespace velkor
