// prob_lower_rule: P(absorbed at the lower boundary 0) of one model, unit
// diffusion coefficient, the start average in closed form and the average
// over the drift nu = v + eta x, x ~ Normal(0, 1), by the trapezoidal rule
// of drift_rule; with its partial derivatives in a, v, z, eta, sz. For
// parameter sets asked at a few times, where prob_lower's adaptive
// quadrature costs more than the values.
//
// For drift nu >= 0 the start average is P = (A - E)/D, A =
// exp(-2 nu zlo) X(y), X(y) = (1 - exp(-y))/y, y = 2 nu sz, E =
// exp(-2 nu a), D = 1 - E, formed as prob_lower forms it; a negative
// drift is the upper boundary of the mirrored walk, 1 - P there. The
// derivatives in the ends of the range,
//   dP/dzlo = (P - p(zlo))/sz = 2 nu exp(-2 nu zlo) Q1(y)/D,
//   dP/dzhi = (p(zhi) - P)/sz = 2 nu exp(-2 nu zlo) Q2(y)/D,
// with Q1 = (X - 1)/y and Q2 = (exp(-y) - X)/y (both -1/2 at y = 0) by
// their series for small y, keep their digits however narrow the range.
// Those in v and eta come from the values by Stein's identity E g'(x) =
// E x g(x) for x ~ Normal(0, 1):
//   dP/dv = E[x P(v + eta x)]/eta,  dP/deta = E[(x^2 - 1) P(v + eta x)]/eta,
// and that in a from the model's scaling (P depends on nu a, zlo/a and
// zhi/a alone):
//   a dP/da = v dP/dv + eta dP/deta - z dP/dz - sz dP/dsz.
// Where a eta is below kSteinMin those sums would cancel: the derivatives
// are then prob_lower_slopes's. Without drift variability P and its
// derivatives are prob_lower's and prob_lower_slopes's closed forms.
//
// The rule's bound. For a start w, p_w(nu) = exp(-nu w) sinh(nu (a - w))/
// sinh(nu a) has its nearest poles at nu = +-i pi/a. With nu = al + i be,
// |sinh(nu b)|^2 = cosh^2(al b) - cos^2(be b), so for |be| a <= pi/2
// |sinh(nu (a - w))/sinh(nu a)| <= cosh(al (a - w))/cosh(al a) and
// |p_w| <= 2; beyond, |sinh(nu a)| >= |sin(be a)| cosh(al a) gives
// |p_w| <= 2/|sin(be a)|. On the lines Im x = +-d (be = eta d) the
// integral of |phi p| is then at most exp(d^2/2) B(d), B = 2 or
// 2/sin(a eta d). Stein's integrands carry |x + iy| and |(x + iy)^2 - 1|
// besides, whose Gaussian means are at most sqrt(2/pi) + d and 2 + d^2;
// the start derivatives are means of dp_w/dw = -nu exp(nu (a - 2w))/
// sinh(nu a), at most max(pi e/(2a), 2.4 |nu|) in modulus for |be| a <=
// pi/2 (|sinh(nu a)| >= 2 a |nu|/pi there) and 2 |nu|/|sin(be a)|
// beyond, with |nu| <= |v| + eta (sqrt(2/pi) + d) in the mean. The rule
// meets all of these at once (kProbTol for P, kSlopeTol for the
// derivatives), so that it is the same with or without them, and its
// nodes reach |x| <= X, where the Gaussian tails of the same integrands
// are below the tolerances.
//
// Accuracy: against prob_lower (adaptive quadrature to 1e-11 of the
// integrand's scale) and the reference of the tests, within 1e-15 absolute
// for P and 1e-12 of max(|d|, 1) for its derivatives over the ordinary
// range of the parameters and their corners (tests/testthat/
// test-pddm-per-trial.R).

