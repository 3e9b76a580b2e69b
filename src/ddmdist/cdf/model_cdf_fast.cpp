// model_cdf_fast: P(T <= t, boundary) of one model at one finite time
// without a table, and its partial derivatives in a, v, z, eta, sz (the
// model's own, s = 1), Ter and st; for parameter sets asked at a few
// times (a trial with parameters of its own, a censored trial's
// deadline), where building a table costs far more than the values.
//
// Decision times split at rl = kLargeTime a^2. From rl on, the survival
// T = P(boundary) - G comes from late_sums (the large-time series with
// the start average in closed form, over a drift rule); before rl, G
// from the small-time closed form (small_time_cdf) and the integral of G
// over the window's early part from early_window. With P = P(boundary)
// from prob_lower_rule:
//   st = 0, r = t - Ter:  P(T <= t) = G(r), from rl on P - T(r);
//   st > 0, window [r1, r2] (r1 = max(0, t - hi), r2 = t - lo, width w):
//     P(T <= t) = (1/w) integral of G over [r1, r2]
//               = (1/w) [A(r1, min(r2, rl)) + P (r2 - ra) - U(ra, r2)],
//   A the early part (where r1 < rl), U the integral of T over the late
//   part [ra, r2], ra = max(r1, rl); a window wholly past rl gives
//   P - U/w, so that P less the value (a deadline's survival) is U/w.
// The derivatives, as model_cdf_slopes forms them from the table:
//   st = 0:  dP(T <= t)/dtheta = dG/dtheta(r), d/dTer = -g(r), d/dst = 0;
//   st > 0:  d/dtheta the same combination of the parts' derivatives,
//            d/dTer = [G(r1) - G(r2)]/w, d/dst = [G(r1) + G(r2)]/(2w) - P(T <= t)/w.
// The value is kept within [0, P].

#include "ddmdist/cdf/cdf.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kCdfRel = 1e-10, kCdfAbsTol = 1e-14; // small_time_cdf's
// log of the scale below which kCdfRel of it is kCdfAbsTol.
constexpr double kLogCdfFloor = -9.210340371976182; // log(1e-4)
constexpr double kSlopeRel = 1e-9, kSlopeAbs = 1e-12;

// G(r) for r/a^2 <= kLargeTime by small_time_cdf (its start rule on one
// part, or on parts halved until the estimate meets kCdfRel of the larger
// of |G| and kCdfAbsTol/kCdfRel where one does not), else as the integral
// of g from 0 (early_window), with its derivatives dG (NaN where they
// could not be formed); with g, the density at r. The rule's value is
// taken where its estimate is within kCdfRel of it, or within kCdfAbsTol
// where G itself is negligible: below kCdfAbsTol from the range's lower
// end, the nearest start (a rule that misses a rise far narrower than the
// range sees values and estimates alike near 0). The parts follow the
// value's estimate alone, so that G is the same with or without dG. False
// where the value could not be formed.
bool early_G(const Model &m, double r, bool slopes, double *G, double *dG,
             double *g) {
  double L, err, d[kStartSlopes], derr[kStartSlopes], gr = 0;
  int negligible = -1; // not yet known
  auto met = [&](double v) {
    if (!std::isfinite(v) || !std::isfinite(L))
      return false;
    if (err <= kCdfRel * std::fabs(v))
      return true;
    if (!(err * std::exp(L) <= kCdfAbsTol))
      return false;
    if (negligible < 0) {
      Model lo = m;
      lo.z = lo.zhi = m.zlo;
      lo.sz = 0;
      double Lz, Ez;
      const double Fz = small_time_cdf(lo, r, 1, kCdfRel, kLogCdfFloor, &Lz,
                                       &Ez);
      negligible = std::isfinite(Fz) && Fz * std::exp(Lz) <= kCdfAbsTol;
    }
    return negligible == 1;
  };
  double v = small_time_cdf(m, r, 1, kCdfRel, kLogCdfFloor, &L, &err,
                            slopes ? d : nullptr, derr,
                            slopes ? &gr : nullptr);
  bool ok = met(v);
  if (!ok && m.sz > 0) {
    v = small_time_cdf(m, r, kStartParts, kCdfRel, kLogCdfFloor, &L, &err,
                       slopes ? d : nullptr, derr, slopes ? &gr : nullptr);
    ok = met(v);
  }
  if (ok) {
    const double eL = std::exp(L);
    *G = v * eL;
    for (int i = 0; i < kStartSlopes && slopes; ++i) {
      dG[i] = d[i] * eL;
      if (!(derr[i] * eL <=
            std::fmax(kSlopeRel * std::fabs(dG[i]), kSlopeAbs / m.a)))
        dG[i] = NAN;
    }
    if (g)
      *g = gr * eL;
    return true;
  }
  EarlySums Es;
  if (!early_window(m, 0, r, slopes, &Es))
    return false;
  *G = Es.J;
  for (int i = 0; i < kStartSlopes && slopes; ++i)
    dG[i] = Es.dJ[i];
  if (g && slopes)
    *g = std::exp(start_log_density(r, m));
  return true;
}

} // namespace

