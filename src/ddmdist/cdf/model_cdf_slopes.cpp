// model_cdf_slopes: the partial derivatives of P(T <= t, boundary) of one
// model in a, v, z, eta, sz (the model's own, s = 1), Ter and st, from a
// table with slopes and the derivatives of W on its panels (SlopeW).
//
// st = 0: P = G(r), r = t - Ter, so dP/dtheta = dG/dtheta(r) and
// dP/dTer = -g(r); dP/dst is the one-sided 0 (P is even in st about 0 to
// second order). st > 0: P = [W(r2) - W(r1)]/w, r2 = t - lo,
// r1 = max(0, t - hi), w the window's width, so that
//   dP/dtheta = [dW/dtheta(r2) - dW/dtheta(r1)]/w,
//   dP/dTer   = [G(r1) - G(r2)]/w,
//   dP/dst    = [G(r2) + G(r1)]/(2w) - P/w,
// with the same cases as model_cdf: past the table G is constant (its
// derivatives those at the end, W's linear), and a window far shorter than
// the decision time takes the midpoint rule (dP/dst then about st g'/12,
// taken as 0).
//
// At t = Inf they are those of G's end (the callers take those of
// P(boundary) from prob_lower_slopes instead, without the table's tail).
//
// A start range that reaches this boundary (zlo = 0): the starts at it
// pass at decision time 0, a mass 1/sz of the range that its lower end
// moves. dG/dzlo = [G - F(zlo)]/sz with F(0) = 1 at every r > 0, whereas
// the table's integral of dh/dzlo over r > 0 gives G/sz: dG/dzlo gains
// -1/sz at every r > 0, and so dW/dzlo gains -r/sz; with zlo = z - sz/2,
// dz takes -1/sz and dsz +1/(2 sz) of those.

#include "ddmdist/cdf/cdf.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kShortWindow = 1e-6; // as model_cdf

// The derivatives of W at r in a, v, z, eta, sz (0 at r <= 0).
void slope_W_at(const Table &tab, const SlopeW &sw, double r, double *dW) {
  if (!(r > 0) || tab.n == 0) {
    for (int k = 0; k < kStartSlopes; ++k)
      dW[k] = 0;
    return;
  }
  const double u = std::sqrt(r);
  if (u >= tab.U) {
    const double past = r - tab.U * tab.U;
    for (int k = 0; k < kStartSlopes; ++k)
      dW[k] = sw.Wend[k] + tab.slope_Gend[k] * past;
    return;
  }
  double x;
  const Panel &p = find_panel(tab, u, &x);
  const SlopeWPanel &w = sw.panel[&p - tab.panel];
  for (int k = 0; k < kStartSlopes; ++k)
    dW[k] = cheb_value(w.W[k], kChebDegree + 3, x);
}

// The derivatives of G at r (0 at r <= 0) and g(r): 0 at r <= 0 and past
// the table, from the last panel's end at its end (the largest time asked,
// for a table built up to it).
void slope_G_at(const Table &tab, double r, double *dG, double *g) {
  double h;
  table_slopes(tab, r, dG, &h);
  const double u = std::sqrt(r);
  if (u == tab.U && tab.n > 0)
    h = cheb_value(tab.panel[tab.n - 1].h, kChebDegree, 1);
  *g = std::isfinite(h) ? h / (2 * u) : 0;
}

} // namespace

void model_cdf_slopes(const Model &m, const Table &tab, const SlopeW &sw,
                      double t, double *grad, int *gflag) {
  for (int i = 0; i < kModelSlopes; ++i)
    grad[i] = 0;
  if (std::isnan(t) || tab.slope_flag) {
    for (int i = 0; i < kModelSlopes; ++i)
      grad[i] = NAN;
    if (!std::isnan(t))
      *gflag |= tab.slope_flag;
    return;
  }
  if (!(t > m.lo))
    return; // P is 0 about t
  // The share of the range that passes at decision time 0, per unit of
  // decision time past 0 (below); 0 unless the range reaches the boundary.
  const double mass = m.zlo == 0 && m.sz > 0 ? 1 / m.sz : 0;
  const double R = tab.U * tab.U;
  double share = 1; // of the mass counted: (r2 - r1)/w for a window
  if (std::isinf(t)) {
    for (int i = 0; i < kStartSlopes; ++i)
      grad[i] = tab.slope_Gend[i];
  } else if (!(m.st > 0)) {
    double g;
    slope_G_at(tab, t - m.Ter, grad, &g);
    grad[kDTer] = -g;
  } else {
    const double r2 = t - m.lo;
    const double r1 = std::fmax(0.0, t - m.hi);
    const double w = r2 - (t - m.hi);
    if (r1 >= R) {
      for (int i = 0; i < kStartSlopes; ++i)
        grad[i] = tab.slope_Gend[i];
    } else if (r2 <= R && m.st < kShortWindow * r2) {
      double g;
      slope_G_at(tab, 0.5 * (r1 + r2), grad, &g);
      grad[kDTer] = -g;
    } else {
      double dW2[kStartSlopes], dW1[kStartSlopes];
      slope_W_at(tab, sw, r2, dW2);
      slope_W_at(tab, sw, r1, dW1);
      for (int i = 0; i < kStartSlopes; ++i)
        grad[i] = (dW2[i] - dW1[i]) / w;
      const double G2 = table_G(tab, r2), G1 = table_G(tab, r1);
      const double P = (table_W(tab, r2) - table_W(tab, r1)) / w;
      grad[kDTer] = (G1 - G2) / w;
      grad[kDst] = 0.5 * (G2 + G1) / w - P / w;
      share = (r2 - r1) / w;
    }
  }
  grad[kDz] -= mass * share;
  grad[kDsz] += 0.5 * mass * share;
  for (int i = 0; i < kModelSlopes; ++i)
    if (!std::isfinite(grad[i])) {
      *gflag |= kFlagAccuracy;
      grad[i] = NAN;
    }
}

} // namespace dist
} // namespace velkor
