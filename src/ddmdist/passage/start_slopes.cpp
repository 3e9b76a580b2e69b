// start_slopes: the partial derivatives of log g(t), the decision-time
// density averaged over the start range, by adaptive quadrature over the
// range (where neither the start rule nor the closed form gives them).
//
// With f(z) the first-passage density from start z and the range
// z + sz x/2, x in [-1, 1], g = (1/sz) integral of f over [zlo, zhi], and
//   dg/dtheta = (1/sz) integral of f d log f/dtheta   (theta = a, v, eta, t),
//   dg/dz     = (1/sz) integral of df/dz,
//   dg/dsz    = (1/sz) integral of df/dz (z' - z)/sz,
// differentiated under the integral rather than at the ends, so that
// narrow ranges keep their digits. The integrands are scaled by g itself
// (lg); each is integrated to kSlopeTol of the larger of its integral and
// that of f. Where the quadrature does not converge, dlog is NaN and
// *flag is set.

#include "ddmdist/passage/passage.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kSlopeTol = 1e-11;

struct SlopeCtx {
  double t, lg, zc, sz;
  const Model *m;
};

// f, and f times the derivatives a, v, z, eta, sz, t.
void integrand(double z, const void *p, double *out) {
  const SlopeCtx &c = *static_cast<const SlopeCtx *>(p);
  double d[kTimeSlopes];
  const double l = fpt_log_density(c.t, c.m->v, c.m->eta, c.m->a, z, d);
  const double f = std::exp(l - c.lg);
  out[0] = f;
  if (!(f > 0)) {
    for (int i = 1; i <= kTimeSlopes; ++i)
      out[i] = 0;
    return;
  }
  out[1 + kDa] = f * d[kDa];
  out[1 + kDv] = f * d[kDv];
  out[1 + kDz] = f * d[kDz];
  out[1 + kDeta] = f * d[kDeta];
  out[1 + kDsz] = f * d[kDz] * (z - c.zc) / c.sz;
  out[1 + kDt] = f * d[kDt];
}

} // namespace

void start_slopes(double t, const Model &m, double lg, double *dlog,
                  int *flag) {
  const double sz = m.zhi - m.zlo;
  const SlopeCtx c = {t, lg, 0.5 * (m.zlo + m.zhi), sz, &m};
  double I[1 + kTimeSlopes];
  int f = 0;
  integrate_vector(integrand, &c, 1 + kTimeSlopes, m.zlo, m.zhi, kSlopeTol,
                   I, &f);
  for (int i = 0; i < kTimeSlopes; ++i)
    dlog[i] = f || !(I[0] > 0) ? NAN : I[1 + i] / I[0];
  *flag |= f;
}

} // namespace dist
} // namespace velkor
