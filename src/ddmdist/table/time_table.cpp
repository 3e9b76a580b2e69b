// build_table: the decision-time density g of one model tabulated as
// h(u) = 2 u g(u^2) over u = sqrt(r), with its integrals G (the
// decision-time distribution function) and W (the integral of G), on
// panels of Chebyshev series of degree kChebDegree.
//
// In u the density is smooth at r = 0 even when the start range reaches
// the boundary (then g ~ r^(-1/2) but h tends to sqrt(2/pi)/sz), and its
// exponential tail becomes Gaussian. Panels are bisected, left to right,
// until the two highest coefficients are below tol of the largest |h| seen
// (kDensityTol for densities, which must keep their relative accuracy far
// below the peak; kCdfTol for the distribution function and quantiles,
// which need absolute accuracy only). The table grows by doubling its end U until it covers the
// largest decision time asked for or h has fallen below kTailTol of its
// peak; beyond U, G is held at its end value. That end value must agree
// with P(boundary), computed independently, within kAgreeTol relative:
// otherwise the table is flagged as inaccurate.
//
// With slopes, the derivatives of h in a, v, z, eta and sz, 2u g(u^2) times
// those of log g, are evaluated at the same points in the same pass and
// tabulated on h's panels with their integrals (those of G); the panels
// are chosen by h alone, so that h's table is the same with or without.
// Panels that start past the decision times the table is built for (added
// by the last doubling of U) carry NaN derivatives, which are not read.

#include "ddmdist/table/table.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kTailTol = 1e-17;
constexpr double kAgreeTol = 1e-10;
constexpr int kMaxDoublings = 64;
constexpr int kMaxDepth = 60;
constexpr int kScan = 8;   // points of the first look at h
constexpr int kParts = 8;  // panels the first end U is cut into
// The first kRiseParts of them, where h rises from 0 (the start range
// lies away from the boundary, so h grows as exp(-zlo^2/(2 u^2))), are cut
// in halves at once where h at the end of the first is above kRise of the
// first look's largest: whole, they do not meet tol.
constexpr int kRiseParts = 2;
constexpr double kRise = 1e-3;
static_assert(kScan == kParts, "the first look ends the first part");
constexpr double kSqrt2OverPi = 0.7978845608028654; // sqrt(2/pi)

// h(u); values below kTailTol hmax are formed only as bounds. With dh,
// the derivatives of h in a, v, z, eta, sz (those of a bound are 0).
double h_at(const Model &m, double u, double hmax, double *dh = nullptr) {
  if (u == 0) {
    const double h0 = m.zlo == 0 && m.sz > 0 ? kSqrt2OverPi / m.sz : 0;
    if (dh)
      for (int i = 0; i < kStartSlopes; ++i)
        dh[i] = i == kDsz && h0 > 0 ? -h0 / m.sz : 0;
    return h0;
  }
  const double negligible =
      hmax > 0 ? std::log(kTailTol * 1e-3 * hmax / (2 * u)) : -INFINITY;
  double dlog[kTimeSlopes];
  const double h =
      2 * u * std::exp(start_log_density(u * u, m, negligible,
                                         dh ? dlog : nullptr));
  if (dh)
    for (int i = 0; i < kStartSlopes; ++i)
      dh[i] = h > 0 ? h * dlog[i] : 0;
  return h;
}

// The values of the kStartSlopes series at the panel's points, held in
// sp->h, replaced by their coefficients (as cheb_coefficients forms them)
// with the sums folded about the middle point: cos(k pi (n - j)/n) =
// (-1)^k cos(k pi j/n), so even k take f_j + f_(n-j), odd k f_j - f_(n-j),
// and half the products. cos(k j pi/n) is kChebCos at k j mod 2n, the
// index stepped by k, as cheb_coefficients takes it.
void slope_coefficients(SlopePanel *sp) {
  constexpr int n = kChebDegree, half = n / 2;
  static_assert(n % 2 == 0, "a middle point");
  const double *cs = kChebCos;
  for (int i = 0; i < kStartSlopes; ++i) {
    double *c = sp->h[i];
    double even[half + 1], odd[half];
    for (int j = 0; j < half; ++j) {
      even[j] = c[j] + c[n - j];
      odd[j] = c[j] - c[n - j];
    }
    even[half] = c[half];
    for (int k = 0; k <= n; ++k) {
      const double *f = k % 2 == 0 ? even : odd;
      double sum = 0.5 * f[0];
      for (int j = 1, kj = k; j < half; ++j, kj += k) {
        if (kj >= 2 * n)
          kj -= 2 * n;
        sum += f[j] * cs[kj];
      }
      if (k % 2 == 0) // cos(k pi/2) is 0 for odd k: k half mod 2n is 0 or n
        sum += even[half] * cs[k % 4 == 0 ? 0 : n];
      c[k] = 2 * sum / n * (k == 0 || k == n ? 0.5 : 1);
    }
  }
}

