// integrate: adaptive 15-point Gauss-Kronrod quadrature of f over [lo, hi].
//
// The interval whose error estimate is largest is bisected until the sum
// of the estimates is at most max(abs_tol, rel_tol |I|), or kMaxSegments
// segments are in use (then *flag |= kFlagAccuracy). Each segment's error
// is estimated from the difference of the Kronrod and the embedded 7-point
// Gauss results, scaled as the classical QUADPACK rule does, which on
// smooth integrands tracks the Kronrod error closely, and never below the
// rounding error of the segment's sum (50 eps times its absolute value):
// tolerances should be above 1e-13 relative.

#include "ddmdist/quadrature/quadrature.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr int kMaxSegments = 128;
constexpr double kRoundoff = 50 * 2.220446049250313e-16; // 50 eps
constexpr int kRescales = 4;
constexpr double kRescaleStep = 600;

struct LogCtx {
  LogIntegrand f;
  const void *ctx;
  double L0;
};

double scaled_exp(double x, const void *p) {
  const LogCtx &c = *static_cast<const LogCtx *>(p);
  return std::exp(c.f(x, c.ctx) - c.L0);
}

struct Segment {
  double lo, hi, value, error;
};

Segment gk15(Integrand f, const void *ctx, double lo, double hi) {
  const double c = 0.5 * (lo + hi), h = 0.5 * (hi - lo);
  double fv[15];
  fv[7] = f(c, ctx);
  for (int j = 0; j < 7; ++j) {
    fv[j] = f(c - h * kXgk[j], ctx);
    fv[14 - j] = f(c + h * kXgk[j], ctx);
  }
  double err;
  const double rk = gk15_rule(fv, &err);
  return {lo, hi, rk * h, err * std::fabs(h)};
}

} // namespace

double gk15_rule(const double *f, double *err) {
  double rk = kWgk[7] * f[7], rg = kWg[3] * f[7];
  for (int j = 0; j < 7; ++j) {
    rk += kWgk[j] * (f[j] + f[14 - j]);
    if (j % 2 == 1)
      rg += kWg[j / 2] * (f[j] + f[14 - j]);
  }
  const double mean = 0.5 * rk;
  double asc = kWgk[7] * std::fabs(f[7] - mean);
  double abs = kWgk[7] * std::fabs(f[7]);
  for (int j = 0; j < 7; ++j) {
    asc += kWgk[j] * (std::fabs(f[j] - mean) + std::fabs(f[14 - j] - mean));
    abs += kWgk[j] * (std::fabs(f[j]) + std::fabs(f[14 - j]));
  }
  double e = std::fabs(rk - rg);
  // asc min(1, q^1.5), q = 200 e/asc, with q^1.5 taken as q sqrt(q).
  if (asc != 0 && e != 0) {
    const double q = 200 * e / asc;
    e = q >= 1 ? asc : asc * (q * std::sqrt(q));
  }
  // Below the rounding error of the sum itself no estimate is meaningful.
  *err = std::fmax(e, kRoundoff * abs);
  return rk;
}

double gk15_rule_within(const double *f, double tol, double least,
                        bool *ok) {
  // The sums of gk15_rule, written out: the pairs of points symmetric
  // about the centre, the Gauss rule on the odd ones.
  const double p0 = f[0] + f[14], p1 = f[1] + f[13], p2 = f[2] + f[12],
               p3 = f[3] + f[11], p4 = f[4] + f[10], p5 = f[5] + f[9],
               p6 = f[6] + f[8];
  const double rk = kWgk[7] * f[7] + kWgk[0] * p0 + kWgk[1] * p1 +
                    kWgk[2] * p2 + kWgk[3] * p3 + kWgk[4] * p4 +
                    kWgk[5] * p5 + kWgk[6] * p6;
  const double rg =
      kWg[3] * f[7] + kWg[0] * p1 + kWg[1] * p3 + kWg[2] * p5;
  double abs = kWgk[7] * std::fabs(f[7]);
  for (int j = 0; j < 7; ++j)
    abs += kWgk[j] * (std::fabs(f[j]) + std::fabs(f[14 - j]));
  const double size = std::fabs(rk);
  const double bound = tol * (size > least ? size : least);
  // gk15_rule's estimate is asc min(1, q^1.5), q = 200 e/asc, which is at
  // most 200 e whatever asc is: asc is formed only where that bound does
  // not settle it, and q^1.5 taken as q sqrt(q). NaN anywhere fails.
  const double e = std::fabs(rk - rg);
  bool within = 200 * e <= bound;
  if (!within && e != 0) {
    const double mean = 0.5 * rk;
    double asc = kWgk[7] * std::fabs(f[7] - mean);
    for (int j = 0; j < 7; ++j)
      asc += kWgk[j] * (std::fabs(f[j] - mean) + std::fabs(f[14 - j] - mean));
    if (asc != 0) {
      const double q = 200 * e / asc;
      within = q >= 1 ? asc <= bound : asc * (q * std::sqrt(q)) <= bound;
    } else {
      within = e <= bound;
    }
  }
  *ok = within && kRoundoff * abs <= bound;
  return rk;
}

double integrate(Integrand f, const void *ctx, double lo, double hi,
                 double rel_tol, double abs_tol, int *flag) {
  if (!(hi > lo))
    return 0;
  Segment seg[kMaxSegments];
  int n = 1;
  seg[0] = gk15(f, ctx, lo, hi);
  for (;;) {
    double value = 0, error = 0;
    int worst = 0;
    for (int i = 0; i < n; ++i) {
      value += seg[i].value;
      error += seg[i].error;
      if (seg[i].error > seg[worst].error)
        worst = i;
    }
    if (!std::isfinite(value))
      return value;
    if (error <= std::fmax(abs_tol, rel_tol * std::fabs(value)))
      return value;
    if (n + 1 > kMaxSegments) {
      *flag |= kFlagAccuracy;
      return value;
    }
    const double mid = 0.5 * (seg[worst].lo + seg[worst].hi);
    const double end = seg[worst].hi;
    seg[worst] = gk15(f, ctx, seg[worst].lo, mid);
    seg[n++] = gk15(f, ctx, mid, end);
  }
}

double integrate_log(LogIntegrand f, const void *ctx, double lo, double hi,
                     double L0, double rel_tol, int *flag) {
  // A scale below the true peak makes the scaled integrand overflow:
  // raise it until the integral is finite.
  for (int k = 0; k < kRescales; ++k, L0 += kRescaleStep) {
    const LogCtx c = {f, ctx, L0};
    const double I = integrate(scaled_exp, &c, lo, hi, rel_tol, 0, flag);
    if (std::isfinite(I))
      return L0 + std::log(I);
  }
  *flag |= kFlagRange;
  return NAN;
}

} // namespace dist
} // namespace velkor