#include "ddmdist/boundary/boundary.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kProbTol = 1e-14;
constexpr double kSlopeTol = 1e-11;
constexpr double kSteinMin = 1e-5;   // a eta below this: prob_lower_slopes
constexpr double kSeriesY = 0.5;     // Q1, Q2 by their series below this
constexpr double kSeriesTol = 1e-17;
constexpr double kMeanAbs = 0.7978845608028654; // sqrt(2/pi), E|x|
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPiE2 = 4.269867111336784; // pi e/2
constexpr double kShrink = 2.32;             // 2/(1 - e^-2), rounded up
constexpr double kXFirst = 7, kXStep = 0.25, kXLast = 14;

double X_minus_1(double y) {
  if (std::fabs(y) < 1e-3)
    return y * (-1.0 / 2 + y * (1.0 / 6 + y * (-1.0 / 24 + y * (1.0 / 120))));
  return -std::expm1(-y) / y - 1;
}

// P and its derivatives in zlo, zhi at one drift (p, pzlo, pzhi).
struct Node {
  double p, pzlo, pzhi;
};

// Drift nu >= 0 over [zlo, zhi].
Node positive(double nu, double a, double zlo, double zhi) {
  Node n;
  if (nu * a < kTinyDrift) {
    n.p = (a - 0.5 * (zlo + zhi)) / a;
    n.pzlo = n.pzhi = -0.5 / a;
    return n;
  }
  const double y = 2 * nu * (zhi - zlo);
  const double emy = expm1_quick(-y);
  const double Xm1 = std::fabs(y) < 1e-3 ? X_minus_1(y) : -emy / y - 1;
  const double em = expm1_quick(-2 * nu * a);
  double N, e0; // e0 = exp(-2 nu zlo)
  if (2 * nu * zlo < kNearStart) {
    const double ez = std::expm1(-2 * nu * zlo);
    N = ez * (1 + Xm1) + Xm1 - em;
    e0 = 1 + ez;
  } else {
    e0 = std::exp(-2 * nu * zlo);
    N = e0 * (1 + Xm1) - (1 + em);
  }
  n.p = N / -em;
  double q1, q2;
  if (y < kSeriesY) {
    // Q1 = sum_k (-1)^(k+1) y^k/(k+2)!, Q2 = sum_k (-1)^(k+1) (k+1) y^k/(k+2)!,
    // until the terms of Q2 fall below kSeriesTol (y < kSeriesY: 13 at most).
    double t = -0.5;
    q1 = q2 = t;
    for (int k = 1; k < 40; ++k) {
      t *= -y / (k + 2);
      q1 += t;
      q2 += (k + 1) * t;
      if ((k + 1) * std::fabs(t) <= kSeriesTol)
        break;
    }
  } else {
    q1 = Xm1 / y;
    q2 = (emy - Xm1) / y;
  }
  const double f = 2 * nu * e0 / -em;
  n.pzlo = f * q1;
  n.pzhi = f * q2;
  return n;
}

Node at_drift(double nu, double a, double zlo, double zhi) {
  if (nu >= 0)
    return positive(nu, a, zlo, zhi);
  const Node q = positive(-nu, a, a - zhi, a - zlo);
  return {1 - q.p, q.pzhi, q.pzlo};
}

struct BoundCtx {
  double a, v, eta, se; // se: eta for the sums divided by eta
};

// log(2M/tol) at the strip d, the largest over P and its derivatives.
double log_bound(double d, const void *p) {
  const BoundCtx &b = *static_cast<const BoundCtx *>(p);
  const double s = b.a * b.eta * d;
  if (!(s < kPi))
    return NAN;
  const double B = s <= kHalfPi ? 2 : 2 / std::sin(s);
  const double V = std::fabs(b.v) + b.eta * (kMeanAbs + d);
  const double Bw = s <= kHalfPi ? std::fmax(kPiE2 / b.a, kShrink * V)
                                 : 2 * V / std::sin(s);
  const double l = std::fmax(
      std::fmax(B / kProbTol, B * (2 + d * d) / (b.se * kSlopeTol)),
      b.a * Bw / kSlopeTol);
  return kLn2 + 0.5 * d * d + std::log(l);
}

} // namespace

