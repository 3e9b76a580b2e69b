// grid_window: the nodes and the form of the readout's quintic on the
// interval [t_i, t_i+1] of a grid density g (N + 1 values), and the
// values of such a window's interpolant.
//
// Where six nodes about the interval all hold positive values (the first
// such window from i-2..i+3, shifted inwards at the grid's end and to
// start at node 1 near t = 0, to the one that starts at node i + 2: in
// the rise the first values after t = 0 are the solve's error, of either
// sign), the quintic interpolates F = t log g, and the density read is
// exp(F / t): in the
// density's rise g ~ t^(-3/2) exp(-d^2 / (2 s^2 t)), whose exponent a
// polynomial in t follows badly, F is -d^2 / (2 s^2) plus terms in t and
// t log t, and in the tail (g ~ exp(-lambda t)) F is near a quadratic;
// the error on the typical time-constant set at h = 0.005 falls from
// 4e-4 to 6e-6 of the peak. The interval [0, t_1] takes the form only
// where g_0 = 0 and F extrapolated to t = 0 is negative (g then tends to
// 0 there). Elsewhere (a value <= 0 among the nodes: before the mass, or
// a density that crosses 0) the quintic interpolates g itself on nodes
// i-2..i+3 (through all N + 1 when N < 5), the nodes before t = 0 taken
// as zeros when g_0 = 0 (a passage density from a start inside the
// boundaries vanishes at 0 with all its derivatives).
#include "ddmdist/varying/varying.h"

#include <algorithm>
#include <cmath>

namespace velkor {
namespace dist {

namespace {

// Whether the window of kPieceDegree + 1 nodes from i0 (>= 1) holds
// finite values above floor (and 0), in which case its F values go into y.
bool log_nodes(const double *g, int N, const GridRead &rd, int i0, double *y) {
  if (i0 < 1 || i0 + kPieceDegree > N)
    return false;
  for (int j = 0; j <= kPieceDegree; ++j) {
    const double v = g[i0 + j];
    if (!(v > rd.floor) || !(v > 0) || !std::isfinite(v))
      return false;
    y[j] = (i0 + j) * std::log(v);
  }
  return true;
}

bool rising(const double *g, int i0) {
  if (g[0] != 0)
    return false;
  for (int j = 0; j < kPieceDegree; ++j)
    if (!(g[i0 + j + 1] > g[i0 + j]))
      return false;
  return true;
}

// The intervals after a break read in sqrt(t - t_b): the polynomials in
// t follow the cusp's c sqrt(t - t_b) to about c sqrt(h) (j)^(-11/2) at j
// steps from it.
constexpr int kSqrtSpan = 3 * kTvBlock;

// The span of grid indices [lo, hi] between the breaks around interval i
// (0 and N without them).
void span_of(const GridRead &rd, int N, int i, int *lo, int *hi) {
  *lo = 0;
  *hi = N;
  for (int b = 0; b < rd.nbreaks; ++b) {
    const int k = rd.breaks[b];
    if (k <= i)
      *lo = k;
    else if (k < *hi)
      *hi = k;
  }
}

// The values of a window in the form w (log: F; else g, zeros before 0).
bool fill(const double *g, int N, const GridRead &rd, const GridWindow &w,
          double *y) {
  if (w.log)
    return log_nodes(g, N, rd, w.i0, y);
  if (w.i0 + w.m - 1 > N || (w.i0 < 0 && g[0] != 0))
    return false;
  for (int j = 0; j < w.m; ++j)
    y[j] = w.i0 + j < 0 ? 0 : g[w.i0 + j];
  return true;
}

} // namespace

GridWindow grid_window(const double *g, int N, const GridRead &rd, int i,
                       double *y) {
  int lo, hi;
  span_of(rd, N, i, &lo, &hi);
  const int m = std::min(kPieceDegree + 1, N + 1);
  if ((lo > 0 || rd.onset) && hi - lo >= kPieceDegree && i - lo < kSqrtSpan) {
    // After a break: the quintic in sqrt(x - lo) on the nodes i-2..i+3,
    // from the break on.
    const GridWindow w = {std::min(std::max(i - 2, lo), hi - kPieceDegree),
                          kPieceDegree + 1, false, lo};
    fill(g, N, rd, w, y);
    return w;
  }
  if (hi - lo >= kPieceDegree + 1 && N >= kPieceDegree + 1) {
    // The first window of positive values from the centred one (from node
    // 1) to the one that starts at node i + 2.
    const int last = std::min(i + 2, hi - kPieceDegree);
    for (int i0 = std::min(std::max(i - 2, std::max(lo, 1)), hi - kPieceDegree);
         i0 <= last; ++i0)
      if (log_nodes(g, N, rd, i0, y)) {
        // A window that starts after the interval only in the rise from
        // t = 0: g_0 = 0 and the window's values increasing.
        if (i0 > i && !(lo == 0 && rising(g, i0)))
          break;
        const GridWindow w = {i0, kPieceDegree + 1, true, -1};
        if (i > 0 || (g[0] == 0 && grid_window_value(y, w, 0.0, true) < 0))
          return w;
        break;
      }
  }
  const int first = lo > 0 ? lo : g[0] == 0 ? -2 : 0;
  const GridWindow w = {std::min(std::max(i - 2, first), std::min(hi, N) + 1 - m),
                        m, false, -1};
  fill(g, N, rd, w, y);
  return w;
}

bool grid_window_shifted(const double *g, int N, const GridRead &rd,
                         const GridWindow &w, int shift, GridWindow *out,
                         double *y) {
  *out = w;
  out->i0 = w.i0 + shift;
  int lo, hi;
  span_of(rd, N, std::max(w.i0, 0), &lo, &hi);
  if (w.base >= 0)
    span_of(rd, N, w.base, &lo, &hi);
  if ((lo > 0 || rd.onset) && out->i0 < lo)
    return false;
  if (out->i0 + w.m - 1 > hi)
    return false;
  return fill(g, N, rd, *out, y);
}

double grid_window_value(const double *y, const GridWindow &w, double x,
                         bool raw) {
  double sum = 0;
  if (w.base >= 0) {
    // Lagrange in sigma = sqrt(x - base) on the nodes' sigma.
    const double sx = std::sqrt(std::fmax(x - w.base, 0.0));
    for (int j = 0; j < w.m; ++j) {
      const double sj = std::sqrt(double(w.i0 + j - w.base));
      double L = 1;
      for (int k = 0; k < w.m; ++k)
        if (k != j)
          L *= (sx - std::sqrt(double(w.i0 + k - w.base))) /
               (sj - std::sqrt(double(w.i0 + k - w.base)));
      sum += L * y[j];
    }
    return sum;
  }
  for (int j = 0; j < w.m; ++j) {
    double L = 1;
    for (int k = 0; k < w.m; ++k)
      if (k != j)
        L *= (x - (w.i0 + k)) / double(j - k);
    sum += L * y[j];
  }
  if (!w.log || raw)
    return sum;
  return x > 0 ? std::exp(sum / x) : 0;
}

} // namespace dist
} // namespace velkor
