// start_log_density: log of the decision-time density g(t) at the lower
// boundary, the first-passage density of fpt_log_density averaged over the
// uniform start range [zlo, zhi] (sz = 0: the density from z itself).
//
// Times from kLargeTime a^2 on take the fixed rule of start_large_time
// where its error estimate allows, short times (t/a^2 < kSmallTime) the closed form of
// start_small_time; otherwise, and for ranges narrower than kNarrow of the
// width of the small-time terms, the average is taken by adaptive
// Gauss-Kronrod quadrature in z to a relative error of kStartTol. The integrand is scaled by the largest of
// its values at the ends, the centre and sqrt(t) (where it peaks at short
// times), so that it neither overflows nor underflows far in the tails.
// Where that largest value is below the log-density negligible, it is
// returned as it stands: a bound, for callers that need no more there.
//
// The derivatives (dlog) come from the same branch where it provides them
// (fpt_log_density without a range, whose derivative in sz is the
// one-sided 0; the start rule; the closed form), and from start_slopes
// where the value is integrated adaptively or the rule does not meet its
// tolerance for a derivative.

#include "ddmdist/passage/passage.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kStartTol = 1e-11;
constexpr double kNarrow = 0.01;

struct StartCtx {
  double t;
  const Model *m;
};

double log_density(double z, const void *p) {
  const StartCtx &c = *static_cast<const StartCtx *>(p);
  return fpt_log_density(c.t, c.m->v, c.m->eta, c.m->a, z);
}

} // namespace

double start_log_density(double t, const Model &m, double negligible,
                         double *dlog) {
  if (!(m.sz > 0))
    return fpt_log_density(t, m.v, m.eta, m.a, m.z, dlog);
  if (dlog)
    for (int i = 0; i < kTimeSlopes; ++i)
      dlog[i] = NAN;
  if (!(t > 0) || std::isinf(t))
    return std::isnan(t) ? NAN : -INFINITY;
  if (t >= kLargeTime * m.a * m.a) {
    bool ok = false;
    const double l = start_large_time(t, m, &ok, dlog);
    if (ok) {
      if (dlog && std::isnan(dlog[kDa] + dlog[kDv] + dlog[kDz] +
                             dlog[kDeta] + dlog[kDsz] + dlog[kDt])) {
        int flag = 0;
        start_slopes(t, m, l, dlog, &flag);
      }
      return l;
    }
  }
  // Short times in closed form, unless the range is so narrow against the
  // width of the terms that the closed form would cancel.
  if (t < kSmallTime * m.a * m.a &&
      m.zhi - m.zlo > kNarrow * std::sqrt(t * (1 + m.eta * m.eta * t)))
    return start_small_time(t, m, negligible, dlog);
  const double peak = std::fmin(std::fmax(std::sqrt(t), m.zlo), m.zhi);
  const double probe[4] = {m.zlo, m.z, m.zhi, peak};
  double L0 = -INFINITY;
  for (double z : probe)
    L0 = std::fmax(L0, fpt_log_density(t, m.v, m.eta, m.a, z));
  if (std::isinf(L0) || L0 < negligible) {
    if (dlog)
      for (int i = 0; i < kTimeSlopes; ++i)
        dlog[i] = 0;
    return L0;
  }
  const StartCtx c = {t, &m};
  int flag = 0;
  const double l =
      integrate_log(log_density, &c, m.zlo, m.zhi, L0, kStartTol, &flag) -
      std::log(m.sz);
  if (dlog)
    start_slopes(t, m, l, dlog, &flag);
  return l;
}

} // namespace dist
} // namespace velkor
