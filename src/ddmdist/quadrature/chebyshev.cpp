// Chebyshev series on [-1, 1], f(x) = sum over k = 0..n of c[k] T_k(x):
// coefficients from values at the extreme points, the integral from -1,
// the product with a linear function, and evaluation by Clenshaw's
// recurrence. They carry the tables of time_table.cpp.

#include "ddmdist/quadrature/quadrature.h"

#include <cmath>

namespace velkor {
namespace dist {

// c from f[j] = f(cos(j pi/n)), j = 0..n (discrete cosine transform of
// the first kind at the extreme points; exact for polynomials of degree
// n), n = kChebDegree. cos(k j pi/n) is kChebCos at k j mod 2n, the
// index stepped by k (k <= n, so one subtraction keeps it below 2n).
void cheb_coefficients(const double *f, int n, double *c) {
  const double *cs = kChebCos;
  for (int k = 0; k <= n; ++k) {
    double sum = 0.5 * (f[0] + (k % 2 == 0 ? f[n] : -f[n]));
    for (int j = 1, kj = k; j < n; ++j, kj += k) {
      if (kj >= 2 * n)
        kj -= 2 * n;
      sum += f[j] * cs[kj];
    }
    c[k] = 2 * sum / n;
  }
  c[0] *= 0.5;
  c[n] *= 0.5;
}

// C (n + 2 coefficients): scale times the integral of c from -1 to x.
void cheb_integral(const double *c, int n, double scale, double *C) {
  for (int k = 0; k <= n + 1; ++k)
    C[k] = 0;
  C[1] += c[0];
  if (n >= 1)
    C[2] += c[1] / 4;
  for (int k = 2; k <= n; ++k) {
    C[k + 1] += c[k] / (2 * (k + 1));
    C[k - 1] -= c[k] / (2 * (k - 1));
  }
  double at_minus1 = 0;
  for (int k = 1; k <= n + 1; ++k)
    at_minus1 += k % 2 == 0 ? C[k] : -C[k];
  C[0] = -at_minus1;
  for (int k = 0; k <= n + 1; ++k)
    C[k] *= scale;
}

// out (n + 2 coefficients) = c(x) (m + h x), with x T_k = (T_{k+1} +
// T_{k-1})/2 and x T_0 = T_1.
void cheb_times_linear(const double *c, int n, double m, double h,
                       double *out) {
  for (int k = 0; k <= n + 1; ++k)
    out[k] = k <= n ? m * c[k] : 0;
  out[1] += h * c[0];
  for (int k = 1; k <= n; ++k) {
    out[k + 1] += 0.5 * h * c[k];
    out[k - 1] += 0.5 * h * c[k];
  }
}

double cheb_value(const double *c, int n, double x) {
  double b1 = 0, b2 = 0;
  for (int k = n; k >= 1; --k) {
    const double b0 = 2 * x * b1 - b2 + c[k];
    b2 = b1;
    b1 = b0;
  }
  return x * b1 - b2 + c[0];
}

} // namespace dist
} // namespace velkor
