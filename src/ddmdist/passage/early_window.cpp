// early_window: the integrals of g(s) and of (rb - s) g(s) over decision
// times [r1, rb], rb/a^2 <= kLargeTime (the part of a non-decision window
// at early decision times), g the decision-time density, with their
// derivatives in a, v, z, eta, sz. The caller forms the window's integral
// of G from them and G at one end:
//   integral of G over [r1, rb] = (rb - r1) G(r1) + integral of (rb - s) g(s).
//
// g from start_log_density, in u = sqrt(s), where h(u) = 2u g(u^2) is
// smooth and stays finite even where the start range reaches the
// boundary. At early times g rises as exp(-zlo^2/(2 s D_s)), D_s = 1 +
// eta^2 s (zlo the range's lower end, the nearest start; the factor of
// the small-time term and the drift average): from r1 = 0 the integrals
// start at s_on, where that factor is exp(-kTail) of its value at rb,
// once the integrand there is found to be below exp(-kTail + kTailSlack)
// of its largest at kProbes later points (else s_on moves in by kMoveBy,
// kMoves times at most, and then the caller takes the table).
//
// The integrals are first taken by nested Clenshaw-Curtis rules of 9,
// 17, 33 and 65 points, in y = 1/sqrt(s) from u_on to u = kYEnd zlo
// (where the rise is a Gaussian tail in y) and in u from there to
// sqrt(rb), each reusing the last's points, each part on the scale of the
// largest value of its first rule; they converge
// geometrically, so that the error of the latest is about d2^2/d1 (d1,
// d2 the last two differences), and a rule is accepted once that is
// within kEarlyRel of each value's integral or kEarlyAbs (of rb - r1 for
// the first), then, with slopes, on until the same holds for the
// derivatives' integrals (of the integrands times the derivatives of
// log g) within kSlopeRel or kSlopeAbs (over a), so that the values are
// the same with or without them.
//
// Where those rules do not converge, the integrals are taken by 15-point
// Gauss-Kronrod panels, in y from u_on to u = zlo and in u from there
// on, each panel on the scale of its largest value, the worst bisected
// until the estimates (gk15_rule) meet the same tolerances; at most
// kMaxPieces panels.
//
// A start range that reaches this boundary (zlo = 0): the starts at it
// pass at decision time 0, whose share of the range the range's end
// moves, so that from r1 = 0 the derivatives in zlo gain -1/sz (of the
// integral of g) and -rb/sz (of the other).

#include "ddmdist/passage/passage.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kEarlyRel = 1e-10, kEarlyAbs = 1e-14;
constexpr double kSlopeRel = 1e-9, kSlopeAbs = 1e-12;
constexpr double kTail = 40;       // exp(-40): g's rise left out below
constexpr double kTailSlack = 10;
constexpr int kProbes = 3, kMoves = 8;
constexpr double kMoveBy = 0.25;
constexpr double kNarrow = 0.01; // as start_log_density
constexpr double kYEnd = 2;      // the rules in y up to u = kYEnd zlo
constexpr double kNegligible = 50; // below the largest log g: a bound
constexpr int kMaxPieces = 16;
constexpr int kD = kStartSlopes;
constexpr int kV = 2 + 2 * kD; // (rb - s) h, h, and each times dlog

double node(int j) { return j < 7 ? -kXgk[j] : j > 7 ? kXgk[14 - j] : 0; }

// log g at s <= kLargeTime a^2 (with dlog, its derivatives) on a model
// without its start rule: start_log_density, whose large-time branch
// (from kLargeTime a^2 on) would need the rule, and at that end itself
// the closed forms start_log_density takes before it (NaN where it would
// integrate instead).
double log_g(double s, const Model &m, double lneg, double *dlog) {
  if (s < kLargeTime * m.a * m.a)
    return start_log_density(s, m, lneg, dlog);
  if (!(m.sz > 0))
    return fpt_log_density(s, m.v, m.eta, m.a, m.z, dlog);
  if (m.zhi - m.zlo > kNarrow * std::sqrt(s * (1 + m.eta * m.eta * s)))
    return start_small_time(s, m, lneg, dlog);
  return NAN;
}

