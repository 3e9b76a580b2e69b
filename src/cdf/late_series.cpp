// late_series: for t > hi, the probability, averaged over drift, start
// point and non-decision time, of a response at the selected boundary later
// than t, from the per-node terms of late_nodes.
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
// Terms stop by series_converged, at the 5000th, or once every later term
// is exactly 0 (see below). sz = 0 or st = 0 leave S = 0 and give
// D = 0/0 (NaN).

#include "cdf/cdf.h"
#include "host/services.h"

#include <cmath>

namespace velkor {
namespace cdf {
namespace {

// exp(x) < 2^-54 for every x below this (exp(-37.5) = 5.2e-17).
constexpr double kNoRise = -37.5;

// Logarithms below this leave a factor far from overflow (ln DBL_MAX =
// 709.78, with room for the factor 2 of the two ends and rounding).
constexpr double kLnFinite = 700;

} // namespace

double late_series(const LateNode *nodes, int nv, double a, double a2,
                   double t, double tc, double lo, double zlo, double zhi,
                   double sz, double st) {
  const double pi2 = host::pow_di(kPi, 2);
  const double tcl = tc - lo, ttc = t - tc;

  // Every later term of a node is exactly 0 when the term's
  //   b = -(t - hi) O/2 < kExpZero
  // (b only falls as k and O grow, and ln(1 - exp(-O st/2)) <= 0, so Y is
  // 0) or when zlo == zhi (B is X - X = 0), provided Y is never NaN and B
  // stays finite up to the cap. That holds when these are finite:
  // st >= 0, a^2 > 0, O at the cap, the sine and cosine arguments at the
  // cap, and the bound ln |B| <= ln 2 + lncap + (ehi or elo) - ln O^3 +
  // ln wv - kLnS4, whose ln O^3 only grows with k.
  const double wmax = kMaxTerms * kPi / std::fabs(a);
  const double k2max = host::pow_di(double(kMaxTerms), 2) * pi2 * kS2 / a2;
  const bool flat = zlo == zhi;
  const bool may_stop = tcl >= 0 && std::isfinite(tcl) && a2 > 0 &&
                        std::isfinite(k2max) &&
                        std::isfinite(wmax * std::fabs(zhi)) &&
                        std::isfinite(wmax * std::fabs(zlo));

  double S2 = 0, S1 = 0, S = 0; // S_{k-2}, S_{k-1}, S_k
  for (int k = 1; k <= kMaxTerms; ++k) {
    const double kd = k;
    const double w = (kd * kPi) / a;
    const double k2pi2 = host::pow_di(kd, 2) * pi2 * kS2 / a2;
    // The start-range ends do not depend on the drift node.
    const double sh = std::sin(w * zhi), ch = std::cos(w * zhi);
    const double sl = std::sin(w * zlo), cl = std::cos(w * zlo);
    double inner = 0;
    bool rest_zero = may_stop;
    for (int i = 0; i < nv; ++i) {
      const LateNode &n = nodes[i];
      const double O = n.v2s2 + k2pi2;
      const double lnO3 = 3 * std::log(O);
      const double Eh = std::exp(n.ehi - lnO3 + n.lnw - kLnS4);
      const double El = std::exp(n.elo - lnO3 + n.lnw - kLnS4);
      // Once exp(-O st/2) < 2^-54, 1 - exp(-O st/2) rounds to 1 and its
      // logarithm is exactly 0.
      const double decay = -0.5 * O * tcl;
      const double lnrise =
          decay < kNoRise ? 0 : std::log(1 - std::exp(decay));
      const double b = ttc * (-0.5 * O);
      const double Y = std::exp(lnrise + b);
      const double B = (n.vr * sh / kS2 - w * ch) * Eh -
                       (n.vr * sl / kS2 - w * cl) * El;
      inner = inner + Y * B;
      rest_zero = rest_zero && (b < kExpZero || (flat && O > 0)) &&
                  std::isfinite(n.v2s2 + k2max) &&
                  n.lncap + n.ehi - lnO3 + n.lnw - kLnS4 < kLnFinite &&
                  n.lncap + n.elo - lnO3 + n.lnw - kLnS4 < kLnFinite;
    }
    S = kd * inner + S1;
    if (series_converged(S2, S1, S))
      break;
    // Later terms are exactly 0, so S is already what the cap returns.
    if (rest_zero)
      break;
    S2 = S1;
    S1 = S;
  }
  return (S * 4 * kPi) / (a2 * sz * st);
}

} // namespace cdf
} // namespace velkor
