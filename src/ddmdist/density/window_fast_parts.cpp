// The parts of window_fast's window: the short times by small_time_cdf
// (short_part), the long times by the start rule and Kronrod panels
// (long_part), the window's integral from both (window_sums) and its
// derivatives' integrals (slope_sums).

#include "ddmdist/density/window_fast.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace fast {

namespace {

// The short times [r1, rb] of a window, G(rb) - G(r1) on the scale
// exp(L), and their error estimates; with slopes also their derivatives
// and, where rb = r2 (last) and where G(r1) is formed, g at those ends (g2,
// g1 on the scales exp(lg2), exp(lg1); NaN otherwise).
bool short_part(const Model &m, double r1, double rb, bool last,
                bool slopes, Short *S, double tol, double lref, double dtol) {
  S->g2 = S->g1 = NAN;
  S->G = small_time_cdf(m, rb, kStartParts, tol, lref, &S->L, &S->E,
                        slopes ? S->dG : nullptr, S->dE,
                        slopes && last ? &S->g2 : nullptr, dtol);
  S->lg2 = S->L;
  if (!std::isfinite(S->G) || !std::isfinite(S->L))
    return false;
  S->A = std::fabs(S->G);
  for (int i = 0; i < kD && slopes; ++i)
    S->dA[i] = std::fmax(std::fabs(S->dG[i]), S->A);
  if (r1 > 0) {
    // G(r1) is at most the distribution function from the lower end of
    // the range (the nearer the boundary, the earlier the passage): where
    // that is negligible against G(rb), it is left out, and taken as its
    // error.
    Model lo = m;
    lo.z = lo.zhi = m.zlo;
    lo.sz = 0;
    double Lz, Ez;
    const double Fz = small_time_cdf(lo, r1, 1, tol, lref, &Lz, &Ez);
    if (!std::isfinite(Fz))
      return false;
    if (Fz * std::exp(Lz - S->L) <= kLeaveOut * S->G) {
      S->E += std::fmax(Fz, 0.0) * std::exp(Lz - S->L);
      return true;
    }
    double La, Ea, dGa[kD], dEa[kD];
    const double Ga = small_time_cdf(m, r1, kStartParts, tol, lref, &La, &Ea,
                                     slopes ? dGa : nullptr, dEa,
                                     slopes ? &S->g1 : nullptr, dtol);
    S->lg1 = La;
    if (!std::isfinite(Ga))
      return false;
    const double sc = std::isfinite(La) ? std::exp(La - S->L) : 0;
    // The difference must keep its digits (windows far shorter than the
    // decision times take the adaptive path).
    if (!(S->G - Ga * sc > kKeep * S->G))
      return false;
    S->G -= Ga * sc;
    S->E += Ea * sc;
    S->A += std::fabs(Ga) * sc;
    for (int i = 0; i < kD && slopes; ++i) {
      S->dG[i] -= dGa[i] * sc;
      S->dE[i] += dEa[i] * sc;
      S->dA[i] += std::fmax(std::fabs(dGa[i]), std::fabs(Ga)) * sc;
    }
  }
  return true;
}

// The long times [rl, r2]: the start rule bounded at rl (into *P; with
// slopes, the values' rule there, which the same bound chose), then
// Kronrod panels in u, the worst bisected until the estimates are small
// enough; the integrals on the scale exp(*L). False where the bound needs
// more than kMaxGauss points or the panels do not converge.
bool long_part(const Model &m, double rl, double r2, bool slopes, Points *P,
               Nodes *nd, FastRules *keep, double *L, double *I, double *Id) {
  int n = 1;
  double E[kK];
  const int K = decays(rl / (m.a * m.a), E); // the most terms needed
  if (m.sz > 0 && slopes && P->n > 0 && P->K == K && P->rl == rl) {
    // The values' pass formed the rule at rl by the same bound.
  } else if (m.sz > 0) {
    double C, lr;
    n = bound_points(m, rl, E, K, &C, &lr);
    for (;; ++n) { // confirmed with the rule's own mean
      if (!n || n > kMaxGauss)
        return false;
      if (P->n != n || P->K != K || P->rl != rl) {
        rule_points(m, n, K, P, keep);
        double e;
        large_time(m, *P, rl, &e, &P->vrl, nullptr, nullptr, E, K);
        P->rl = rl;
      }
      const double val = P->vrl;
      if (C - n * lr - std::log(2 * val * std::sqrt(1 + m.eta * m.eta * rl)) <=
          kLogStartTol)
        break;
    }
  } else if (P->n != 1 || P->K != K)
    rule_points(m, 1, K, P, keep);
  P->rl = rl;
  Piece pan[kMaxPieces];
  pan[0].ra = rl;
  pan[0].rb = r2;
  pan[0].ua = std::sqrt(rl);
  pan[0].ub = std::sqrt(r2);
  if (!panel_rule(m, *P, slopes, &pan[0], nd))
    return false;
  int np = 1, worst;
  while (panel_sums(pan, np, slopes, L, I, Id, &worst) > 1) {
    if (np == kMaxPieces)
      return false;
    Piece &p = pan[worst], &q = pan[np++];
    const double mid = 0.5 * (p.ua + p.ub);
    q.ua = mid;
    q.ub = p.ub;
    q.ra = mid * mid;
    q.rb = p.rb;
    p.ub = mid;
    p.rb = q.ra;
    if (!panel_rule(m, *P, slopes, &p) || !panel_rule(m, *P, slopes, &q))
      return false;
  }
  return true;
}

} // namespace

