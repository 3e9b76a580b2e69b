// prob_lower_slopes: the partial derivatives of P(lower boundary) (that of
// prob_lower) in the model's a, v, z, eta, sz, unit diffusion coefficient.
//
// For drift nu > 0 and start w, p(w) = (exp(-2 nu w) - E)/D, E =
// exp(-2 nu a), D = 1 - E, and P is its average over [zlo, zhi] (a negative
// drift is the upper boundary of the mirrored walk, 1 - P there). Then
//   dP/da   = 2 nu E (1 - P)/D,
//   dP/dzlo = (P - p(zlo))/sz,  dP/dzhi = (p(zhi) - P)/sz,
// for a range far narrower than a the first terms of their series about
// the centre, dP/dzlo + dP/dzhi = p', (dP/dzhi - dP/dzlo)/2 = sz p''/12;
// and dP/dnu the average of
//   dp/dnu = p(w) (-w + [M(nu (a - w)) - M(nu a)]/nu),  M(x) = x coth x - 1,
// (from p = exp(-nu w) sinh(nu (a - w))/sinh(nu a)), which keeps its
// accuracy as nu goes to 0, by the 15-point Kronrod rule where exp(-2 nu w)
// changes by less than e^2 over the range, else from the closed form of
// the average of -2 w exp(-2 nu w), where nothing cancels. These are
// averaged over the drift ~ Normal(v, eta) as prob_lower averages p (the
// same panels), dP/deta being the average of x dp/dnu at drift v + eta x.
// A range that reaches the boundary needs nothing apart: the closed forms
// count the starts at it.

#include "ddmdist/boundary/boundary.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kSlopeTol = 1e-11;
constexpr double kNarrow = 1e-5;     // sz/a below this: the series
constexpr double kSmallM = 0.05;     // M by its series below this
constexpr double kRuleSpan = 2;      // 2 nu sz up to this: the Kronrod rule

// p, dp/dnu, dp/da, dp/dzlo, dp/dzhi.
constexpr int kP = 0, kPnu = 1, kPa = 2, kPzlo = 3, kPzhi = 4, kParts = 5;

double X_minus_1(double y) {
  if (std::fabs(y) < 1e-3)
    return y * (-1.0 / 2 + y * (1.0 / 6 + y * (-1.0 / 24 + y * (1.0 / 120))));
  return -std::expm1(-y) / y - 1;
}

// x coth x - 1.
double M(double x) {
  if (std::fabs(x) < kSmallM) {
    const double x2 = x * x;
    return x2 * (1.0 / 3 + x2 * (-1.0 / 45 + x2 * (2.0 / 945 - x2 / 4725)));
  }
  return x / std::tanh(x) - 1;
}

