// window_fast: log of the response-time density of one boundary with
// st > 0 at one time t, [G(r2) - G(r1)]/w as model_log_density forms it
// (r2 = t - lo, r1 = max(0, t - hi), w the window's width), by fixed rules
// and without the model's start rule; with its partial derivatives from
// the same points. For densities of a parameter set asked at a few times,
// where neither a table nor the adaptive integrals pay for themselves.
//
// The window: the 15-point Kronrod rule in u = sqrt(r) over
// [sqrt(r1), sqrt(r2)], integrand 2u g(u^2), smooth in u even where the
// start range reaches the boundary. Its estimate (gk15_rule) must be below
// kTimeTol of the integral, and that of each derivative's integral below
// kSlopeTol of the larger of it and the integral.
//
// The decision-time density g at each point: for r/a^2 >= kLargeTime, the
// large-time series (kStartTerms terms at most, fewer once k^2 times the
// k-th decay is below kTermTol) averaged over the start range by the
// 7-point Gauss rule; the sines of its points come from sin and cos of the
// range's centre and of the points' offsets by the angle-addition formulas
// and Reinsch's recurrence, taken from the nearer boundary. The integrand
// in z is smoothest at the longest times (the decays of the higher terms
// and the curvature of the drift factor, eta^2/(1 + eta^2 r), both fall
// with r), so the Gauss rule is checked once, against the 15-point Kronrod
// rule at the shortest such time in the window: their difference must be
// below kStartTol of the average (of the larger of a derivative's average
// and the average). Without a range (sz = 0) the rule is its centre alone,
// exact. Shorter times take the closed form of start_small_time (sz > 0)
// or fpt_log_density (sz = 0).
//
// Returns false, leaving *ld unset, where an estimate is not small enough,
// where the closed form would cancel (ranges narrower than kNarrow of the
// width of its terms), or where a value is not finite; the caller then
// takes model_log_density. The derivatives as window_slopes forms them:
// Ter and st from g at the window's ends, d log p/dTer = (g1 - g2)/(w p),
// d log p/dst = (g2 + g1)/(2 w p) - 1/w, g1 = g(r1) where t > hi, else 0.

#include "ddmdist/ddmdist.h"

#include <cmath>