// The tolerances of the kV integrals I (on the scale exp(-L)).
void tolerances(const double *I, double w, double a, double L, double *tol) {
  const double abs = std::exp(-L);
  tol[0] = std::fmax(kEarlyRel * std::fabs(I[0]), kEarlyAbs * w * abs);
  tol[1] = std::fmax(kEarlyRel * std::fabs(I[1]), kEarlyAbs * abs);
  for (int i = 0; i < kD; ++i) {
    tol[2 + i] =
        std::fmax(kSlopeRel * std::fabs(I[2 + i]), kSlopeAbs * w * abs / a);
    tol[2 + kD + i] =
        std::fmax(kSlopeRel * std::fabs(I[2 + kD + i]), kSlopeAbs * abs / a);
  }
}

// log of the integrand h(u) = 2u g(u^2) at x = u (inverse false) or x =
// 1/u (times du/dy = u^2), with *s = u^2 and, with dl, the derivatives of
// log g; NaN where log_g is. At u = 0 (a range that reaches the
// boundary), h is the limit sqrt(2/pi)/sz, elsewhere g is 0 there.
double log_h(const Model &m, double x, bool inverse, double lneg, double *s,
             double *dl) {
  const double u = inverse ? 1 / x : x;
  *s = u * u;
  const double lg = log_g(*s, m, lneg, dl);
  if (std::isnan(lg) || u > 0)
    return lg + std::log(2 * u) + (inverse ? 2 * std::log(u) : 0);
  // Of log h there: d/dsz -1/sz, the others 0.
  for (int i = 0; i < kTimeSlopes && dl; ++i)
    dl[i] = i == kDsz ? -1 / m.sz : 0;
  return m.zlo == 0 && m.sz > 0 ? 0.5 * std::log(2 / kPi) - std::log(m.sz)
                                : -INFINITY;
}

// The kV integrands at a point of relative integrand h (of log g's
// derivatives dl, decision time s), into f[0], f[stride], ...
void integrands(double h, double rb, double s, const double *dl, bool slopes,
                double *f, int stride) {
  const double rh = (rb - s) * h;
  f[0] = rh;
  f[stride] = h;
  for (int i = 0; i < kD; ++i) {
    const double dj = slopes && h > 0 ? dl[i] : 0;
    f[(2 + i) * stride] = rh * dj;
    f[(2 + kD + i) * stride] = h * dj;
  }
}

// The integrals by the nested Clenshaw-Curtis rules over [ua, ub] in u,
// on the scale exp(*L): false where the values' rules do not converge;
// *dok false where the derivatives' do not (slopes).
bool cc_sums(const Model &m, double rb, double w, double xa, double xb,
             bool inverse, bool slopes, double *L, double *Iv, double *Id,
             bool *dok) {
  const double c = 0.5 * (xa + xb), hw = 0.5 * (xb - xa);
  for (int i = 0; i < kV; ++i)
    Iv[i] = Id[i] = 0;
  double lh[65], dl[65][kTimeSlopes], s[65];
  bool have[65] = {};
  double f[kV][65];
  *L = -INFINITY;
  double last[kV], d1[kV], I[kV];
  bool done_v = false;
  *dok = !slopes;
  for (int q = 0; q < 4; ++q) {
    const int N = 8 << q, stride = 64 / N;
    for (int j = 0; j <= N; ++j) {
      const int J = j * stride;
      if (have[J])
        continue;
      const double cs = J <= 32 ? kCCCos[J] : -kCCCos[64 - J];
      lh[J] = log_h(m, c + hw * cs, inverse, -INFINITY, &s[J],
                    slopes ? dl[J] : nullptr);
      if (std::isnan(lh[J]))
        return false;
      have[J] = true;
    }
    if (q == 0) {
      for (int J = 0; J <= 64; J += 8)
        *L = std::fmax(*L, lh[J]);
      if (!std::isfinite(*L))
        return false;
    }
    for (int j = 0; j <= N; ++j) {
      const int J = j * stride;
      if (q > 0 && j % 2 == 0)
        continue; // formed at the coarser rules
      integrands(std::exp(lh[J] - *L), rb, s[J], dl[J], slopes, &f[0][J], 65);
    }
    for (int i = 0; i < kV; ++i) {
      double sum = 0;
      for (int j = 0; j <= N; ++j)
        sum += kCCW[kCCFirst[q] + (j <= N / 2 ? j : N - j)] * f[i][j * stride];
      I[i] = hw * sum;
    }
    double tol[kV];
    tolerances(I, w, m.a, *L, tol);
    // A rule is accepted where d2^2/d1 (d2 == 0 included) is within tol.
    bool ok_v = q >= 2, ok_d = q >= 2;
    for (int i = 0; i < kV; ++i) {
      const double d2 = q > 0 ? std::fabs(I[i] - last[i]) : NAN;
      const bool conv = q >= 2 && (d2 == 0 || d2 * d2 <= tol[i] * d1[i]);
      if (i < 2)
        ok_v = ok_v && conv;
      else
        ok_d = ok_d && conv;
      d1[i] = d2;
      last[i] = I[i];
    }
    if (!done_v && ok_v) {
      done_v = true;
      Iv[0] = I[0];
      Iv[1] = I[1];
    }
    if (done_v && slopes && ok_d) {
      for (int i = 2; i < kV; ++i)
        Id[i] = I[i];
      *dok = true;
    }
    if (done_v && *dok)
      return true;
  }
  return done_v;
}

