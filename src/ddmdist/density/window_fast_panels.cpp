// The panels of window_fast: g at one decision time, by the large-time
// series or in closed form (node_g), the 15-point Kronrod rule on a panel
// in u = sqrt(r) (panel_rule), and the sums over the panels with the share
// of the tolerance the worst takes (panel_sums).

#include "ddmdist/density/window_fast.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace fast {

// g(r) = exp(*e) *val (any r > 0) and, with d, g times the derivatives of
// log g on the same scale: from the rule P from P.rl on, else in closed
// form. False where the closed form would cancel or a value is not
// finite.
bool node_g(const Model &m, const Points &P, double r, double *e,
            double *val, double *d, const Drift *F,
            const double *Ek, int Kk) {
  if (P.n > 0 && r >= P.rl) {
    large_time(m, P, r, e, val, d, F, Ek, Kk);
    return *val > 0 && std::isfinite(*val) && std::isfinite(*e);
  }
  double dl[kTimeSlopes];
  if (!(m.sz > 0))
    *e = fpt_log_density(r, m.v, m.eta, m.a, m.z, d ? dl : nullptr);
  else if (m.zhi - m.zlo >
           kNarrow * std::sqrt(r * (1 + m.eta * m.eta * r)))
    *e = start_small_time(r, m, -INFINITY, d ? dl : nullptr);
  else
    return false;
  *val = 1;
  if (d)
    for (int i = 0; i < kD; ++i)
      d[i] = dl[i];
  return !std::isnan(*e);
}

// The integrals over [ua, ub] of h(u) = 2u g(u^2) and, with slopes, of h
// times the derivatives of log g, by the 15-point Kronrod rule, scaled
// by exp(-L) (L the largest exponent at its points), with their error
// estimates. With nd, the values' pass keeps there what the derivatives'
// pass over the same panel takes again.
bool panel_rule(const Model &m, const Points &P, bool slopes, Piece *p,
                Nodes *nd) {
  // The half-width from the decision times, which a narrow window keeps
  // the digits of: (ub - ua)/2 = (rb - ra)/(2 (ua + ub)).
  const double cu = 0.5 * (p->ua + p->ub);
  const double hu = 0.5 * (p->rb - p->ra) / (p->ua + p->ub);
  double e[15], val[15], dl[15][kD], r[15];
  for (int j = 0; j < 15; ++j) {
    const double uj = cu + hu * node(j);
    r[j] = uj * uj;
  }
  const bool batch = !slopes && r[0] >= P.rl &&
                     large_times(m, P, r, 15, e, val, nd);
  // With slopes, the drift factor by its Taylor series over the panel
  // (the values' where their rule is this one).
  const bool kept = slopes && nd && nd->set && r[0] >= P.rl;
  Drift dr;
  const Drift *Fd = kept && P.n > 1 && nd->n == P.n ? &nd->F : nullptr;
  if (!Fd && slopes && P.n > 1 && r[0] >= P.rl &&
      drift_series(m, P, r, 15, &dr))
    Fd = &dr;
  double L = -INFINITY;
  for (int j = 0; j < 15; ++j) {
    const double uj = cu + hu * node(j);
    if (!batch &&
        !node_g(m, P, r[j], &e[j], &val[j], slopes ? dl[j] : nullptr, Fd,
                kept ? nd->E[j] : nullptr, kept ? nd->K[j] : 0))
      return false;

    val[j] *= 2 * uj;
    if (slopes)
      for (int i = 0; i < kD; ++i)
        dl[j][i] *= 2 * uj;
    L = e[j] > L ? e[j] : L;
  }
  if (!std::isfinite(L))
    return false;
  double H[15], F[kD][15];
  for (int j = 0; j < 15; ++j) {
    const double sc = std::exp(e[j] - L);
    H[j] = sc * val[j];
    if (slopes)
      for (int i = 0; i < kD; ++i)
        F[i][j] = sc * dl[j][i];
  }
  p->L = L;
  p->I = hu * gk15_rule(H, &p->err);
  p->err *= hu;
  if (slopes)
    for (int i = 0; i < kD; ++i) {
      p->Id[i] = hu * gk15_rule(F[i], &p->errd[i]);
      p->errd[i] *= hu;
    }
  return p->I > 0 && std::isfinite(p->I);
}

// The sums over the panels, on the scale exp(L) of the largest, and the
// share of its tolerance that the worst panel's error takes (*worst the
// panel); at most 1 when the sums are accepted.
double panel_sums(const Piece *p, int n, bool slopes, double *L, double *I,
                  double *Id, int *worst) {
  *L = -INFINITY;
  for (int k = 0; k < n; ++k)
    *L = std::fmax(*L, p[k].L);
  double err = 0, errd[kD] = {0, 0, 0, 0, 0};
  *I = 0;
  for (int i = 0; i < kD; ++i)
    Id[i] = 0;
  double sc[kMaxPieces];
  for (int k = 0; k < n; ++k) {
    sc[k] = std::exp(p[k].L - *L);
    *I += sc[k] * p[k].I;
    err += sc[k] * p[k].err;
    for (int i = 0; i < kD && slopes; ++i) {
      Id[i] += sc[k] * p[k].Id[i];
      errd[i] += sc[k] * p[k].errd[i];
    }
  }
  double share = err / (kTimeTol * *I), most = -1;
  for (int i = 0; i < kD && slopes; ++i)
    share = std::fmax(share,
                      errd[i] / (kSlopeTol * std::fmax(std::fabs(Id[i]), *I)));
  *worst = 0;
  for (int k = 0; k < n; ++k) {
    double s = p[k].err * sc[k] / (kTimeTol * *I);
    for (int i = 0; i < kD && slopes; ++i)
      s = std::fmax(s, p[k].errd[i] * sc[k] /
                           (kSlopeTol * std::fmax(std::fabs(Id[i]), *I)));
    if (s > most) {
      most = s;
      *worst = k;
    }
  }
  return share;
}

} // namespace fast
} // namespace dist
} // namespace velkor
