// small_time_cdf: the decision-time distribution function G(R) at the
// lower boundary, P(T <= R), with the drift ~ Normal(v, eta) and the start
// uniform on [zlo, zhi], at short times (R/a^2 <= kLargeTime); optionally
// its partial derivatives in a, v, z, eta, sz.
//
// Each term of the small-time series of the first-passage density from
// start z with drift nu, e^(-nu z - nu^2 t/2) y (2 pi t^3)^(-1/2)
// e^(-y^2/(2t)), y = z + 2ka, is e^(2 k a nu) times the density of the
// first passage of Brownian motion with drift nu from |y| (sign of y);
// its time integral to R is that passage's distribution function,
//   y > 0:  Phi(-(y + nu R)/sqrt R) + e^(-2 nu y) Phi(-(y - nu R)/sqrt R),
//   y < 0:  -[Phi((y + nu R)/sqrt R) + e^(-2 nu y) Phi((y - nu R)/sqrt R)],
// and E[e^(b nu) Phi((al + be nu)/sqrt R)] = e^(b v + b^2 eta^2/2)
// Phi((al + be (v + b eta^2))/sqrt(R + be^2 eta^2)) over the normal drift;
// with be = +-R the denominator is sqrt(R D), D = 1 + eta^2 R. So each term
// is a sum of two e^P Phi(X) in closed form. At R/a^2 <= kLargeTime the
// terms k = 0 and k = -1 (the image beyond the upper boundary) leave less
// than e^-30 of G; the others are left out. Each e^P Phi(X) is formed
// relative to the largest exponent over the points, e^L, as e^(P - L)
// erfc(-X/sqrt 2)/2, and far in the lower tail (X <= -kMillsSplit, where
// erfc would underflow) as e^(P - X^2/2 - L)/sqrt(2 pi) times Mills' ratio
// at -X, so that nothing overflows or underflows in the leading edge. The
// two parts of a term share P - X^2/2 (the drift tilt e^(-2 nu y) moves
// the normal's mean exactly so), and a term whose exponent lies
// kNegligible below the scale is left out.
//
// With g, also the decision-time density g(R) = dG/dR from the same
// points: d(e^P Phi(X))/dR = e^P phi(X) dX/dR.
//
// The start average is the 15-point Kronrod rule over each of parts equal
// parts of the range (the start itself without one), with its estimates
// (gk15_rule) in *err and derr, for the caller to weigh against what it
// needs (0 without a range). d(e^P Phi(X)) = e^P Phi(X) dP + e^P phi(X)
// dX, and the points move with the range as in start_large_time (d/dsz
// takes the derivative in z times x/2).

#include "ddmdist/ddmdist.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kSqrt2Pi = 2.5066282746310002;
constexpr double kSqrtHalf = 0.7071067811865476;
constexpr double kMillsSplit = 37; // as start_small_time
constexpr int kMillsDepth = 16;
constexpr int kD = kStartSlopes;
constexpr double kNegligible = 60;
constexpr int kMaxParts = kStartParts;

// Mills' ratio (1 - Phi(x))/phi(x), x >= 0.
double mills(double x) {
  if (x < kMillsSplit)
    return 0.5 * std::erfc(x * kSqrtHalf) * kSqrt2Pi * std::exp(0.5 * x * x);
  double f = x; // 1/(x + 1/(x + 2/(x + ...))), from the tail
  for (int j = kMillsDepth; j >= 1; --j)
    f = x + j / f;
  return 1 / f;
}

// e^P Phi(X) over e^L, eP = e^(P - L); far in the lower tail from
// e^P phi(X) over e^L (given as eE, e^(P - X^2/2 - L)) and Mills' ratio.
double term(double eP, double X, double eE) {
  return X > -kMillsSplit ? eP * 0.5 * std::erfc(-X * kSqrtHalf)
                          : eE / kSqrt2Pi * mills(-X);
}

// The exponents, arguments and their derivatives (a, v, z, eta) of the
// four terms at start z: k = 0 (A, B, added) and k = -1 (C, E, taken
// away).
struct Terms {
  double P[4], X[4], XR[4];  // XR: dX/dR
  double dP[4][4], dX[4][4]; // [term][a, v, z, eta]
};

