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
// The start average is the 15-point Kronrod rule over parts of the range
// (the start itself without one), with its estimates (gk15_rule) in *err
// and derr, for the caller to weigh against what it needs (0 without a
// range). The passages by R fall off with the start on the scale
// sqrt(R D), from the range's lower end on (a start range that nearly
// reaches the boundary, at short R, holds them in a sliver of its width):
// the range is cut where the leading pair's exponent has fallen kCut
// below its largest (the rest bounded and taken as error), the first
// parts are about kPartWidth sqrt(R D) wide, and the part with the largest
// estimate is halved until the estimates meet the caller's tolerance.
// d(e^P Phi(X)) = e^P Phi(X) dP + e^P phi(X) dX, and the points move with
// the range as in start_large_time (d/dsz takes the derivative in z times
// x/2).

#include "ddmdist/passage/passage.h"

#include <algorithm>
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
constexpr double kCut = kNegligible; // the start range's cut (below)
constexpr double kPartWidth = 2;     // the first parts' width over sqrt(R D)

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
  // P and the numerator N of X = N/sR; the derivatives only where asked.
  const double P[4] = {0, 2 * e2 * z * z - 2 * v * z, -2 * a * v + 2 * a * a * e2,
                       2 * b * v + 2 * b * b * e2};
  const double N[4] = {-(z + v * R), -z * (1 + 2 * e2 * R) + v * R,
                       z - 2 * a + R * (v - 2 * a * e2),
                       z - 2 * a - R * (v + 2 * b * e2)};
  for (int i = 0; i < 4; ++i) {
    T->P[i] = P[i];
    T->X[i] = N[i] * is;
  }
  if (density) {
    const double NR[4] = {-v, v - 2 * e2 * z, v - 2 * a * e2,
                          -(v + 2 * b * e2)};
    for (int i = 0; i < 4; ++i)
      T->XR[i] = NR[i] * is - T->X[i] * (1 + 2 * e2 * R) / (2 * R * D);
  }
  if (!slopes)
    return;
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
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      T->dP[i][j] = dP[i][j];
      T->dX[i][j] = dN[i][j] * is;
    }
    // 1/sR moves with eta: d(1/sR)/deta = -(eta R/D)/sR.
    T->dX[i][3] -= T->X[i] * eta * R / D;
  }
}

// One part [xa, xb] of the range's [-1, 1] (x = -1 at zlo) and the
// 15-point Kronrod rule over it: its share of the mean over the range on
// the scale exp(L) (the largest exponent of the leading pair at its
// points), with its estimates; with slopes its derivatives, with density
// the decision-time density's share.
struct Part {
  double xa, xb, L, G, err, dG[kD], derr[kD], g;
};