#ifdef WF_STATS
int wf_stats[32];
#endif
namespace velkor {
namespace dist {
namespace {

constexpr double kTimeTol = 1e-10;
constexpr double kSlopeTol = 1e-9;
constexpr double kStartTol = 1e-11;
constexpr double kTermTol = 1e-17;
constexpr double kNarrow = 0.01; // as start_log_density
constexpr double kPi2 = 9.869604401089358; // pi^2
constexpr int kK = kStartTerms;
constexpr int kD = kStartSlopes; // derivatives a, v, z, eta, sz
constexpr int kMaxPanelsFast = 6;

// sin(k theta) and cos(k theta), k = 1..kK, 0 <= theta <= pi/2, by
// Reinsch's form of the recurrence (differences s_k - s_(k-1) carried with
// lambda = -4 sin^2(theta/2)), which keeps its digits at small theta.
void multiples(double theta, double *s, double *c) {
  const double sh = std::sin(0.5 * theta);
  const double lam = -4 * sh * sh;
  double sk = 2 * sh * std::sqrt(1 - sh * sh), ck = 1 + 0.5 * lam;
  double ds = sk, dc = 0.5 * lam;
  s[0] = sk;
  c[0] = ck;
  for (int k = 1; k < kK; ++k) {
    ds += lam * sk;
    dc += lam * ck;
    sk += ds;
    ck += dc;
    s[k] = sk;
    c[k] = ck;
  }
}

double node(int j) { return j < 7 ? -kXgk[j] : j > 7 ? kXgk[14 - j] : 0; }

// Gauss-Legendre rules of 3 and 5 points on [-1, 1] (positive half, the
// last 0), beside the 7-point rule embedded in the Kronrod rule.
inline constexpr double kX3[2] = {0.774596669241483377035853079956480, 0.0};
inline constexpr double kW3[2] = {0.555555555555555555555555555555556,
                                  0.888888888888888888888888888888889};
inline constexpr double kX5[3] = {0.906179845938663992797626878299393,
                                  0.538469310105683091036314420700208, 0.0};
inline constexpr double kW5[3] = {0.236926885056189087514264040719917,
                                  0.478628670499366468041291514835638,
                                  0.568888888888888888888888888888889};
constexpr int kMaxPoints = 15 + 3 + 5 + 7; // Kronrod and Gauss 3, 5, 7

// A rule for the mean over the start range: points z_j = c + h x_j, their
// weights (the mean: half the rule on [-1, 1]), sin(k pi z_j/a) and
// cos(k pi z_j/a).
struct Points {
  int n;
  double z[kMaxPoints], x[kMaxPoints], wt[kMaxPoints];
  double sn[kMaxPoints][kK], cs[kMaxPoints][kK];
};

// The range's centre, its half-width and the sines of its centre, taken
// from the nearer boundary (mirror: w -> 1 - w).
struct Range {
  double c, h;
  bool mirror;
  double sphi[kK], cphi[kK];
};

Range make_range(const Model &m) {
  Range g;
  g.c = 0.5 * (m.zlo + m.zhi);
  g.h = 0.5 * (m.zhi - m.zlo);
  g.mirror = 2 * g.c > m.a;
  multiples(kPi * (g.mirror ? m.a - g.c : g.c) / m.a, g.sphi, g.cphi);
  return g;
}

// Adds the points c -+ h x (x >= 0; one point at x = 0) with weight wt
// each: the angles k (phi +- psi), psi = pi h x/a, by angle addition.
void add_points(const Model &m, const Range &g, double x, double wt,
                Points *P) {
  double sp[kK], cp[kK];
  if (x == 0)
    for (int k = 0; k < kK; ++k) {
      sp[k] = 0;
      cp[k] = 1;
    }
  else
    multiples(kPi * g.h * x / m.a, sp, cp);
  for (int side = 0; side < (x == 0 ? 1 : 2); ++side) {
    const int i = P->n++;
    const double xs = side ? x : -x;
    P->x[i] = xs;
    P->z[i] = g.c + g.h * xs;
    P->wt[i] = 0.5 * wt;
    const double sg = (xs < 0) != g.mirror ? -1 : 1;
    for (int k = 0; k < kK; ++k) {
      const double sn = g.sphi[k] * cp[k] + sg * g.cphi[k] * sp[k];
      const double cs = g.cphi[k] * cp[k] - sg * g.sphi[k] * sp[k];
      // sin(k pi w) = (-1)^(k+1) sin(k pi (1 - w)),
      // cos(k pi w) = (-1)^k cos(k pi (1 - w)); k here is k - 1.
      const bool odd = k % 2 == 1;
      P->sn[i][k] = g.mirror && odd ? -sn : sn;
      P->cs[i][k] = g.mirror && !odd ? -cs : cs;
    }
  }
}

// The Gauss rule of n = 1 (the centre), 3, 5 or 7 points.
void gauss_points(const Model &m, const Range &g, int n, Points *P) {
  P->n = 0;
  const double *x = n == 3 ? kX3 : n == 5 ? kX5 : nullptr;
  const double *w = n == 3 ? kW3 : n == 5 ? kW5 : nullptr;
  if (n == 1)
    add_points(m, g, 0, 2, P);
  else if (n == 7)
    for (int j = 1; j <= 7; j += 2)
      add_points(m, g, kXgk[j], kWg[j / 2], P);
  else
    for (int j = 0; j <= n / 2; ++j)
      add_points(m, g, x[j], w[j], P);
}

// At decision time r (r/a^2 >= kLargeTime), for each of the rules of P
// (points first[q] to first[q + 1] - 1, q < rules): g(r) = exp(*e) out[q]
// and, with d, the means of g times the derivatives of log g in a, v, z,
// eta, sz on the same scale, d[q][i].
void large_time(const Model &m, const Points &P, const int *first,
                int rules, double r, double *e, double *out,
                double (*d)[kD]) {
  const double a = m.a, v = m.v, eta2 = m.eta * m.eta;
  const double u = r / (a * a), D = 1 + eta2 * r;
  // Decays relative to the first, k exp(-(k^2 - 1) pi^2 u/2), while k^2
  // times them is above kTermTol.
  double E[kK];
  const double q = std::exp(-kPi2 * u / 2), q2 = q * q;
  double Pk = 1, R3 = q * q2;
  int K = 1;
  E[0] = 1;
  for (int k = 2; k <= kK; ++k) {
    Pk *= R3; // q^(k^2 - 1)
    R3 *= q2;
    if (double(k) * k * Pk <= kTermTol)
      break;
    E[k - 1] = k * Pk;
    K = k;
  }
  const double c = 0.5 * (m.zlo + m.zhi);
  const double qc = (eta2 * c * c - 2 * v * c) / (2 * D);
  *e = qc - v * v * r / (2 * D) - kPi2 * u / 2 + kLnPi - 2 * std::log(a);
  const double sD = 1 / std::sqrt(D);
  for (int p = 0; p < rules; ++p) {
    double acc = 0, ad[kD] = {0, 0, 0, 0, 0};
    for (int j = first[p]; j < first[p + 1]; ++j) {
      const double z = P.z[j];
      double S = 0, Sw = 0, Su = 0;
      for (int k = 0; k < K; ++k)
        S += E[k] * P.sn[j][k];
      if (d)
        for (int k = 0; k < K; ++k) {
          Sw += E[k] * (k + 1) * kPi * P.cs[j][k];
          Su -= E[k] * (double(k + 1) * (k + 1) - 1) * (kPi2 / 2) * P.sn[j][k];
        }
      const double ef =
          P.wt[j] * sD * std::exp((eta2 * z * z - 2 * v * z) / (2 * D) - qc);
      const double f = ef * S;
      acc += f;
      if (d) {
        const double N = eta2 * z * z - 2 * v * z - v * v * r;
        const double fz = ef * (S * (eta2 * z - v) / D + Sw / a);
        ad[kDa] += ef * (-2 / a * S - 2 * u / a * (-kPi2 / 2 * S + Su) -
                         z / (a * a) * Sw);
        ad[kDv] += f * -(z + v * r) / D;
        ad[kDz] += fz;
        ad[kDeta] += f * (m.eta * (z * z - r) / D - m.eta * r * N / (D * D));
        ad[kDsz] += fz * 0.5 * P.x[j];
      }
    }
    out[p] = acc;
    if (d)
      for (int i = 0; i < kD; ++i)
        d[p][i] = ad[i];
  }
}

// g(r) = exp(*e) *val (any r > 0) and, with d, g times the derivatives of
// log g on the same scale; false where the closed form would cancel or a
// value is not finite.
bool node_g(const Model &m, const Points &P, double r, double *e,
            double *val, double *d) {
  if (r >= kLargeTime * m.a * m.a) {
    const int first[2] = {0, P.n};
    double dd[1][kD];
    large_time(m, P, first, 1, r, e, val, d ? dd : nullptr);
    if (d)
      for (int i = 0; i < kD; ++i)
        d[i] = dd[0][i];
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

// The start rule for the window's times from rl on: the fewest Gauss
// points (3, 5, 7) whose mean at rl, and with slopes whose means of the
// derivatives' integrands, agree within kStartTol with those of the next
// rule (Gauss 5, Gauss 7, then the 15-point Kronrod rule), the next being
// the more accurate by far; 0 where none does.
int choose_points(const Model &m, const Range &g, double rl, bool slopes) {
  // Gauss 3, 5, 7 and Kronrod 15 as runs first[q] .. first[q + 1] - 1.
  Points Q;
  Q.n = 0;
  int first[5];
  first[0] = 0;
  for (int j = 0; j < 2; ++j)
    add_points(m, g, kX3[j], kW3[j], &Q);
  first[1] = Q.n;
  for (int j = 0; j < 3; ++j)
    add_points(m, g, kX5[j], kW5[j], &Q);
  first[2] = Q.n;
  for (int j = 1; j <= 7; j += 2)
    add_points(m, g, kXgk[j], kWg[j / 2], &Q);
  first[3] = Q.n;
  double e, out[4], d[4][kD];
  large_time(m, Q, first, 3, rl, &e, out, slopes ? d : nullptr);
  for (int q = 0; q < 3; ++q) {
    if (q == 2) { // Kronrod only where Gauss 5 is not enough
      for (int j = 0; j <= 7; ++j)
        add_points(m, g, kXgk[j], kWgk[j], &Q);
      first[4] = Q.n;
      large_time(m, Q, first + 3, 1, rl, &e, out + 3,
                 slopes ? d + 3 : nullptr);
    }
    const double ref = out[q + 1];
    if (!(ref > 0) || !std::isfinite(ref))
      return 0;
    bool ok = std::fabs(out[q] - ref) <= kStartTol * ref;
    for (int i = 0; i < kD && ok && slopes; ++i)
      ok = std::fabs(d[q][i] - d[q + 1][i]) <=
           kStartTol * std::fmax(std::fabs(d[q + 1][i]), ref);
    if (ok)
      return 2 * q + 3;
  }
  return 0;
}

// The integrals over [ua, ub] of h(u) = 2u g(u^2) and, with slopes, of h
// times the derivatives of log g, by the 15-point Kronrod rule, scaled
// by exp(-L) (L the largest exponent at its points), with their error
// estimates.
struct Piece {
  double ua, ub, L, I, err;
  double Id[kD], errd[kD];
};

bool panel_rule(const Model &m, const Points &P, bool slopes, Piece *p) {
  const double cu = 0.5 * (p->ua + p->ub), hu = 0.5 * (p->ub - p->ua);
  double e[15], val[15], dl[15][kD];
  double L = -INFINITY;
  for (int j = 0; j < 15; ++j) {
    const double uj = cu + hu * node(j);
    if (!node_g(m, P, uj * uj, &e[j], &val[j], slopes ? dl[j] : nullptr))
      return false;
    val[j] *= 2 * uj;
    if (slopes)
      for (int i = 0; i < kD; ++i)
        dl[j][i] *= 2 * uj;
    L = std::fmax(L, e[j]);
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
#ifdef WF_STATS
  {
    double rg = kWg[3] * H[7];
    for (int j = 1; j < 7; j += 2) rg += kWg[j / 2] * (H[j] + H[14 - j]);
    const double rel = std::fabs(rg * hu - p->I) / p->I;
    int b = rel == 0 ? 0 : (int)std::fmin(15, std::fmax(0, -std::log10(rel)));
    ++wf_stats[16 + b];
  }
#endif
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
  double sc[kMaxPanelsFast];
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

} // namespace

#ifdef WF_STATS
double wf_bench_node(const Model &m, int n, double r, bool slopes, int reps) {
  const Range g = make_range(m);
  Points P;
  gauss_points(m, g, n, &P);
  double acc = 0, e, val, d[kD];
  for (int i = 0; i < reps; ++i) {
    node_g(m, P, r * (1 + 1e-9 * i), &e, &val, slopes ? d : nullptr);
    acc += val + e;
  }
  return acc;
}
double wf_bench_choose(const Model &m, double r, bool slopes, int reps) {
  const Range g = make_range(m);
  double acc = 0;
  for (int i = 0; i < reps; ++i)
    acc += choose_points(m, g, r * (1 + 1e-9 * i), slopes);
  return acc;
}
#endif

bool window_fast(const Model &m, double t, double *ld, double *grad,
                 int *gflag) {
  const double r2 = t - m.lo;
  if (!(r2 > 0) || !std::isfinite(t) || !(m.st > 0))
    return false;
  const double r1 = std::fmax(0.0, t - m.hi);
  const double w = r2 - (t - m.hi);
  const Range g = make_range(m);
  // The start rule, checked at the shortest of its times in the window.
  Points P;
  int n = 1;
  const double rl = std::fmax(r1, kLargeTime * m.a * m.a);
  if (m.sz > 0 && rl <= r2) {
    n = choose_points(m, g, rl, grad);
#ifdef WF_STATS
    ++wf_stats[n];
#endif
    if (!n)
      return false;
  }
  gauss_points(m, g, n, &P);
  // The window rule in u, its worst panel bisected until the estimates
  // are small enough.
  Piece pan[kMaxPanelsFast];
  pan[0].ua = std::sqrt(r1);
  pan[0].ub = std::sqrt(r2);
  if (!panel_rule(m, P, grad, &pan[0]))
    return false;
  int np = 1;
  double L, I, Id[kD];
  int worst;
  while (panel_sums(pan, np, grad, &L, &I, Id, &worst) > 1) {
    if (np == kMaxPanelsFast)
      return false;
    Piece &p = pan[worst], &q = pan[np++];
    const double mid = 0.5 * (p.ua + p.ub);
    q.ua = mid;
    q.ub = p.ub;
    p.ub = mid;
    if (!panel_rule(m, P, grad, &p) || !panel_rule(m, P, grad, &q))
      return false;
  }
#ifdef WF_STATS
  ++wf_stats[8 + np];
#endif
  const double lwp = L + std::log(I);
  *ld = lwp - std::log(w);
  if (!grad)
    return std::isfinite(*ld);
  for (int i = 0; i < kD; ++i)
    grad[i] = Id[i] / I;
  // g at the window's ends over w p.
  double e2, v2, g1 = 0;
  if (!node_g(m, P, r2, &e2, &v2, nullptr))
    return false;
  if (t > m.hi) {
    double e1, v1;
    if (!node_g(m, P, r1, &e1, &v1, nullptr))
      return false;
    g1 = v1 * std::exp(e1 - lwp);
  }
  const double g2 = v2 * std::exp(e2 - lwp);
  grad[kDTer] = g1 - g2;
  grad[kDst] = 0.5 * (g2 + g1) - 1 / w;
  for (int i = 0; i < kModelSlopes; ++i)
    if (!std::isfinite(grad[i])) {
      *gflag |= kFlagAccuracy;
      grad[i] = NAN;
    }
  return std::isfinite(*ld);
}

} // namespace dist
} // namespace velkor
