// model_log_density: log of the response-time density of one boundary at
// time t, d/dt P(T <= t, boundary).
//
// st = 0: the decision-time density g at t - Ter. st > 0: the window
// average (1/st) times the integral of g over decision times from
// max(0, t - hi) to t - lo, which is [G(t - lo) - G(t - hi)]/st. With a
// table the difference of G is read from it; where that value is below
// kDirectBelow of the density's peak (the table's error is relative to the
// peak), where the difference would cancel (windows far shorter than the
// decision times) or past the table, the integral is taken directly by adaptive
// quadrature of g, so that the density keeps its relative accuracy far
// into the tails. The window's width is taken as (t - lo) - (t - hi) as
// they round, so that a window far shorter than t averages g over the
// decision times actually integrated.
//
// The derivatives (grad): st = 0, those of log g at t - Ter, d/dTer being
// minus that in the decision time and d/dst the one-sided 0; st > 0, from
// window_slopes, told whether the value came from the table. Derivatives
// that are not finite are NaN, with *gflag set.

#include "ddmdist/density/density.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kDirectBelow = 1e-7;
constexpr double kWindowTol = 1e-11;
// The table's difference of G is used where it keeps this much of G.
constexpr double kKeep = 1e-6;

double log_g(double r, const void *p) {
  return start_log_density(r, *static_cast<const Model *>(p));
}

double window_log_density(const Model &m, double r1, double r2, double w,
                          int *flag) {
  double L0 = -INFINITY;
  for (int j = 0; j <= 8; ++j)
    L0 = std::fmax(L0, start_log_density(r1 + (r2 - r1) * j / 8, m));
  if (std::isinf(L0))
    return L0;
  return integrate_log(log_g, &m, r1, r2, L0, kWindowTol, flag) -
         std::log(w);
}

} // namespace

double model_log_density(const Model &m, const Table *tab, double t,
                         int *flag, double *grad, int *gflag) {
  if (grad)
    for (int i = 0; i < kModelSlopes; ++i)
      grad[i] = NAN;
  if (std::isnan(t))
    return NAN;
  if (!(m.st > 0)) {
    double d[kTimeSlopes];
    const double l = start_log_density(t - m.Ter, m, -INFINITY,
                                       grad ? d : nullptr);
    if (grad && std::isfinite(l)) {
      for (int i = 0; i < kStartSlopes; ++i)
        grad[i] = d[i];
      grad[kDTer] = -d[kDt];
      grad[kDst] = 0;
      for (int i = 0; i < kModelSlopes; ++i)
        if (!std::isfinite(grad[i])) {
          *gflag |= kFlagAccuracy;
          grad[i] = NAN;
        }
    }
    return l;
  }
  const double r2 = t - m.lo;
  if (!(r2 > 0) || std::isinf(t))
    return -INFINITY;
  const double r1 = std::fmax(0.0, t - m.hi);
  const double w = r2 - (t - m.hi);
  if (tab && tab->n > 0 && !tab->flag && std::sqrt(r2) < tab->U) {
    // With the gradient, G is read with its derivatives in one pass (the
    // same G).
    const bool slopes = grad && tab->slope && !tab->slope_flag;
    TableRead ends[2];
    if (slopes) {
      table_read(*tab, r1, &ends[0]);
      table_read(*tab, r2, &ends[1]);
    }
    const double G2 = slopes ? ends[1].G : table_G(*tab, r2);
    const double G1 = slopes ? ends[0].G : table_G(*tab, r1);
    const double d = (G2 - G1) / w;
    if (d > kDirectBelow * tab->gmax && d * w > kKeep * G2) {
      const double l = std::log(d);
      if (grad)
        window_slopes(m, tab, true, t, r1, r2, w, l, grad, gflag,
                      slopes ? ends : nullptr);
      return l;
    }
  }
  const double l = window_log_density(m, r1, r2, w, flag);
  if (grad && std::isfinite(l))
    window_slopes(m, tab, false, t, r1, r2, w, l, grad, gflag);
  return l;
}

} // namespace dist
} // namespace velkor