// h at the ends of the panels fitted last (the points a neighbour or a
// half shares), with the largest |h| it was formed under: h_at at the same
// u and hmax, with derivatives where it had them, gives the same values.
constexpr int kEnds = 4;
struct End {
  double u, hmax, h, dh[kStartSlopes];
  bool slopes;
};
struct Ends {
  int next = 0, used = 0;
  End end[kEnds];
};

// h_at at a panel's end, from ends where it was formed there alike, and
// kept there.
double end_h(const Model &m, double u, double hmax, double *dh, Ends *ends) {
  for (int k = 0; k < ends->used; ++k) {
    const End &e = ends->end[k];
    if (e.u == u && e.hmax == hmax && (e.slopes || !dh)) {
      if (dh)
        for (int i = 0; i < kStartSlopes; ++i)
          dh[i] = e.dh[i];
      return e.h;
    }
  }
  End &e = ends->end[ends->next];
  ends->next = (ends->next + 1) % kEnds;
  ends->used = ends->used < kEnds ? ends->used + 1 : kEnds;
  e.u = u;
  e.hmax = hmax;
  e.slopes = dh != nullptr;
  e.h = h_at(m, u, hmax, dh);
  if (dh)
    for (int i = 0; i < kStartSlopes; ++i)
      e.dh[i] = dh[i];
  return e.h;
}

// Evaluates h at the Chebyshev points of [ua, ub] into p->h (as
// coefficients), with slopes the derivatives' values into the panel's
// slope panel (made coefficients by cover once the panel is accepted);
// returns false when a value is not finite. The ends come through ends.
bool fit_panel(const Model &m, double ua, double ub, Panel *p, Table *tab,
               Ends *ends) {
  constexpr int n = kChebDegree;
  double f[n + 1];
  SlopePanel *sp = tab->slope ? &tab->slope[p - tab->panel] : nullptr;
  // A panel that starts past the times the table is built for (one that
  // its last doubling added) carries NaN slopes: no time asked for reads
  // them (a time at a panel's start is read from that panel).
  const bool slopes = sp && ua <= tab->slope_u;
  const double mid = 0.5 * (ua + ub), hw = 0.5 * (ub - ua);
  for (int j = 0; j <= n; ++j) {
    const double u = j == 0 ? ub : j == n ? ua : mid + hw * kChebCos[j];
    double dh[kStartSlopes];
    f[j] = j == 0 || j == n
               ? end_h(m, u, tab->hmax, slopes ? dh : nullptr, ends)
               : h_at(m, u, tab->hmax, slopes ? dh : nullptr);
    if (!std::isfinite(f[j]))
      return false;
    if (sp && !slopes)
      for (int i = 0; i < kStartSlopes; ++i)
        sp->h[i][j] = NAN;
    if (slopes)
      for (int i = 0; i < kStartSlopes; ++i) {
        if (!std::isfinite(dh[i])) {
          tab->slope_flag |= kFlagAccuracy;
          dh[i] = 0;
        }
        sp->h[i][j] = dh[i]; // values, until the panel is accepted
      }
    tab->hmax = std::fmax(tab->hmax, std::fabs(f[j]));
    if (u > 0)
      tab->gmax = std::fmax(tab->gmax, f[j] / (2 * u));
  }
  p->ua = ua;
  p->ub = ub;
  cheb_coefficients(f, n, p->h);
  return true;
}

// Adds accepted panels covering [ua, ub] after tab->n, left to right.
void cover(const Model &m, double ua, double ub, double tol, Table *tab,
           Ends *ends) {
  double stack_lo[kMaxDepth + 1], stack_hi[kMaxDepth + 1];
  int depth[kMaxDepth + 1];
  int top = 0;
  stack_lo[0] = ua;
  stack_hi[0] = ub;
  depth[0] = 0;
  while (top >= 0) {
    const double lo = stack_lo[top], hi = stack_hi[top];
    const int d = depth[top];
    --top;
    if (tab->n >= kMaxPanels) {
      tab->flag |= kFlagAccuracy;
      return;
    }
    Panel *p = &tab->panel[tab->n];
    if (!fit_panel(m, lo, hi, p, tab, ends)) {
      tab->flag |= kFlagRange;
      return;
    }
    const double tail = std::fabs(p->h[kChebDegree]) +
                        std::fabs(p->h[kChebDegree - 1]);
    if (tail <= tol * tab->hmax || d >= kMaxDepth) {
      if (d >= kMaxDepth)
        tab->flag |= kFlagAccuracy;
      if (tab->slope) // the slopes' series of accepted panels alone
        slope_coefficients(&tab->slope[tab->n]);
      ++tab->n;
      continue;
    }
    const double mid = 0.5 * (lo + hi);
    // Right half below, left half on top: panels come out in order.
    stack_lo[++top] = mid;
    stack_hi[top] = hi;
    depth[top] = d + 1;
    stack_lo[++top] = lo;
    stack_hi[top] = mid;
    depth[top] = d + 1;
  }
}

