// normal_poly_integral: the integral over [xa, xb] of p(x) phi((x - m)/w)
// / w, p(x) = sum_j c[j] ((x - x0)/h)^j of degree deg <= 6 and phi the
// standard normal density, for [xa, xb] within one grid interval
// [x0, x0 + h].
//
// With z = (x - m)/w, p is a polynomial in z and the integral the sum of
// its coefficients times the normal's moments over [za, zb],
//   I_0 = Phi(zb) - Phi(za),  I_1 = phi(za) - phi(zb),
//   I_k = (k - 1) I_k-2 + za^(k-1) phi(za) - zb^(k-1) phi(zb),
// exact. Where w < h the coefficients in z stay of the order of p's (the
// interval spans over a unit of z), and this is the value. Where w >= h
// the expansion in z would cancel (u = (x - x0)/h changes by a unit over
// a fraction of a unit of z); there the integrand is smooth on the
// interval's scale of z (at most one unit) and kNodes-point Gauss-Legendre
// takes it to within about 1e-14 of its size (exact for the polynomial
// times phi's Taylor polynomial of degree 19 - deg).
#include "ddmdist/varying/varying.h"

#include <cmath>

namespace velkor {
namespace dist {

namespace {

constexpr double kInvSqrt2Pi = 0.39894228040143267794;
constexpr double kInvSqrt2 = 0.70710678118654752440;
constexpr int kNodes = 10;
constexpr double kGLx[kNodes] = {
    -0.9739065285171717, -0.8650633666889845, -0.6794095682990244,
    -0.4333953941292472, -0.1488743389816312, 0.1488743389816312,
    0.4333953941292472,  0.6794095682990244,  0.8650633666889845,
    0.9739065285171717};
constexpr double kGLw[kNodes] = {
    0.0666713443086881, 0.1494513491505806, 0.2190863625159820,
    0.2692667193099963, 0.2955242247147529, 0.2955242247147529,
    0.2692667193099963, 0.2190863625159820, 0.1494513491505806,
    0.0666713443086881};

double phi(double z) { return kInvSqrt2Pi * std::exp(-z * z / 2); }

// Phi(zb) - Phi(za) without cancellation in either tail.
double normal_mass(double za, double zb) {
  if (za >= 0)
    return 0.5 * (std::erfc(za * kInvSqrt2) - std::erfc(zb * kInvSqrt2));
  if (zb <= 0)
    return 0.5 * (std::erfc(-zb * kInvSqrt2) - std::erfc(-za * kInvSqrt2));
  return 1 - 0.5 * (std::erfc(-za * kInvSqrt2) + std::erfc(zb * kInvSqrt2));
}

} // namespace

double normal_poly_integral(const double *c, int deg, double x0, double h,
                            double m, double w, double xa, double xb) {
  if (!(xb > xa))
    return 0;
  if (w >= h) {
    const double mid = (xa + xb) / 2, half = (xb - xa) / 2;
    double sum = 0;
    for (int k = 0; k < kNodes; ++k) {
      const double x = mid + half * kGLx[k], u = (x - x0) / h;
      double p = c[deg];
      for (int j = deg - 1; j >= 0; --j)
        p = p * u + c[j];
      sum += kGLw[k] * p * phi((x - m) / w);
    }
    return sum * half / w;
  }
  // u = A + B z.
  const double A = (m - x0) / h, B = w / h;
  // d[k]: the coefficients of p in z, by Horner's rule on polynomials.
  double d[7] = {0, 0, 0, 0, 0, 0, 0};
  for (int j = deg; j >= 0; --j) {
    for (int k = deg; k >= 1; --k)
      d[k] = d[k] * A + d[k - 1] * B;
    d[0] = d[0] * A + c[j];
  }
  const double za = (xa - m) / w, zb = (xb - m) / w;
  const double fa = phi(za), fb = phi(zb);
  double I[7];
  I[0] = normal_mass(za, zb);
  I[1] = fa - fb;
  double pa = 1, pb = 1; // za^(k-1), zb^(k-1)
  for (int k = 2; k <= deg; ++k) {
    pa *= za;
    pb *= zb;
    I[k] = (k - 1) * I[k - 2] + pa * fa - pb * fb;
  }
  double sum = 0;
  for (int k = 0; k <= deg; ++k)
    sum += d[k] * I[k];
  return sum;
}

} // namespace dist
} // namespace velkor
