// integrate_vector: adaptive 15-point Gauss-Kronrod quadrature of the n
// components of f over [lo, hi] on common segments.
//
// Each segment carries the Kronrod value and error estimate (gk15_rule) of
// every component. The segment whose largest error relative to its
// component's scale is largest is bisected, until every component c has a
// total estimate of at most rel_tol max(|I[c]|, |I[0]|), or
// kMaxSegments segments are in use (then *flag |= kFlagAccuracy). A
// non-finite value ends the integration with it.

#include "ddmdist/quadrature/quadrature.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr int kMaxSegments = 128;

struct Segment {
  double lo, hi;
  double value[kMaxVector], error[kMaxVector];
};

void gk15(VectorIntegrand f, const void *ctx, int n, double lo, double hi,
          Segment *s) {
  const double c = 0.5 * (lo + hi), h = 0.5 * (hi - lo);
  double fv[kMaxVector][15], x[kMaxVector];
  for (int j = 0; j < 15; ++j) {
    const double off = j < 7 ? -h * kXgk[j] : j > 7 ? h * kXgk[14 - j] : 0;
    f(c + off, ctx, x);
    for (int i = 0; i < n; ++i)
      fv[i][j] = x[i];
  }
  s->lo = lo;
  s->hi = hi;
  for (int i = 0; i < n; ++i) {
    double err;
    s->value[i] = gk15_rule(fv[i], &err) * h;
    s->error[i] = err * std::fabs(h);
  }
}

} // namespace

void integrate_vector(VectorIntegrand f, const void *ctx, int n, double lo,
                      double hi, double rel_tol, double *I, int *flag) {
  for (int i = 0; i < n; ++i)
    I[i] = 0;
  if (!(hi > lo))
    return;
  Segment seg[kMaxSegments];
  int m = 1;
  gk15(f, ctx, n, lo, hi, &seg[0]);
  for (;;) {
    double error[kMaxVector];
    for (int i = 0; i < n; ++i) {
      I[i] = 0;
      error[i] = 0;
      for (int k = 0; k < m; ++k) {
        I[i] += seg[k].value[i];
        error[i] += seg[k].error[i];
      }
      if (!std::isfinite(I[i]))
        return;
    }
    double scale[kMaxVector];
    bool done = true;
    for (int i = 0; i < n; ++i) {
      scale[i] = std::fmax(std::fabs(I[i]), std::fabs(I[0]));
      done = done && error[i] <= rel_tol * scale[i];
    }
    if (done)
      return;
    if (m + 1 > kMaxSegments) {
      *flag |= kFlagAccuracy;
      return;
    }
    int worst = 0;
    double worst_e = -1;
    for (int k = 0; k < m; ++k)
      for (int i = 0; i < n; ++i) {
        const double e = scale[i] > 0 ? seg[k].error[i] / scale[i] : 0;
        if (e > worst_e) {
          worst_e = e;
          worst = k;
        }
      }
    const double mid = 0.5 * (seg[worst].lo + seg[worst].hi);
    const double end = seg[worst].hi;
    gk15(f, ctx, n, seg[worst].lo, mid, &seg[worst]);
    gk15(f, ctx, n, mid, end, &seg[m++]);
  }
}

} // namespace dist
} // namespace velkor