bool prob_lower_rule(const Model &m, double *P, double *dP, int *flag,
                     int *dflag) {
  if (!(m.eta > 0)) {
    *P = prob_lower(m, flag);
    if (dP)
      prob_lower_slopes(m, dP, dflag);
    return true;
  }
  const double a = m.a, v = m.v, eta = m.eta;
  const BoundCtx bc = {a, v, eta, std::fmax(eta, kSteinMin / a)};
  // The truncation: the Gaussian tails beyond X of P (at most 2
  // Phi(-X) <= 2 phi(X)/X), of x P and (x^2 - 1) P (at most 2 (X + 1)
  // phi(X)) and of the start derivatives (|nu| <= |v| + eta |x| in the
  // mean) below their tolerances.
  double X = kXFirst;
  for (; X < kXLast; X += kXStep) {
    const double phi = kInvSqrt2Pi * std::exp(-0.5 * X * X);
    const double w = (std::fabs(v) + eta * X) * a + kPiE2;
    if (2 * phi / X <= kProbTol && 2 * (X + 1) * phi <= bc.se * kSlopeTol &&
        2 * (X + 1) * phi * w <= kSlopeTol)
      break;
  }
  DriftRule rule;
  const double dgauss = std::sqrt(2 * std::log(2 / kProbTol));
  if (!drift_rule(log_bound, &bc, kPi / (a * eta), dgauss, 0, X, &rule))
    return false;
  const bool stein = dP && a * eta >= kSteinMin;
  // The weights h phi(x_j), x_j = j h, from the middle outwards: phi at
  // the next node is phi at this one times q_j = exp(-(j + 1/2) h^2), and
  // q_(j+1) = q_j exp(-h^2).
  double wt[kMaxDriftNodes];
  {
    const double h2 = rule.h * rule.h, e = std::exp(-h2);
    double w = rule.h * kInvSqrt2Pi, q = std::exp(-0.5 * h2);
    wt[rule.J] = w;
    for (int j = 1; j <= rule.J; ++j) {
      w *= q;
      q *= e;
      wt[rule.J + j] = wt[rule.J - j] = w;
    }
  }
  double S0 = 0, S1 = 0, S2 = 0, Sz = 0, Sh = 0;
  for (int j = -rule.J; j <= rule.J; ++j) {
    const double x = j * rule.h;
    const double w = wt[rule.J + j];
    const Node n = at_drift(v + eta * x, a, m.zlo, m.zhi);
    S0 += w * n.p;
    if (stein) {
      S1 += w * x * n.p;
      S2 += w * (x * x - 1) * n.p;
      Sz += w * (n.pzlo + n.pzhi);
      Sh += w * (n.pzhi - n.pzlo);
    }
  }
  if (!std::isfinite(S0))
    return false; // left to the table, whose P(boundary) flags the cause
  *P = std::fmin(std::fmax(S0, 0.0), 1.0);
  if (!dP)
    return true;
  if (!stein) {
    prob_lower_slopes(m, dP, dflag);
    return true;
  }
  const double zc = 0.5 * (m.zlo + m.zhi), sz = m.zhi - m.zlo;
  dP[kDv] = S1 / eta;
  dP[kDeta] = S2 / eta;
  dP[kDz] = Sz;
  dP[kDsz] = 0.5 * Sh;
  dP[kDa] = (v * dP[kDv] + eta * dP[kDeta] - zc * dP[kDz] - sz * dP[kDsz]) / a;
  for (int i = 0; i < kStartSlopes; ++i)
    if (!std::isfinite(dP[i]))
      *dflag |= kFlagRange;
  return true;
}

} // namespace dist
} // namespace velkor