bool part_rule(const Model &m, double R, bool slopes, bool density,
               Part *p) {
  const double c = 0.5 * (m.zlo + m.zhi), h = 0.5 * (m.zhi - m.zlo);
  const double hw = 0.5 * (p->xb - p->xa);
  const bool whole = p->xa == -1 && p->xb == 1;
  Terms tm[15];
  double x[15], E[15][2]; // the pairs' exponents
  double Ls = -INFINITY;
  for (int j = 0; j < 15; ++j) {
    const double xi = j < 7 ? -kXgk[j] : j > 7 ? kXgk[14 - j] : 0;
    double zj;
    if (whole) {
      x[j] = xi;
      zj = c + h * xi;
    } else { // offsets from zlo, which keep their digits near it
      const double off = (p->xa + 1) + hw * (1 + xi);
      x[j] = off - 1;
      zj = m.zlo + h * off;
    }
    terms(R, m.a, m.v, m.eta, zj, slopes, density, &tm[j]);
    for (int k = 0; k < 2; ++k)
      E[j][k] = tm[j].P[2 * k] - 0.5 * tm[j].X[2 * k] * tm[j].X[2 * k];
    Ls = E[j][0] > Ls ? E[j][0] : Ls;
  }
  if (!std::isfinite(Ls))
    return false;
  double F[15], dF[kD][15], gR = 0;
  // e^(P - L) of the terms whose P does not depend on z (k = 0 first: 0).
  const double e0 = std::exp(-Ls), e2 = std::exp(tm[0].P[2] - Ls);
  for (int j = 0; j < 15; ++j) {
    double f = 0, df[4] = {0, 0, 0, 0}, fR = 0;
    for (int q = 0; q < 2; ++q) {
      if (E[j][q] - Ls < -kNegligible)
        continue;
      // e^(P - X^2/2) only where it is needed.
      const bool need = density || slopes || tm[j].X[2 * q] <= -kMillsSplit ||
                        tm[j].X[2 * q + 1] <= -kMillsSplit;
      const double eE = need ? std::exp(E[j][q] - Ls) : 0;
      const double ephi = eE / kSqrt2Pi;
      const double sign = q == 0 ? 1 : -1;
      for (int i = 2 * q; i < 2 * q + 2; ++i) {
        const double T =
            term(i == 0 ? e0 : i == 2 ? e2 : std::exp(tm[j].P[i] - Ls),
                 tm[j].X[i], eE);
        f += sign * T;
        if (density)
          fR += sign * ephi * tm[j].XR[i];
        if (slopes)
          for (int k = 0; k < 4; ++k)
            df[k] += sign * (T * tm[j].dP[i][k] + ephi * tm[j].dX[i][k]);
      }
    }
    F[j] = f;
    gR += 0.5 * kWgk[j < 7 ? j : 14 - j] * hw * fR;
    if (slopes) {
      dF[kDa][j] = df[0];
      dF[kDv][j] = df[1];
      dF[kDz][j] = df[2];
      dF[kDeta][j] = df[3];
      dF[kDsz][j] = df[2] * 0.5 * x[j];
    }
  }
  const double w = 0.5 * hw; // the mean over the range
  p->L = Ls;
  p->g = gR;
  double e;
  p->G = w * gk15_rule(F, &e);
  p->err = w * e;
  for (int i = 0; i < kD && slopes; ++i) {
    p->dG[i] = w * gk15_rule(dF[i], &e);
    p->derr[i] = w * e;
  }
  return std::isfinite(p->G);
}

// The sums over the parts on the scale exp(*L) of the largest, the bound
// tail (on the scale exp(E0), E0 the leading pair's exponent at the cut)
// taken into the estimates; *met where they are within their tolerances
// (tol of the larger of |G| and exp(lref), and with dtol > 0 dtol of the
// largest of |dG|, |G| and exp(lref) for each derivative), *worst the part
// whose estimates take the largest share.
void part_sums(const Part *p, int n, bool slopes, double tail, double E0,
               double tol, double dtol, double lref, double *L, double *G,
               double *err, double *dG, double *derr, double *g, int *worst,
               bool *met) {
  *L = -INFINITY;
  for (int k = 0; k < n; ++k)
    *L = std::fmax(*L, p[k].L);
  double sc[kMaxParts];
  *G = *g = 0;
  *err = tail > 0 ? tail * std::exp(E0 - *L) : 0;
  for (int i = 0; i < kD && slopes; ++i) {
    dG[i] = 0;
    derr[i] = *err;
  }
  for (int k = 0; k < n; ++k) {
    sc[k] = std::exp(p[k].L - *L);
    *G += sc[k] * p[k].G;
    *err += sc[k] * p[k].err;
    *g += sc[k] * p[k].g;
    for (int i = 0; i < kD && slopes; ++i) {
      dG[i] += sc[k] * p[k].dG[i];
      derr[i] += sc[k] * p[k].derr[i];
    }
  }
  const double ref = std::fmax(std::fabs(*G), std::exp(lref - *L));
  const bool dt = slopes && dtol > 0;
  double T[kD];
  for (int i = 0; i < kD && dt; ++i)
    T[i] = dtol * std::fmax(std::fabs(dG[i]), ref);
  double whole = *err / (tol * ref), most = -1;
  for (int i = 0; i < kD && dt; ++i)
    whole = std::fmax(whole, derr[i] / T[i]);
  *worst = 0;
  for (int k = 0; k < n; ++k) {
    double s = sc[k] * p[k].err / (tol * ref);
    for (int i = 0; i < kD && dt; ++i)
      s = std::fmax(s, sc[k] * p[k].derr[i] / T[i]);
    if (s > most) {
      most = s;
      *worst = k;
    }
  }
  *met = whole <= 1;
}

} // namespace