int model_cdf_fast(const Model &m, double t, double P, const double *dP,
                   double *F, double *grad) {
  const double r2 = t - m.lo;
  if (!(r2 > 0) || !std::isfinite(t))
    return 0;
  const double rl = kLargeTime * m.a * m.a;
  if (r2 > rl && std::isnan(P))
    return 0;
  const bool slopes = grad != nullptr;
  double value, d[kModelSlopes];
  for (int i = 0; i < kModelSlopes; ++i)
    d[i] = 0;
  if (!(m.st > 0)) {
    if (r2 >= rl) {
      LateSums Ls;
      if (!late_sums(m, r2, r2, slopes, &Ls))
        return 0;
      value = P - Ls.U;
      for (int i = 0; i < kStartSlopes && slopes; ++i)
        d[i] = dP[i] - Ls.dU[i];
      d[kDTer] = -Ls.g;
    } else {
      double g;
      if (!early_G(m, r2, slopes, &value, d, &g))
        return 0;
      d[kDTer] = -g;
    }
  } else {
    const double r1 = std::fmax(0.0, t - m.hi);
    const double w = r2 - (t - m.hi);
    // The derivatives of the window's integral of G (dS), G at its ends.
    double dS[kStartSlopes], G1 = 0, G2;
    for (int i = 0; i < kStartSlopes; ++i)
      dS[i] = 0;
    if (r1 >= rl) {
      LateSums Ls;
      if (!late_sums(m, r1, r2, slopes, &Ls))
        return 0;
      value = P - Ls.U / w; // so that P less it is U/w
      for (int i = 0; i < kStartSlopes && slopes; ++i)
        dS[i] = dP[i] * w - Ls.dU[i];
      G1 = P - Ls.Ta;
      G2 = P - Ls.T2;
    } else {
      const double rb = std::fmin(r2, rl);
      EarlySums Es;
      if (!early_window(m, r1, rb, slopes, &Es))
        return 0;
      // The window's integral of G.
      double S = Es.I;
      for (int i = 0; i < kStartSlopes && slopes; ++i)
        dS[i] = Es.dI[i];
      LateSums Ls;
      if (r2 > rl) {
        if (!late_sums(m, rl, r2, slopes, &Ls))
          return 0;
        S += P * (r2 - rl) - Ls.U;
        for (int i = 0; i < kStartSlopes && slopes; ++i)
          dS[i] += dP[i] * (r2 - rl) - Ls.dU[i];
        G2 = P - Ls.T2;
      }
      if (r1 > 0) {
        // (rb - r1) G(r1): G(r1) = G(rl) - J with G(rl) = P - T(rl) where
        // the window reaches past rl, else from small_time_cdf.
        double dG1[kStartSlopes], g;
        if (r2 > rl) {
          G1 = P - Ls.Ta - Es.J;
          for (int i = 0; i < kStartSlopes && slopes; ++i)
            dG1[i] = dP[i] - Ls.dTa[i] - Es.dJ[i];
        } else {
          if (!early_G(m, r1, slopes, &G1, dG1, &g))
            return 0;
          G2 = G1 + Es.J;
        }
        S += (rb - r1) * G1;
        for (int i = 0; i < kStartSlopes && slopes; ++i)
          dS[i] += (rb - r1) * dG1[i];
      } else if (!(r2 > rl)) {
        G2 = Es.J;
      }
      value = S / w;
    }
    for (int i = 0; i < kStartSlopes; ++i)
      d[i] = dS[i] / w;
    d[kDTer] = (G1 - G2) / w;
    d[kDst] = 0.5 * (G1 + G2) / w - value / w;
  }
  if (!std::isfinite(value))
    return 0;
  value = std::fmax(value, 0.0);
  if (!std::isnan(P))
    value = std::fmin(value, P);
  *F = value;
  if (!slopes)
    return 1;
  for (int i = 0; i < kModelSlopes; ++i)
    if (!std::isfinite(d[i]))
      return 2;
  for (int i = 0; i < kModelSlopes; ++i)
    grad[i] = d[i];
  return 1;
}

} // namespace dist
} // namespace velkor