// Integrals G and W of the panels from index first on, continuing from
// the end values of the panel before.
void integrate_panels(Table *tab, int first) {
  constexpr int n = kChebDegree;
  for (int i = first; i < tab->n; ++i) {
    Panel *p = &tab->panel[i];
    const double G0 = i == 0 ? 0 : tab->Gend, W0 = i == 0 ? 0 : tab->Wend;
    const double mid = 0.5 * (p->ua + p->ub), hw = 0.5 * (p->ub - p->ua);
    cheb_integral(p->h, n, hw, p->G);
    p->G[0] += G0;
    double Gu[n + 3];
    cheb_times_linear(p->G, n + 1, 2 * mid, 2 * hw, Gu);
    cheb_integral(Gu, n + 2, hw, p->W);
    p->W[0] += W0;
    tab->Gend = cheb_value(p->G, n + 1, 1);
    p->Gb = tab->Gend;
    tab->Wend = cheb_value(p->W, n + 3, 1);
    if (tab->slope) {
      SlopePanel *sp = &tab->slope[i];
      for (int k = 0; k < kStartSlopes; ++k) {
        const double S0 = i == 0 ? 0 : tab->slope_Gend[k];
        cheb_integral(sp->h[k], n, hw, sp->G[k]);
        sp->G[k][0] += S0;
        tab->slope_Gend[k] = cheb_value(sp->G[k], n + 1, 1);
      }
    }
  }
}

} // namespace