// A panel over [xa, xb] in u (inverse false) or in y = 1/u, its integrals
// on the scale exp(L) and their error estimates.
struct Piece {
  double xa, xb, L;
  bool inverse;
  double I[kV], E[kV];
};

// The panel's integrals, values below lneg in log g taken as bounds.
bool fit(const Model &m, double rb, bool slopes, double lneg, Piece *p) {
  const double c = 0.5 * (p->xa + p->xb), hw = 0.5 * (p->xb - p->xa);
  double lh[15], dl[15][kTimeSlopes], s[15];
  double L = -INFINITY;
  for (int j = 0; j < 15; ++j) {
    lh[j] = log_h(m, c + hw * node(j), p->inverse, lneg, &s[j],
                  slopes ? dl[j] : nullptr);
    if (std::isnan(lh[j]))
      return false;
    L = std::fmax(L, lh[j]);
  }
  p->L = L;
  for (int i = 0; i < kV; ++i)
    p->I[i] = p->E[i] = 0;
  if (!std::isfinite(L)) // g is 0 on the panel
    return L == -INFINITY;
  double f[kV][15];
  for (int j = 0; j < 15; ++j)
    integrands(std::exp(lh[j] - L), rb, s[j], dl[j], slopes, &f[0][j], 15);
  for (int i = 0; i < (slopes ? kV : 2); ++i) {
    p->I[i] = hw * gk15_rule(f[i], &p->E[i]);
    p->E[i] *= hw;
    // A value that is not finite fails the panel; a derivative's, only
    // the derivatives (an estimate no tolerance meets).
    if (!std::isfinite(p->I[i]) || !std::isfinite(p->E[i])) {
      if (i < 2)
        return false;
      p->I[i] = 0;
      p->E[i] = INFINITY;
    }
  }
  return true;
}

// The sums over the panels on the scale exp(*L) of the largest, and the
// panel whose errors take the largest share of their tolerances, for the
// values (phase 0) or the derivatives (phase 1); returns the largest
// share of its tolerance any sum's estimate takes (at most 1: accepted).
double sums(const Piece *p, int n, int phase, double w, double a, double *L,
            double *I, int *worst) {
  *L = -INFINITY;
  for (int k = 0; k < n; ++k)
    *L = std::fmax(*L, p[k].L);
  double E[kV];
  for (int i = 0; i < kV; ++i)
    I[i] = E[i] = 0;
  *worst = 0;
  if (!std::isfinite(*L))
    return 0;
  double sc[kMaxPieces];
  for (int k = 0; k < n; ++k) {
    sc[k] = std::isfinite(p[k].L) ? std::exp(p[k].L - *L) : 0;
    for (int i = 0; i < kV; ++i) {
      I[i] += sc[k] * p[k].I[i];
      E[i] += sc[k] * p[k].E[i];
    }
  }
  double tol[kV];
  tolerances(I, w, a, *L, tol);
  const int first = phase == 0 ? 0 : 2, last = phase == 0 ? 2 : kV;
  double share = 0, most = -1;
  for (int i = first; i < last; ++i)
    share = std::fmax(share, E[i] / tol[i]);
  for (int k = 0; k < n; ++k) {
    double s = 0;
    for (int i = first; i < last; ++i)
      s = std::fmax(s, sc[k] * p[k].E[i] / tol[i]);
    if (s > most) {
      most = s;
      *worst = k;
    }
  }
  return share;
}

