// tv_value_at: the response-time density or defective distribution
// function at t from a decision-time density g on the grid t_k = k h,
// k = 0..N (T = t_N), read through its piecewise-quintic interpolant
// (grid_piece) and that interpolant's integral G (C = grid_cumulative),
// with a non-decision time
//   uniform on [Ter - w/2, Ter + w/2]: density (G(t - Ter + w/2) -
//     G(t - Ter - w/2)) / w, distribution function the integral of G over
//     the same window over w, exact on the piecewise sextic G (w = 0: g
//     and G at t - Ter);
//   normal(Ter, w): the integrals of g (density) and G (distribution
//     function) against the normal density of t - Ter - x over x in
//     [0, T], by normal_poly_integral interval by interval over the
//     kReach standard deviations around t - Ter (the normal's weight
//     beyond is below 1e-16), and G(T) times the normal's weight past T.
// Decision times before 0 have no mass. A value that needs g past T sets
// *past: the density is then NaN; the distribution function takes G as
// G(T) past T (the lower bound the grid can give). t NaN gives NaN (NA
// stays NA), t = -Inf 0, t = Inf density 0 and distribution function G(T)
// with *past set.
#include "ddmdist/varying/varying.h"

#include <algorithm>
#include <cmath>

namespace velkor {
namespace dist {

namespace {

constexpr double kReach = 8.5;

// g and G at decision time x in [0, T] (interval i, u in [0, 1]).
int interval_of(double x, int N, double h, double *u) {
  const int i = std::min(std::max(int(std::floor(x / h)), 0), N - 1);
  *u = x / h - i;
  return i;
}

double g_at(const double *g, int N, double h, double x) {
  if (x <= 0)
    return 0;
  double u, c[kPieceDegree + 1];
  grid_piece(g, N, interval_of(x, N, h, &u), c);
  double p = c[kPieceDegree];
  for (int d = kPieceDegree - 1; d >= 0; --d)
    p = p * u + c[d];
  return p;
}

double G_at(const double *g, const double *C, int N, double h, double x) {
  if (x <= 0)
    return 0;
  if (x >= N * h)
    return C[N];
  double u, c[kPieceDegree + 1];
  const int i = interval_of(x, N, h, &u);
  grid_piece(g, N, i, c);
  double p = 0;
  for (int d = kPieceDegree; d >= 0; --d)
    p = p * u + c[d] / (d + 1);
  return C[i] + h * u * p;
}

// The integral of G over [0, x] within interval i from its start to u.
double G_integral_part(const double *c, double Ci, double h, double u) {
  double p = 0;
  for (int d = kPieceDegree; d >= 0; --d)
    p = p * u + c[d] / ((d + 1) * (d + 2));
  return h * u * (Ci + h * u * p);
}

// The integral of G over [xa, xb], G = G(T) past T and 0 before 0.
double G_window(const double *g, const double *C, int N, double h, double xa,
                double xb) {
  const double T = N * h;
  double sum = 0;
  if (xb > T) {
    sum += C[N] * (xb - std::max(xa, T));
    xb = T;
  }
  xa = std::max(xa, 0.0);
  if (!(xb > xa))
    return sum;
  double ua, ub;
  const int ia = interval_of(xa, N, h, &ua), ib = interval_of(xb, N, h, &ub);
  for (int i = ia; i <= ib; ++i) {
    double c[kPieceDegree + 1];
    grid_piece(g, N, i, c);
    const double lo = i == ia ? ua : 0, hi = i == ib ? ub : 1;
    sum += G_integral_part(c, C[i], h, hi) - G_integral_part(c, C[i], h, lo);
  }
  return sum;
}

// The normal(m, w) average of g (what 0) or G (what 1) over [0, T].
double normal_average(const double *g, const double *C, int N, double h,
                      int what, double m, double w) {
  const double T = N * h;
  const double xa = std::max(m - kReach * w, 0.0),
               xb = std::min(m + kReach * w, T);
  double sum = 0;
  if (what == 1 && m + kReach * w > T) {
    const double z = (T - m) / w;
    sum += C[N] * 0.5 * std::erfc(z / std::sqrt(2.0));
  }
  if (!(xb > xa))
    return sum;
  double ua, ub;
  const int ia = interval_of(xa, N, h, &ua), ib = interval_of(xb, N, h, &ub);
  for (int i = ia; i <= ib; ++i) {
    double c[kPieceDegree + 2];
    grid_piece(g, N, i, c);
    const double x0 = i * h;
    const double lo = i == ia ? xa : x0, hi = i == ib ? xb : x0 + h;
    if (what == 1) {
      // G on the interval: C_i + h sum_d c_d u^(d+1) / (d + 1).
      for (int d = kPieceDegree + 1; d >= 1; --d)
        c[d] = h * c[d - 1] / d;
      c[0] = C[i];
    }
    sum += normal_poly_integral(c, kPieceDegree + what, x0, h, m, w, lo, hi);
  }
  return sum;
}

} // namespace

double tv_value_at(const double *g, const double *C, int N, double h,
                   int what, int nd_kind, double Ter, double w, double t,
                   bool *past) {
  *past = false;
  if (std::isnan(t))
    return t;
  const double T = N * h;
  if (t == INFINITY) {
    *past = what == 1;
    return what == 1 ? C[N] : 0;
  }
  if (t == -INFINITY)
    return 0;
  const double x = t - Ter;
  if (nd_kind == 1 && w > 0) {
    if (x + kReach * w > T)
      *past = true;
    if (what == 0 && *past)
      return NAN;
    return normal_average(g, C, N, h, what, x, w);
  }
  const double top = nd_kind == 1 ? x : x + w / 2;
  if (top > T)
    *past = true;
  if (what == 0 && *past)
    return NAN;
  if (nd_kind == 1 || w == 0)
    return what == 0 ? g_at(g, N, h, x) : G_at(g, C, N, h, x);
  if (what == 0)
    return (G_at(g, C, N, h, x + w / 2) - G_at(g, C, N, h, x - w / 2)) / w;
  return G_window(g, C, N, h, x - w / 2, x + w / 2) / w;
}

} // namespace dist
} // namespace velkor