void terms(double R, double a, double v, double eta, double z, bool slopes,
           bool density, Terms *T) {
  const double e2 = eta * eta, D = 1 + e2 * R, sR = std::sqrt(R * D);
  const double is = 1 / sR;
  const double b = a - z;
  // P and the numerator N of X = N/sR, with their derivatives.
  const double P[4] = {0, 2 * e2 * z * z - 2 * v * z, -2 * a * v + 2 * a * a * e2,
                       2 * b * v + 2 * b * b * e2};
  const double N[4] = {-(z + v * R), -z * (1 + 2 * e2 * R) + v * R,
                       z - 2 * a + R * (v - 2 * a * e2),
                       z - 2 * a - R * (v + 2 * b * e2)};
  const double dP[4][4] = {
      {0, 0, 0, 0},
      {0, -2 * z, 4 * e2 * z - 2 * v, 4 * eta * z * z},
      {-2 * v + 4 * a * e2, -2 * a, 0, 4 * a * a * eta},
      {2 * v + 4 * b * e2, 2 * b, -2 * v - 4 * b * e2, 4 * b * b * eta}};
  const double dN[4][4] = {
      {0, -R, -1, 0},
      {0, R, -(1 + 2 * e2 * R), -4 * eta * R * z},
      {-2 - 2 * R * e2, R, 1, -4 * a * eta * R},
      {-2 - 2 * R * e2, -R, 1 + 2 * R * e2, -4 * R * b * eta}};
  const double NR[4] = {-v, v - 2 * e2 * z, v - 2 * a * e2,
                        -(v + 2 * b * e2)};
  for (int i = 0; i < 4; ++i) {
    T->P[i] = P[i];
    T->X[i] = N[i] * is;
    if (density)
      T->XR[i] = NR[i] * is - T->X[i] * (1 + 2 * e2 * R) / (2 * R * D);
    if (!slopes)
      continue;
    for (int j = 0; j < 4; ++j) {
      T->dP[i][j] = dP[i][j];
      T->dX[i][j] = dN[i][j] * is;
    }
    // 1/sR moves with eta: d(1/sR)/deta = -(eta R/D)/sR.
    T->dX[i][3] -= T->X[i] * eta * R / D;
  }
}

} // namespace

double small_time_cdf(const Model &m, double R, int parts, double *L,
                      double *err, double *dG, double *derr, double *g) {
  const bool point = !(m.sz > 0);
  const double c = 0.5 * (m.zlo + m.zhi), h = 0.5 * (m.zhi - m.zlo);
  if (point)
    parts = 1;
  const int n = point ? 1 : 15 * parts;
  Terms tm[15 * kMaxParts];
  double x[15 * kMaxParts], E[15 * kMaxParts][2]; // the pairs' exponents
  // The scale: the largest exponent of the leading pair over the points.
  double Ls = -INFINITY;
  for (int j = 0; j < n; ++j) {
    const int q = j / 15, i = j % 15;
    const double xi = point ? 0 : i < 7 ? -kXgk[i] : i > 7 ? kXgk[14 - i] : 0;
    x[j] = (2 * q + 1 + xi) / parts - 1; // on the whole range
    terms(R, m.a, m.v, m.eta, c + h * x[j], dG, g, &tm[j]);
    for (int k = 0; k < 2; ++k)
      E[j][k] = tm[j].P[2 * k] - 0.5 * tm[j].X[2 * k] * tm[j].X[2 * k];
    Ls = std::fmax(Ls, E[j][0]);
  }
  if (!std::isfinite(Ls))
    return NAN;
  double F[15 * kMaxParts], dF[kD][15 * kMaxParts], gR = 0;
  // e^(P - L) of the terms whose P does not depend on z (k = 0 first: 0).
  const double e0 = std::exp(-Ls), e2 = std::exp(tm[0].P[2] - Ls);
  for (int j = 0; j < n; ++j) {
    double f = 0, df[4] = {0, 0, 0, 0}, fR = 0;
    for (int q = 0; q < 2; ++q) {
      if (E[j][q] - Ls < -kNegligible)
        continue;
      // e^(P - X^2/2) only where it is needed.
      const bool need = g || dG || tm[j].X[2 * q] <= -kMillsSplit ||
                        tm[j].X[2 * q + 1] <= -kMillsSplit;
      const double eE = need ? std::exp(E[j][q] - Ls) : 0;
      const double ephi = eE / kSqrt2Pi;
      const double sign = q == 0 ? 1 : -1;
      for (int i = 2 * q; i < 2 * q + 2; ++i) {
        const double T =
            term(i == 0 ? e0 : i == 2 ? e2 : std::exp(tm[j].P[i] - Ls),
                 tm[j].X[i], eE);
        f += sign * T;
        if (g)
          fR += sign * ephi * tm[j].XR[i];
        if (dG)
          for (int k = 0; k < 4; ++k)
            df[k] += sign * (T * tm[j].dP[i][k] + ephi * tm[j].dX[i][k]);
      }
    }
    F[j] = f;
    const int i = j % 15;
    gR += (point ? 1 : 0.5 * kWgk[i < 7 ? i : 14 - i] / parts) * fR;
    if (dG) {
      dF[kDa][j] = df[0];
      dF[kDv][j] = df[1];
      dF[kDz][j] = df[2];
      dF[kDeta][j] = df[3];
      dF[kDsz][j] = df[2] * 0.5 * x[j];
    }
  }
  *L = Ls;
  if (g)
    *g = gR;
  if (point) {
    *err = 0;
    for (int i = 0; i < kD && dG; ++i) {
      dG[i] = i == kDsz ? 0 : dF[i][0];
      derr[i] = 0;
    }
    return F[0];
  }
  // The rule over each part; the mean over the range is their mean.
  double G = 0;
  *err = 0;
  for (int i = 0; i < kD && dG; ++i)
    dG[i] = derr[i] = 0;
  for (int q = 0; q < parts; ++q) {
    double e;
    G += 0.5 / parts * gk15_rule(F + 15 * q, &e);
    *err += 0.5 / parts * e;
    for (int i = 0; i < kD && dG; ++i) {
      dG[i] += 0.5 / parts * gk15_rule(dF[i] + 15 * q, &e);
      derr[i] += 0.5 / parts * e;
    }
  }
  return G;
}

} // namespace dist
} // namespace velkor