namespace {

// P(boundary) of a table's model, formed once: at the start where the
// table is asked for it, else where an end at the tail is checked against
// it (its flags then join those of the table so checked).
struct BoundaryP {
  bool formed;
  double P;
  int flag;
};

// The end U of a table built for decision times up to rcover, and the
// flags of its end: an end at the tail whose G does not reach P(boundary),
// or one short of rcover before the tail.
void close_table(const Model &m, Table *tab, double U, double rcover,
                 BoundaryP *bp) {
  tab->U = U;
  const Panel &last = tab->panel[tab->n > 0 ? tab->n - 1 : 0];
  const double hend = tab->n > 0 ? std::fabs(cheb_value(last.h, kChebDegree, 1)) : 0;
  const bool tail = hend <= kTailTol * tab->hmax;
  if (tail) {
    if (!bp->formed) {
      bp->P = prob_lower(m, &bp->flag);
      bp->formed = true;
    }
    tab->P = bp->P;
    tab->flag |= bp->flag;
    if (!(std::fabs(tab->Gend - tab->P) <= kAgreeTol * tab->P))
      tab->flag |= kFlagAccuracy;
  }
  if (!tail && U * U < rcover)
    tab->flag |= kFlagTail;
}

// The table of build_table whose first end is chosen for decision times up
// to rfirst and which grows until it covers rcover >= rfirst (or the tail).
// Panels are only appended, so that the table for rfirst alone is a
// prefix of it: where alone is not null, that table is set there too, on
// the same panels.
void build(const Model &m, double rfirst, double rcover, double tol,
           Table *tab, SlopePanel *slope, Table *alone, bool need_P) {
  tab->n = 0;
  tab->flag = 0;
  tab->tol = tol;
  tab->slope = slope;
  tab->slope_flag = 0;
  tab->slope_u = std::sqrt(rcover);
  for (int i = 0; i < kStartSlopes; ++i)
    tab->slope_Gend[i] = 0;
  tab->hmax = 0;
  tab->gmax = 0;
  tab->Gend = tab->Wend = 0;
  BoundaryP bp = {false, NAN, 0};
  if (need_P) {
    bp.P = prob_lower(m, &tab->flag);
    bp.formed = true;
  }
  tab->P = bp.P;
  // A first end: a few times the decision time of a zero drift from the
  // centre of the range, z (a - z).
  double U = std::sqrt(4 * std::fmax(m.z * (m.a - m.z), m.a * m.a * 1e-4));
  if (rfirst > 0 && std::sqrt(rfirst) < U)
    U = std::sqrt(rfirst);
  if (!std::isfinite(U) || !(U > 0)) {
    tab->flag |= kFlagRange;
    tab->U = 0;
    if (alone)
      *alone = *tab;
    return;
  }
  // Scale of h before the panels are judged against it.
  double h1 = 0; // h at the end of the first part
  for (int j = 1; j <= kScan; ++j) {
    const double h = h_at(m, U * j / kScan, 0);
    tab->hmax = std::fmax(tab->hmax, h);
    if (j == 1)
      h1 = h;
  }
  if (!std::isfinite(tab->hmax)) {
    tab->flag |= kFlagRange;
    tab->U = 0;
    if (alone)
      *alone = *tab;
    return;
  }
  // Starting from kParts panels (the first kRiseParts in halves) wastes
  // fewer evaluations on panels that are split at once.
  Ends ends;
  const int halved = h1 > kRise * tab->hmax ? kRiseParts : 0;
  for (int i = 0; i < 2 * halved; ++i)
    cover(m, U * i / (2 * kParts), U * (i + 1) / (2 * kParts), tol, tab,
          &ends);
  for (int i = halved; i < kParts; ++i)
    cover(m, U * i / kParts, U * (i + 1) / kParts, tol, tab, &ends);
  integrate_panels(tab, 0);
  bool taken = false; // alone set
  for (int k = 0; k < kMaxDoublings && !tab->flag; ++k) {
    const Panel &last = tab->panel[tab->n - 1];
    const double hend = std::fabs(cheb_value(last.h, kChebDegree, 1));
    if (alone && !taken && (U * U >= rfirst || hend <= kTailTol * tab->hmax)) {
      *alone = *tab;
      close_table(m, alone, U, rfirst, &bp);
      taken = true;
    }
    if (U * U >= rcover || hend <= kTailTol * tab->hmax)
      break;
    const int first = tab->n;
    for (int i = 0; i < kParts / 2; ++i)
      cover(m, U * (1 + 2.0 * i / kParts), U * (1 + 2.0 * (i + 1) / kParts),
            tol, tab, &ends);
    integrate_panels(tab, first);
    U = 2 * U;
  }
  if (alone && !taken) {
    *alone = *tab;
    close_table(m, alone, U, rfirst, &bp);
  }
  close_table(m, tab, U, rcover, &bp);
}

} // namespace

void build_table(const Model &m, double rmax, double tol, Table *tab,
                 SlopePanel *slope, bool need_P) {
  build(m, rmax, rmax, tol, tab, slope, nullptr, need_P);
}

void build_table_beyond(const Model &m, double rmax, double rcover,
                        double tol, Table *tab, SlopePanel *slope,
                        Table *alone, bool need_P) {
  build(m, rmax, std::fmax(rmax, rcover), tol, tab, slope, alone, need_P);
}

const Panel &find_panel(const Table &tab, double u, double *x) {
  int lo = 0, hi = tab.n - 1;
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    if (tab.panel[mid].ua <= u)
      lo = mid;
    else
      hi = mid - 1;
  }
  const Panel &p = tab.panel[lo];
  const double hw = 0.5 * (p.ub - p.ua);
  *x = std::fmin(1.0, std::fmax(-1.0, (u - 0.5 * (p.ua + p.ub)) / hw));
  return p;
}

double table_G(const Table &tab, double r) {
  if (!(r > 0) || tab.n == 0)
    return 0;
  const double u = std::sqrt(r);
  if (u >= tab.U)
    return tab.Gend;
  double x;
  const Panel &p = find_panel(tab, u, &x);
  return cheb_value(p.G, kChebDegree + 1, x);
}