// The derivatives for drift nu >= 0 over [zlo, zhi] into d.
void positive_slopes(double nu, double a, double zlo, double zhi,
                     double *d) {
  const double sz = zhi - zlo, zc = 0.5 * (zlo + zhi);
  if (nu * a < kTinyDrift) {
    d[kP] = (a - zc) / a;
    d[kPa] = zc / (a * a);
    d[kPzlo] = d[kPzhi] = -0.5 / a;
    d[kPnu] = -(a * zc - (zc * zc + sz * sz / 12)) / a;
    return;
  }
  const double E = std::exp(-2 * nu * a), D = -std::expm1(-2 * nu * a);
  const double y = 2 * nu * sz;
  const double Xm1 = X_minus_1(y);
  const double N = 2 * nu * zlo < kNearStart
                       ? std::expm1(-2 * nu * zlo) * (1 + Xm1) + Xm1 -
                             std::expm1(-2 * nu * a)
                       : std::exp(-2 * nu * zlo) * (1 + Xm1) - E;
  const double P = N / D;
  d[kP] = P;
  d[kPa] = 2 * nu * E * (1 - P) / D;
  // p(w), by differences of expm1 where 2 nu w is small (as P above).
  auto p_at = [&](double w) {
    return (2 * nu * w < kNearStart
                ? std::expm1(-2 * nu * w) - std::expm1(-2 * nu * a)
                : std::exp(-2 * nu * w) - E) / D;
  };
  if (sz > kNarrow * a) {
    d[kPzlo] = (P - p_at(zlo)) / sz;
    d[kPzhi] = (p_at(zhi) - P) / sz;
  } else {
    const double e = std::exp(-2 * nu * zc) / D;
    const double p1 = -2 * nu * e, p2 = 4 * nu * nu * e;
    d[kPzlo] = 0.5 * p1 - sz * p2 / 12;
    d[kPzhi] = 0.5 * p1 + sz * p2 / 12;
  }
  const double Ma = M(nu * a);
  auto pnu_at = [&](double w) {
    return p_at(w) * (-w + (M(nu * (a - w)) - Ma) / nu);
  };
  if (y <= kRuleSpan) {
    if (!(sz > 0)) {
      d[kPnu] = pnu_at(zc);
    } else {
      const double h = 0.5 * sz;
      double sum = kWgk[7] * pnu_at(zc);
      for (int j = 0; j < 7; ++j)
        sum += kWgk[j] * (pnu_at(zc - h * kXgk[j]) + pnu_at(zc + h * kXgk[j]));
      d[kPnu] = 0.5 * sum;
    }
  } else {
    const double c = 0.5 / (nu * nu);
    const double Anu = ((zhi / nu + c) * std::exp(-2 * nu * zhi) -
                        (zlo / nu + c) * std::exp(-2 * nu * zlo)) / sz;
    d[kPnu] = (Anu + 2 * a * E * (1 - P)) / D;
  }
}

void drift_slopes(double nu, double a, double zlo, double zhi, double *d) {
  if (nu >= 0) {
    positive_slopes(nu, a, zlo, zhi, d);
    return;
  }
  double q[kParts];
  positive_slopes(-nu, a, a - zhi, a - zlo, q);
  d[kP] = 1 - q[kP];
  d[kPnu] = q[kPnu];
  d[kPa] = -(q[kPa] + q[kPzlo] + q[kPzhi]);
  d[kPzlo] = q[kPzhi];
  d[kPzhi] = q[kPzlo];
}

// At drift v + eta x: the normal density times p, dp/dnu, x dp/dnu, dp/da,
// dp/dzlo, dp/dzhi.
void integrand(double x, const void *p, double *f) {
  const Model &m = *static_cast<const Model *>(p);
  double d[kParts];
  drift_slopes(m.v + m.eta * x, m.a, m.zlo, m.zhi, d);
  const double phi = kInvSqrt2Pi * std::exp(-0.5 * x * x);
  f[0] = phi * d[kP];
  f[1] = phi * d[kPnu];
  f[2] = phi * x * d[kPnu];
  f[3] = phi * d[kPa];
  f[4] = phi * d[kPzlo];
  f[5] = phi * d[kPzhi];
}

} // namespace

void prob_lower_slopes(const Model &m, double *dP, int *flag) {
  double I[6];
  if (!(m.eta > 0)) {
    double d[kParts];
    drift_slopes(m.v, m.a, m.zlo, m.zhi, d);
    I[1] = d[kPnu];
    I[2] = 0;
    I[3] = d[kPa];
    I[4] = d[kPzlo];
    I[5] = d[kPzhi];
  } else {
    // The panels of prob_lower.
    double cut[kDriftCuts];
    const int n = drift_cuts(m, cut);
    for (int c = 0; c < 6; ++c)
      I[c] = 0;
    for (int i = 0; i + 1 < n; ++i) {
      double J[6];
      integrate_vector(integrand, &m, 6, cut[i], cut[i + 1], kSlopeTol, J,
                       flag);
      for (int c = 0; c < 6; ++c)
        I[c] += J[c];
    }
  }
  dP[kDa] = I[3];
  dP[kDv] = I[1];
  dP[kDz] = I[4] + I[5];
  dP[kDeta] = I[2];
  dP[kDsz] = 0.5 * (I[5] - I[4]);
  for (int i = 0; i < kStartSlopes; ++i)
    if (!std::isfinite(dP[i]))
      *flag |= kFlagRange;
}

} // namespace dist
} // namespace velkor