// Bisects panel k into k and n (new).
bool split(const Model &m, double rb, bool slopes, double lneg, Piece *p,
           int k, int n) {
  const double mid = 0.5 * (p[k].xa + p[k].xb);
  p[n] = p[k];
  p[n].xa = mid;
  p[k].xb = mid;
  return fit(m, rb, slopes, lneg, &p[k]) && fit(m, rb, slopes, lneg, &p[n]);
}

// The integrals by Gauss-Kronrod panels from uon: the values into Iv, the
// derivatives' into Id; false where the values' panels do not meet their
// tolerances, *dok false where the derivatives' do not.
bool panel_sums(const Model &m, double r1, double rb, double uon,
                bool slopes, double *L, double *Iv, double *Id, bool *dok) {
  const double w = rb - r1;
  const double u1 = std::sqrt(r1), u2 = std::sqrt(rb);
  // The panels: in y from uon to zlo, in u from there on.
  Piece p[kMaxPieces];
  int n = 0;
  const double us = std::fmin(m.zlo, u2);
  if (us > uon) {
    p[n].inverse = true;
    p[n].xa = 1 / us;
    p[n++].xb = 1 / uon;
  }
  if (u2 > std::fmax(u1, us)) {
    p[n].inverse = false;
    p[n].xa = std::fmax(u1, us);
    p[n++].xb = u2;
  }
  // Both halves of each to begin with; those fitted after the first leave
  // values kNegligible below the first ones' largest as bounds.
  const int first = n;
  for (int k = 0; k < first; ++k) {
    const double mid = 0.5 * (p[k].xa + p[k].xb);
    p[n] = p[k];
    p[n++].xa = mid;
    p[k].xb = mid;
  }
  double lneg = -INFINITY;
  for (int k = 0; k < n; ++k) {
    if (!fit(m, rb, slopes, -INFINITY, &p[k]))
      return false;
    lneg = std::fmax(lneg, p[k].L - kNegligible);
  }
  double I[kV];
  int worst;
  while (sums(p, n, 0, w, m.a, L, I, &worst) > 1) {
    if (n == kMaxPieces || !split(m, rb, slopes, lneg, p, worst, n))
      return false;
    ++n;
  }
  Iv[0] = I[0];
  Iv[1] = I[1];
  double Lv = *L;
  *dok = !slopes;
  if (!slopes)
    return true;
  bool ok = true;
  for (double share; ok && (share = sums(p, n, 1, w, m.a, L, I, &worst)) > 1;) {
    ok = std::isfinite(share) && n < kMaxPieces &&
         split(m, rb, true, lneg, p, worst, n);
    ++n;
  }
  // The derivatives on the scale of the values.
  const double sc = std::isfinite(*L) ? std::exp(*L - Lv) : 0;
  for (int i = 2; i < kV; ++i)
    Id[i] = I[i] * sc;
  *L = Lv;
  *dok = ok;
  return true;
}

} // namespace