namespace {

// One series' state in Clenshaw's recurrence, b_k = 2x b_(k+1) - b_(k+2) +
// c_k, started at the highest coefficient (as cheb_value would after its
// first step). Two steps at a time, the newer value written over the
// older, so that no value is moved between them.
struct Clenshaw {
  double b1, b2; // b_(k+1), b_(k+2)
  explicit Clenshaw(double top) : b1(top), b2(0) {}
  void step(double x2, double ck) {
    const double b0 = x2 * b1 - b2 + ck;
    b2 = b1;
    b1 = b0;
  }
  void step2(double x2, double ck, double ck1) {
    b2 = x2 * b1 - b2 + ck;  // b_k
    b1 = x2 * b2 - b1 + ck1; // b_(k-1)
  }
  double end(double x, double c) const { return x * b1 - b2 + c; }
};

// The five derivatives of G and h at x of panel p (slopes sp) by
// Clenshaw's recurrence, the series side by side, each in its own pair of
// registers (h has one coefficient fewer than the integrals); with_G, G
// too, by cheb_value's steps from its first on the zero state, so that it
// is table_G's value.
template <bool with_G>
void read_panel(const Panel &p, const SlopePanel &sp, double x, double *G,
                double *dG, double *h) {
  constexpr int n = kChebDegree;
  const double x2 = 2 * x;
  Clenshaw sg(0), sa(sp.G[kDa][n + 1]), sv(sp.G[kDv][n + 1]),
      sz(sp.G[kDz][n + 1]), se(sp.G[kDeta][n + 1]), ss(sp.G[kDsz][n + 1]),
      sh(0);
  if constexpr (with_G)
    sg.step(x2, p.G[n + 1]);
  static_assert(n % 2 == 0, "steps k = n..1 in pairs");
  for (int k = n; k >= 2; k -= 2) {
    if constexpr (with_G)
      sg.step2(x2, p.G[k], p.G[k - 1]);
    sa.step2(x2, sp.G[kDa][k], sp.G[kDa][k - 1]);
    sv.step2(x2, sp.G[kDv][k], sp.G[kDv][k - 1]);
    sz.step2(x2, sp.G[kDz][k], sp.G[kDz][k - 1]);
    se.step2(x2, sp.G[kDeta][k], sp.G[kDeta][k - 1]);
    ss.step2(x2, sp.G[kDsz][k], sp.G[kDsz][k - 1]);
    sh.step2(x2, p.h[k], p.h[k - 1]);
  }
  if constexpr (with_G)
    *G = sg.end(x, p.G[0]);
  dG[kDa] = sa.end(x, sp.G[kDa][0]);
  dG[kDv] = sv.end(x, sp.G[kDv][0]);
  dG[kDz] = sz.end(x, sp.G[kDz][0]);
  dG[kDeta] = se.end(x, sp.G[kDeta][0]);
  dG[kDsz] = ss.end(x, sp.G[kDsz][0]);
  *h = sh.end(x, p.h[0]);
}

} // namespace

void table_slopes(const Table &tab, double r, double *dG, double *h) {
  const double u = std::sqrt(r);
  if (!(r > 0) || tab.n == 0 || u >= tab.U) {
    const bool past = r > 0 && tab.n > 0;
    for (int i = 0; i < kStartSlopes; ++i)
      dG[i] = past ? tab.slope_Gend[i] : 0;
    *h = NAN;
    return;
  }
  double x;
  const Panel &p = find_panel(tab, u, &x);
  read_panel<false>(p, tab.slope[&p - tab.panel], x, nullptr, dG, h);
}

void table_read(const Table &tab, double r, TableRead *out) {
  const double u = std::sqrt(r);
  if (!(r > 0) || tab.n == 0 || u >= tab.U) {
    out->G = table_G(tab, r);
    table_slopes(tab, r, out->dG, &out->h);
    return;
  }
  double x;
  const Panel &p = find_panel(tab, u, &x);
  read_panel<true>(p, tab.slope[&p - tab.panel], x, &out->G, out->dG,
                   &out->h);
}

void table_G_h(const Table &tab, double u, double *G, double *h) {
  double x;
  const Panel &p = find_panel(tab, u, &x);
  // Both recurrences of Clenshaw's method in one loop: they are
  // independent, so they run side by side.
  constexpr int n = kChebDegree;
  double g1 = 0, g2 = 0, h1 = 0, h2 = 0;
  const double x2 = 2 * x;
  double g0 = x2 * g1 - g2 + p.G[n + 1];
  g2 = g1;
  g1 = g0;
  for (int k = n; k >= 1; --k) {
    g0 = x2 * g1 - g2 + p.G[k];
    const double h0 = x2 * h1 - h2 + p.h[k];
    g2 = g1;
    g1 = g0;
    h2 = h1;
    h1 = h0;
  }
  *G = x * g1 - g2 + p.G[0];
  *h = x * h1 - h2 + p.h[0];
}

double table_W(const Table &tab, double r) {
  if (!(r > 0) || tab.n == 0)
    return 0;
  const double u = std::sqrt(r);
  if (u >= tab.U)
    return tab.Wend + tab.Gend * (r - tab.U * tab.U);
  double x;
  const Panel &p = find_panel(tab, u, &x);
  return cheb_value(p.W, kChebDegree + 3, x);
}

} // namespace dist
} // namespace velkor
