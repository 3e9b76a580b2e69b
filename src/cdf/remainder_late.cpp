// remainder_late: for t > hi, the probability, averaged over drift, start
// point and non-decision time, of a response at the selected boundary later
// than t.
//
// Large-time series of the first-passage time between absorbing boundaries
// 0 and a, with decay rate O = v^2/s^2 + k^2 pi^2 s^2/a^2 for term k. The
// integrals over the start range [zlo, zhi] and over the window [lo, hi]
// are taken in closed form term by term; the factor 4 pi/(a^2 sz st) is
// taken outside the sum. The upper boundary is the lower boundary of the
// mirrored walk: zr supplies the start, (2x - 1) the sign of the drift.
//
// Per term and drift node:
//   Eh, El = wv s^4 exp(vr w/s^2)/O^3 at w = zhi, zlo (through logarithms)
//   Y      = (1 - exp(-O st/2)) exp(-O (t - hi)/2)
//   B      = [vr sin(w w')/s^2 - w' cos(w w')] E  from zlo to zhi, w' = k pi/a
// Terms stop by series_converged or at the 5000th. sz = 0 or st = 0 leave
// S = 0 and give D = 0/0 (NaN).

#include "cdf/cdf.h"
#include "host/services.h"

#include <cmath>

namespace velkor {
namespace cdf {
namespace {

// exp(x) < 2^-54 for every x below this (exp(-37.5) = 5.2e-17).
constexpr double kNoRise = -37.5;

} // namespace

double remainder_late(const double *vk, const double *wv, double a, double a2,
                      double x, double t, double tc, double lo, double zlo,
                      double zhi, double sz, double st) {
  const double pi2 = host::pow_di(kPi, 2);
  const double vr_sign = x + x - 1;
  const double tcl = tc - lo, ttc = t - tc;

  // Per drift node, independent of the term: v^2/s^2, vr, ln wv and the
  // exponents vr w/s^2 at both ends of the start range.
  double v2s2[kNodes], vr[kNodes], lnw[kNodes], ehi[kNodes], elo[kNodes];
  for (int i = 0; i < kNodes; ++i) {
    v2s2[i] = host::pow_di(vk[i], 2) / kS2;
    vr[i] = vr_sign * vk[i];
    lnw[i] = std::log(wv[i]);
    ehi[i] = vr[i] * zhi / kS2;
    elo[i] = vr[i] * zlo / kS2;
  }

  double S2 = 0, S1 = 0, S = 0; // S_{k-2}, S_{k-1}, S_k
  for (int k = 1; k <= kMaxTerms; ++k) {
    const double kd = k;
    const double w = (kd * kPi) / a;
    const double k2pi2 = host::pow_di(kd, 2) * pi2 * kS2 / a2;
    // The start-range ends do not depend on the drift node.
    const double sh = std::sin(w * zhi), ch = std::cos(w * zhi);
    const double sl = std::sin(w * zlo), cl = std::cos(w * zlo);
    double inner = 0;
    for (int i = 0; i < kNodes; ++i) {
      const double O = v2s2[i] + k2pi2;
      const double lnO3 = 3 * std::log(O);
      const double Eh = std::exp(ehi[i] - lnO3 + lnw[i] - kLnS4);
      const double El = std::exp(elo[i] - lnO3 + lnw[i] - kLnS4);
      // Once exp(-O st/2) < 2^-54, 1 - exp(-O st/2) rounds to 1 and its
      // logarithm is exactly 0.
      const double decay = -0.5 * O * tcl;
      const double lnrise =
          decay < kNoRise ? 0 : std::log(1 - std::exp(decay));
      const double Y = std::exp(lnrise + ttc * (-0.5 * O));
      const double B = (vr[i] * sh / kS2 - w * ch) * Eh -
                       (vr[i] * sl / kS2 - w * cl) * El;
      inner = inner + Y * B;
    }
    S = kd * inner + S1;
    if (series_converged(S2, S1, S))
      break;
    S2 = S1;
    S1 = S;
  }
  return (S * 4 * kPi) / (a2 * sz * st);
}

} // namespace cdf
} // namespace velkor