bool early_window(const Model &m, double r1, double rb, bool slopes,
                  EarlySums *E) {
  if (!(rb > r1) || !(r1 >= 0) || !(rb <= kLargeTime * m.a * m.a))
    return false;
  const double w = rb - r1;
  const double u1 = std::sqrt(r1), u2 = std::sqrt(rb);
  double uon = u1;
  if (m.zlo > 0) {
    // s_on, where zlo^2/(2 s D_s) = zlo^2/(2 rb D_rb) + kTail, D_s = 1 +
    // eta^2 s: 2 Q eta^2 s^2 + 2 Q s - zlo^2 = 0.
    const double e2 = m.eta * m.eta, z2 = m.zlo * m.zlo;
    const double Q = z2 / (2 * rb * (1 + e2 * rb)) + kTail;
    double son = e2 > 0 ? (std::sqrt(1 + 2 * e2 * z2 / Q) - 1) / (2 * e2)
                        : z2 / (2 * Q);
    // The integrand there must be below exp(-kTail + kTailSlack) of its
    // largest at a few later points: else s_on moves in.
    double Lref = -INFINITY;
    for (int k = 0; k < kProbes; ++k) {
      const double u = u2 * (kProbes - k) / kProbes;
      Lref = std::fmax(Lref, log_g(u * u, m, -INFINITY, nullptr) + std::log(u));
    }
    bool cut = false;
    for (int k = 0; k < kMoves && son > r1 && !cut; ++k) {
      cut = log_g(son, m, -INFINITY, nullptr) + 0.5 * std::log(son) <
            Lref - kTail + kTailSlack;
      if (!cut)
        son *= kMoveBy;
    }
    if (!cut && son > r1)
      return false;
    uon = std::fmax(u1, std::sqrt(son));
  }
  // The rules: in y from u_on to kYEnd zlo, in u from there on.
  double L = -INFINITY, Iv[kV] = {}, Id[kV] = {};
  bool dok = true, cc = true;
  {
    const double us = std::fmin(kYEnd * m.zlo, u2);
    double Ls[2], Ivs[2][kV], Ids[2][kV];
    bool doks[2];
    int n = 0;
    if (us > uon) {
      cc = cc_sums(m, rb, w, 1 / us, 1 / uon, true, slopes, &Ls[n], Ivs[n],
                   Ids[n], &doks[n]);
      ++n;
    }
    const double ua = std::fmax(uon, us);
    if (cc && u2 > ua) {
      cc = cc_sums(m, rb, w, ua, u2, false, slopes, &Ls[n], Ivs[n], Ids[n],
                   &doks[n]);
      ++n;
    }
    for (int k = 0; k < n && cc; ++k)
      L = std::fmax(L, Ls[k]);
    for (int k = 0; k < n && cc; ++k) {
      const double sc = std::isfinite(Ls[k]) ? std::exp(Ls[k] - L) : 0;
      for (int i = 0; i < kV; ++i) {
        Iv[i] += sc * Ivs[k][i];
        Id[i] += sc * Ids[k][i];
      }
      dok = dok && doks[k];
    }
  }
  if (!cc) {
    if (!panel_sums(m, r1, rb, uon, slopes, &L, Iv, Id, &dok))
      return false;
  } else if (!dok) {
    double Lp, Ip[kV];
    if (panel_sums(m, r1, rb, uon, slopes, &Lp, Ip, Id, &dok)) {
      // On the values' scale of the rules.
      const double sc = std::isfinite(Lp) ? std::exp(Lp - L) : 0;
      for (int i = 2; i < kV; ++i)
        Id[i] *= sc;
    }
  }
  const double eL = std::isfinite(L) ? std::exp(L) : 0;
  const double Ivv = Iv[0] * eL, Jv = Iv[1] * eL;
  if (!std::isfinite(Ivv) || !std::isfinite(Jv))
    return false;
  E->I = Ivv;
  E->J = Jv;
  if (!slopes)
    return true;
  for (int i = 0; i < kD; ++i) {
    E->dI[i] = dok ? Id[2 + i] * eL : NAN;
    E->dJ[i] = dok ? Id[2 + kD + i] * eL : NAN;
  }
  if (r1 == 0 && m.zlo == 0 && m.sz > 0) {
    // d/dz = d/dzlo + d/dzhi, d/dsz = (d/dzhi - d/dzlo)/2.
    E->dI[kDz] -= rb / m.sz;
    E->dI[kDsz] += 0.5 * rb / m.sz;
    E->dJ[kDz] -= 1 / m.sz;
    E->dJ[kDsz] += 0.5 / m.sz;
  }
  for (int i = 0; i < kD; ++i) {
    if (!std::isfinite(E->dI[i]))
      E->dI[i] = NAN;
    if (!std::isfinite(E->dJ[i]))
      E->dJ[i] = NAN;
  }
  return true;
}

} // namespace dist
} // namespace velkor