double small_time_cdf(const Model &m, double R, int parts, double tol,
                      double lref, double *L, double *err, double *dG,
                      double *derr, double *g, double dtol) {
  const bool slopes = dG, density = g;
  if (!(m.sz > 0)) {
    // The start itself: one point.
    Terms tm;
    terms(R, m.a, m.v, m.eta, m.z, slopes, density, &tm);
    const double Ls = tm.P[0] - 0.5 * tm.X[0] * tm.X[0];
    if (!std::isfinite(Ls))
      return NAN;
    const double E1 = tm.P[2] - 0.5 * tm.X[2] * tm.X[2];
    double f = 0, df[4] = {0, 0, 0, 0}, fR = 0;
    for (int q = 0; q < 2; ++q) {
      const double Eq = q == 0 ? Ls : E1;
      if (Eq - Ls < -kNegligible)
        continue;
      const double eE = std::exp(Eq - Ls), ephi = eE / kSqrt2Pi;
      const double sign = q == 0 ? 1 : -1;
      for (int i = 2 * q; i < 2 * q + 2; ++i) {
        const double T = term(std::exp(tm.P[i] - Ls), tm.X[i], eE);
        f += sign * T;
        if (density)
          fR += sign * ephi * tm.XR[i];
        if (slopes)
          for (int k = 0; k < 4; ++k)
            df[k] += sign * (T * tm.dP[i][k] + ephi * tm.dX[i][k]);
      }
    }
    *L = Ls;
    *err = 0;
    if (g)
      *g = fR;
    if (slopes) {
      dG[kDa] = df[0];
      dG[kDv] = df[1];
      dG[kDz] = df[2];
      dG[kDeta] = df[3];
      dG[kDsz] = 0;
      for (int i = 0; i < kD; ++i)
        derr[i] = 0;
    }
    return f;
  }
  // The cut ze: past the vertex of the leading pair's exponent E0(z) =
  // -(z + v R)^2/(2 R D) (or the range's end nearer it) and where E0 has
  // fallen kCut below its value there, and past vR/(1 + 2 eta^2 R), where
  // both its terms have X <= 0. From there on each is at most e^E0/2
  // (Phi(X) <= e^(-X^2/2)/2 for X <= 0), E0 falls, and the image pair is
  // taken away: the starts past ze add at most (1 - xe)/2 e^(E0(ze)) to
  // the mean, which is left out and taken as its error.
  const double h = 0.5 * (m.zhi - m.zlo);
  const double vR = m.v * R, RD = R * (1 + m.eta * m.eta * R);
  double xe = 1, tail = 0, E0 = -INFINITY;
  const double zs = std::fmin(std::fmax(-vR, m.zlo), m.zhi) + vR;
  const double ze = std::fmax(-vR + std::sqrt(zs * zs + 2 * RD * kCut),
                              vR / (1 + 2 * m.eta * m.eta * R));
  if (ze < m.zhi) {
    xe = -1 + (ze - m.zlo) / h;
    tail = 0.5 * (1 - xe);
    E0 = -0.5 * (ze + vR) * (ze + vR) / RD;
  }
  // Equal parts of [-1, xe] about kPartWidth sqrt(R D) wide (the scale on
  // which the passages fall off with the start), at most parts; while the
  // estimates exceed their tolerances, the worst part is halved, up to
  // parts parts.
  parts = std::min(parts, kMaxParts);
  const double wz = (xe + 1) * h;
  const int n0 = std::min(parts, int(std::fmin(
                                     kMaxParts, std::ceil(wz / (kPartWidth *
                                                               std::sqrt(RD))))));
  Part p[kMaxParts];
  int n = std::max(n0, 1);
  for (int k = 0; k < n; ++k) {
    p[k].xa = k == 0 ? -1 : -1 + (xe + 1) * k / n;
    p[k].xb = k == n - 1 ? xe : -1 + (xe + 1) * (k + 1) / n;
    if (!part_rule(m, R, slopes, density, &p[k]))
      return NAN;
  }
  int worst;
  bool met;
  double G, gR;
  for (;;) {
    part_sums(p, n, slopes, tail, E0, tol, dtol, lref, L, &G, err, dG, derr,
              &gR, &worst, &met);
    if (met || n >= parts)
      break;
    Part &a = p[worst], &b = p[n++];
    const double mid = 0.5 * (a.xa + a.xb);
    b.xa = mid;
    b.xb = a.xb;
    a.xb = mid;
    if (!part_rule(m, R, slopes, density, &a) ||
        !part_rule(m, R, slopes, density, &b))
      return NAN;
  }
  if (g)
    *g = gR;
  return G;
}

} // namespace dist
} // namespace velkor