// The window's integral of g, w p = exp(L) I, split at rl: the long
// times by long_part (the values alone), the short times by short_part
// (to kPartTol; where the difference G(rb) - G(r1) leaves that short of
// kTimeTol of the window, once more, each G to the share of itself that
// the window needs), with slopes its derivatives too, which leave its
// value as it is. False where the rules do not meet their tolerances.
bool window_sums(const Model &m, double r1, double rl, double r2,
                 bool slopes, FastRules *keep, Sums *W) {
  double L = -INFINITY, I = 0, Id[kD];
  Points &P = W->P;
  P.n = 0;
  W->N0.set = false;
  if (rl < r2 &&
      !long_part(m, rl, r2, false, &P, &W->N0, keep, &L, &I, Id))
    return false;
  Short &S = W->S;
  S.L = -INFINITY;
  S.G = S.E = S.A = 0;
  S.g1 = S.g2 = NAN;
  S.lg1 = S.lg2 = 0;
  for (int i = 0; i < kD; ++i)
    S.dG[i] = S.dE[i] = S.dA[i] = 0;
  double lref = std::isfinite(L) ? L + std::log(I) : -INFINITY;
  double tol = kPartTol;
  for (int pass = 0;; ++pass) {
    if (r1 < rl && !short_part(m, r1, std::fmin(r2, rl), r2 <= rl, slopes,
                               &S, tol, lref, 0))
      return false;
    // Both parts on the scale of the larger.
    W->L = std::fmax(L, S.L);
    const double sl = std::isfinite(L) ? std::exp(L - W->L) : 0;
    const double ss = std::isfinite(S.L) ? std::exp(S.L - W->L) : 0;
    W->I = sl * I + ss * S.G;
    if (!(W->I > 0) || !std::isfinite(W->I))
      return false;
    if (ss * S.E <= kTimeTol * W->I)
      return true;
    if (pass == 1 || !(r1 < rl))
      return false;
    tol = std::fmin(tol, 0.5 * kTimeTol * W->I / (ss * S.A));
    lref = -INFINITY;
  }
}

// The integrals of g times the derivatives of log g over the window whose
// integral W has formed, on its scale (Id): the long times by long_part
// with slopes (on W's start rule where it meets their bound, else into
// W->P), the short times from W's short part where its
// derivatives meet kSlopeTol, else from the short part whose parts are
// halved for its derivatives too, to kPartSlopeTol and, where that leaves
// them short, once more, each to the share of itself that the window
// needs (into W).
bool slope_sums(const Model &m, double r1, double rl, double r2,
                FastRules *keep, Sums *W, double *Id) {
  double L = -INFINITY, I = 0, Il[kD] = {0, 0, 0, 0, 0};
  Points *P = &W->P;
  P->rl = rl;
  if (rl < r2 && !long_part(m, rl, r2, true, P, &W->N0, keep, &L, &I, Il))
    return false;
  const double sl = std::isfinite(L) ? std::exp(L - W->L) : 0;
  double lref = W->L + std::log(W->I); // the window's integral
  double dtol = kPartSlopeTol;
  for (int pass = 0;; ++pass) {
    const Short &S = W->S;
    const double ss = std::isfinite(S.L) ? std::exp(S.L - W->L) : 0;
    bool ok = true;
    double need = dtol; // the share of the G's that meets each tolerance
    for (int i = 0; i < kD; ++i) {
      Id[i] = sl * Il[i] + ss * S.dG[i];
      const double T = kSlopeTol * std::fmax(std::fabs(Id[i]), W->I);
      ok = ok && ss * S.dE[i] <= T;
      if (r1 < rl)
        need = std::fmin(need, 0.5 * T / (ss * S.dA[i]));
    }
    if (ok)
      return true;
    if (pass == 2 || !(r1 < rl))
      return false;
    if (pass == 1) {
      dtol = need;
      lref = -INFINITY;
    }
    if (!short_part(m, r1, std::fmin(r2, rl), r2 <= rl, true, &W->S,
                    kPartTol, lref, dtol))
      return false;
  }
}

} // namespace fast
} // namespace dist
} // namespace velkor
