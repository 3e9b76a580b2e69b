// window_slopes: the partial derivatives of the log density p(t) of a
// model with st > 0, p = [G(r2) - G(r1)]/w, r2 = t - lo, r1 = max(0, t - hi)
// (G the decision-time distribution function, w the window's width).
//
// The window's ends move with Ter and st: with g the decision-time density
// and g1 = g(r1) where t > hi (0 otherwise, as G(0) does not move),
//   d log p/dTer = (g1 - g(r2))/(w p),
//   d log p/dst  = (g(r2) + g1)/(2 w p) - 1/w,
// g at an end read from the table where the bound of its error there,
// tol hmax/(2u), is below kEndTol of p, and taken directly
// (start_log_density) otherwise. In a, v, z, eta, sz,
// d log p/dtheta = [dG/dtheta(r2) - dG/dtheta(r1)]/(w p), read from the
// table's slopes where the value came from the table (whose slopes agree
// with the direct integrals within 1e-9 down to the densities where the
// value leaves the table), else integrated directly: the integrals over
// [r1, r2] of g and of g times the derivatives of log g, by adaptive
// quadrature to kWindowTol, scaled by the density itself; where the start
// range reaches the boundary, with the share of starts that pass at
// decision time 0 (below).

#include "ddmdist/density/density.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kWindowTol = 1e-11;
constexpr double kEndTol = 1e-8;

struct WindowCtx {
  const Model *m;
  double L0;
};

// g, and g times the derivatives of log g in a, v, z, eta, sz.
void integrand(double r, const void *p, double *out) {
  const WindowCtx &c = *static_cast<const WindowCtx *>(p);
  double d[kTimeSlopes];
  const double g = std::exp(start_log_density(r, *c.m, -INFINITY, d) - c.L0);
  out[0] = g;
  for (int i = 0; i < kStartSlopes; ++i)
    out[1 + i] = g > 0 ? g * d[i] : 0;
}

// g(r)/(w p), from the table's h at sqrt(r) where it is accurate enough
// (wp = exp(lwp)).
double end_density(const Model &m, const Table *tab, double r, double h,
                   double lwp, double wp) {
  const double u = std::sqrt(r);
  if (tab && u > 0 && std::isfinite(h) &&
      tab->tol * tab->hmax * m.st <= kEndTol * wp * (2 * u))
    return h / (2 * u * wp);
  return std::exp(start_log_density(r, m) - lwp);
}

} // namespace

void window_slopes(const Model &m, const Table *tab, bool from_table,
                   double t, double r1, double r2, double w, double ld,
                   double *grad, int *gflag, const TableRead *ends) {
  // The log of w p, w p, and the derivatives of w p over it.
  double lwp, wp;
  double dwp[kStartSlopes];
  double h1 = NAN, h2 = NAN;
  const bool use = from_table && tab->slope && !tab->slope_flag;
  if (use) {
    double d1[kStartSlopes], d2[kStartSlopes];
    if (ends) {
      for (int i = 0; i < kStartSlopes; ++i) {
        d1[i] = ends[0].dG[i];
        d2[i] = ends[1].dG[i];
      }
      h1 = ends[0].h;
      h2 = ends[1].h;
    } else {
      table_slopes(*tab, r2, d2, &h2);
      table_slopes(*tab, r1, d1, &h1);
    }
    lwp = ld + std::log(w);
    wp = std::exp(lwp);
    const double iwp = 1 / wp;
    for (int i = 0; i < kStartSlopes; ++i)
      dwp[i] = (d2[i] - d1[i]) * iwp;
  } else {
    const WindowCtx c = {&m, ld};
    double I[1 + kStartSlopes];
    int f = 0;
    integrate_vector(integrand, &c, 1 + kStartSlopes, r1, r2, kWindowTol, I,
                     &f);
    if (f || !(I[0] > 0)) {
      *gflag |= f ? f : kFlagAccuracy;
      return;
    }
    lwp = ld + std::log(I[0]);
    wp = std::exp(lwp);
    for (int i = 0; i < kStartSlopes; ++i)
      dwp[i] = I[1 + i] / I[0];
  }
  const Table *read = use ? tab : nullptr;
  const double g2 = end_density(m, read, r2, h2, lwp, wp);
  const double g1 = t > m.hi ? end_density(m, read, r1, h1, lwp, wp) : 0;
  for (int i = 0; i < kStartSlopes; ++i)
    grad[i] = dwp[i];
  // A start range that reaches this boundary (zlo = 0): the starts at it
  // pass at once, a mass 1/sz of the range at decision time 0, which the
  // range's lower end moves (dG/dzlo = [G - F(zlo)]/sz with F(0) = 1 at
  // every r > 0, while the integral of dg/dzlo over r > 0 gives G/sz). A
  // window that starts past 0 holds that mass at both ends; one from
  // decision time 0 (t <= hi) at its upper end only. zlo = z - sz/2.
  if (m.zlo == 0 && m.sz > 0 && !(t > m.hi)) {
    const double mass = 1 / (m.sz * wp);
    grad[kDz] -= mass;
    grad[kDsz] += 0.5 * mass;
  }
  grad[kDTer] = g1 - g2;
  grad[kDst] = 0.5 * (g2 + g1) - 1 / w;
  for (int i = 0; i < kModelSlopes; ++i)
    if (!std::isfinite(grad[i])) {
      *gflag |= kFlagAccuracy;
      grad[i] = NAN;
    }
}

} // namespace dist
} // namespace velkor
