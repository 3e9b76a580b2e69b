// tv_solve: the decision-time densities of the time-varying model at the
// grid times, with error control (varying.h). The solve starts smooth
// where it can (tv_smooth_start). Solves of step 4h (2h when N / 4 < 2)
// on n, n/2 and n/4 intervals give the spatial Richardson values
// R_n = g_n + (g_n - g_n/2)/15 and R_n/2 = g_n/2 + (g_n/2 - g_n/4)/15 (the
// compact differences are of fourth order; the three share their time
// error to leading order) and the spatial estimate max |R_n - R_n/2| /
// kSpaceFactor; n is doubled while kSafety times that is above tol/2 of
// the peak (the first n from the start's distance to the nearest boundary
// and tol). Solves on (h, n), (2h, n) and (4h, n) give the same in time
// (second order) at the times of the 4h grid (two levels only, h against
// 2h with the error of the plain solve, when N / 4 < 2). The densities
// returned are g + (g - g_2h)/3 + (g_4h - g_4h,n/2)/15, the corrections
// interpolated between the times they are known at (4-point, the error
// taken as its difference from the 2-point value; 2-point at the ends).
// The error returned is kSafety times the sum of those estimates, plus
// the readout's (grid_piece's quintic against those of the windows
// shifted by a node, grid_window), over the combined densities' peak (0
// when every density is 0; infinite when a value is not finite).
#include "ddmdist/varying/varying.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velkor {
namespace dist {

namespace {

// The steps' orders: Crank-Nicolson's error is O(h^2), that of the
// compact differences O(dy^4), so that g + (g - g_2h)/kTimeRatio and
// g + (g - g_n/2)/kSpaceRatio remove the leading terms. The combinations'
// own errors are taken as the differences of one level coarser over
// kTimeFactor and kSpaceFactor (2^3 - 1 and 2^4 - 1: an order above the
// step's, a conservative reading of the next terms).
constexpr double kTimeRatio = 3, kSpaceRatio = 15;
constexpr double kTimeFactor = 7, kSpaceFactor = 15;
// The estimates of the solve taken kSafety times (they are asymptotic);
// the readout's error as kReadShare of the difference of its windows.
constexpr double kSafety = 2, kReadShare = 0.5;
// The points sigma = sqrt(t / h) of the first interval of a beta start's
// onset read in sigma at which the readout's error is estimated, and the
// share of the quintic's difference from the quartic taken: measured
// against the exact onset (shapes 2 to 5), the readout's error there with
// that of the first grid values reaches 2.2 times the difference.
constexpr double kOnsetReads[] = {0.25, 0.5, 0.75};
constexpr double kOnsetShare = 3;
// The first n spans the start's distance to the nearest boundary in
// kStartSpan (tol/kSpanTol)^(-1/4) intervals.
constexpr double kStartSpan = 4;
constexpr double kSpanTol = 1e-4;
constexpr double kLayerPoints = 6;
// The distance of a beta start taken for the first n.
constexpr double kBetaDistance = 0.25;

// The value halfway between x[i] and x[i + 1] of values at the times of
// step stride h (K + 1 of them; past x[K] for i = K): 4-point, one-sided where the centred
// points would reach across a break (breaks at grid indices); its error
// taken as its difference from the 2-point value (the whole 2-point value
// where no 4 points fit).
double halfway(const double *x, int i, int K, int stride, const TvProblem &pb,
               double *err) {
  if (i >= K) {
    // Past the last value (the end of a grid whose N / 2 is odd): linear
    // from the last two, its error the whole step from the last.
    const double c = x[K] + (x[K] - x[K - 1]) / 2;
    *err = std::max(*err, std::fabs(c - x[K]));
    return c;
  }
  const double c2 = (x[i] + x[i + 1]) / 2;
  bool before = false, after = false; // a break at i (after), at i + 1
  for (int b = 0; b < pb.nbreaks; ++b) {
    after = after || pb.breaks[b] == i * stride;
    before = before || pb.breaks[b] == (i + 1) * stride;
  }
  double c;
  if (!before && !after && i >= 1 && i + 2 <= K)
    c = (-x[i - 1] + 9 * x[i] + 9 * x[i + 1] - x[i + 2]) / 16;
  else if (after && !before && i + 3 <= K)
    c = (5 * x[i] + 15 * x[i + 1] - 5 * x[i + 2] + x[i + 3]) / 16;
  else if (before && !after && i >= 2)
    c = (x[i - 2] - 5 * x[i - 1] + 15 * x[i] + 5 * x[i + 1]) / 16;
  else {
    *err = std::max(*err, std::fabs(c2));
    return c2;
  }
  *err = std::max(*err, std::fabs(c - c2));
  return c;
}

int first_intervals(const TvProblem &pb, double tol) {
  const double W0 = pb.upper[0] - pb.lower[0];
  double d = kBetaDistance;
  if (pb.kind == kStartPoint) {
    const double y = (pb.p1 - pb.lower[0]) / W0;
    d = std::min(y, 1 - y);
  } else if (pb.kind == kStartUniform) {
    d = std::min((pb.p1 - pb.p2 / 2 - pb.lower[0]) / W0,
                 (pb.upper[0] - pb.p1 - pb.p2 / 2) / W0);
  }
  double want = kStartSpan * std::pow(kSpanTol / tol, 0.25) / d;
  // After a break (and from a beta start) the passages start from a layer s sqrt(t - t_b) wide at
  // the boundaries, at the first grid time s sqrt(h): kLayerPoints
  // intervals across it (the spatial estimate, on the solves of step 4h,
  // does not see the first steps of step h).
  for (int b = 0; b < pb.nbreaks; ++b) {
    const int k = pb.breaks[b];
    want = std::max(want, kLayerPoints * (pb.upper[k] - pb.lower[k]) /
                              (pb.s * std::sqrt(pb.h)));
  }
  // So after t = 0 from a beta start, whose mass reaches the boundaries.
  if (pb.kind == kStartBeta)
    want = std::max(want, kLayerPoints * W0 / (pb.s * std::sqrt(pb.h)));
  int n = kMinIntervals;
  while (n < want && n < kMaxIntervals)
    n *= 2;
  return n;
}

double max_abs2(const double *x, const double *y, int len) {
  double m = 0;
  for (int k = 0; k < len; ++k)
    m = std::max(m, std::max(std::fabs(x[k]), std::fabs(y[k])));
  return m;
}

// max |R_n - R_n/2| over both boundaries from g_n, g_n/2, g_n/4.
double space_estimate(const double *A, const double *C, const double *E,
                      int len) {
  double m = 0;
  for (int k = 0; k < len; ++k) {
    const double R1 = A[k] + (A[k] - C[k]) / kSpaceRatio,
                 R2 = C[k] + (C[k] - E[k]) / kSpaceRatio;
    m = std::max(m, std::fabs(R1 - R2));
  }
  return m / kSpaceFactor;
}

} // namespace

size_t tv_solve_work(int N) {
  return 2 * size_t(N + 1) + 8 * size_t(N / 2 + 1) + 2 * size_t(N / 4 + 1) +
         8 * size_t(kMaxIntervals + 1);
}

double tv_solve(const TvProblem &problem, double tol, double *gu, double *gl,
                double *survival, int *nx, int *breaks, int *nbreaks,
                double *work) {
  TvProblem pb = problem;
  pb.nbreaks = tv_breaks(pb, breaks, &pb.break_scale);
  pb.breaks = breaks;
  *nbreaks = pb.nbreaks;
  tv_smooth_start(pb, tol);
  const int N = pb.N, len = N + 1, K2 = N / 2, K4 = N / 4, len2 = K2 + 1;
  double *Au = work, *Al = Au + len, *Bu = Al + len, *Bl = Bu + len2,
         *Cu = Bl + len2, *Cl = Cu + len2, *Eu = Cl + len2, *El = Eu + len2,
         *Du = El + len2, *Dl = Du + (K4 + 1), *ct = Dl + (K4 + 1),
         *sw = ct + 2 * len2;
  // The spatial estimate on the solves of the coarsest step (4h, or 2h
  // when N / 4 < 2): their time errors are the same to leading order and
  // drop out of the differences.
  const bool three = K4 >= 2;
  const int ss = three ? 4 : 2, lens = N / ss + 1;
  double *Xu = three ? Du : Bu, *Xl = three ? Dl : Bl;
  int n = first_intervals(pb, tol);
  double SX = tv_grid_solve(pb, ss, n, Xu, Xl, sw);
  double SC = tv_grid_solve(pb, ss, n / 2, Cu, Cl, sw);
  tv_grid_solve(pb, ss, n / 4, Eu, El, sw);
  double err_s, peak;
  for (;;) {
    peak = max_abs2(Xu, Xl, lens);
    err_s = std::max(space_estimate(Xu, Cu, Eu, lens),
                     space_estimate(Xl, Cl, El, lens));
    // The loop ends: met, or at the most intervals.
    if (kSafety * err_s <= tol / 2 * peak || 2 * n > kMaxIntervals)
      break;
    std::memcpy(Eu, Cu, lens * sizeof(double));
    std::memcpy(El, Cl, lens * sizeof(double));
    std::memcpy(Cu, Xu, lens * sizeof(double));
    std::memcpy(Cl, Xl, lens * sizeof(double));
    SC = SX;
    n *= 2;
    SX = tv_grid_solve(pb, ss, n, Xu, Xl, sw);
  }
  const double SA = tv_grid_solve(pb, 1, n, Au, Al, sw);
  const double SB = three ? tv_grid_solve(pb, 2, n, Bu, Bl, sw) : SX;
  double err_t = 0, err_i = 0;
  for (int side = 0; side < 2; ++side) {
    const double *A = side ? Al : Au, *B = side ? Bl : Bu, *D = side ? Dl : Du,
                 *C = side ? Cl : Cu, *X = side ? Xl : Xu;
    double *g = side ? gl : gu;
    for (int i = 0; i <= K2; ++i)
      ct[i] = (A[2 * i] - B[i]) / kTimeRatio;
    if (three) {
      for (int i = 0; i <= K4; ++i) {
        const double R1 = A[4 * i] + ct[2 * i];
        const double R2 = B[2 * i] + (B[2 * i] - D[i]) / kTimeRatio;
        err_t = std::max(err_t, std::fabs(R1 - R2) / kTimeFactor);
      }
    } else {
      for (int i = 0; i <= K2; ++i)
        err_t = std::max(err_t, std::fabs(ct[i]));
    }
    // The spatial correction at the times of the coarsest step, added to
    // the time correction at those of 2h (between them 4-point, the error
    // taken as its difference from the 2-point value; 2-point at the
    // ends).
    double *cs = ct + len2;
    for (int i = 0; i < lens; ++i)
      cs[i] = (X[i] - C[i]) / kSpaceRatio;
    // A beta start's values at t = 0 are its onset's limit in every solve
    // (infinite for shapes below 2): no corrections there.
    if (pb.kind == kStartBeta)
      ct[0] = cs[0] = 0;
    for (int j = 0; j <= K2; ++j) {
      if (ss == 2 || j % 2 == 0) {
        ct[j] += cs[ss == 2 ? j : j / 2];
        continue;
      }
      ct[j] += halfway(cs, j / 2, lens - 1, 4, pb, &err_i);
    }
    for (int k = 0; k <= N; ++k) {
      double c;
      if (k % 2 == 0) {
        c = ct[k / 2];
      } else {
        // Between the neighbours 2i and 2i + 2: 4-point, its error taken
        // as its difference from the 2-point value.
        c = halfway(ct, k / 2, K2, 2, pb, &err_i);
      }
      g[k] = A[k] + c;
    }
  }
  // The readout's error: at the middle of each interval, grid_piece's
  // quintic (its window, grid_window) against those on the windows
  // shifted by one node either way in the same form. The three share the
  // grid values and their errors are c h^6 g^(6) / 720 times the node
  // polynomials at the middle, -3.5 for the centred and 4.9 for the
  // shifted windows: the centred one's error is 0.42 times the difference,
  // taken as kReadShare of the larger one.
  double err_r = 0;
  if (N >= kPieceDegree + 2)
    for (int side = 0; side < 2; ++side) {
      const double *g = side ? gl : gu;
      const GridRead rd = {grid_floor(g, N), pb.breaks, pb.nbreaks,
                           pb.kind == kStartBeta &&
                               (side ? pb.p1 : pb.p2) < kOnsetShape};
      for (int i = 0; i < N; ++i) {
        double y[kPieceDegree + 1];
        const GridWindow w = grid_window(g, N, rd, i, y);
        if (w.m != kPieceDegree + 1)
          continue;
        const double x = i + 0.5, P = grid_window_value(y, w, x, false);
        double d = 0;
        if (w.base == i && w.base == 0) {
          // The interval just after t = 0 read as a break (a beta start's
          // onset): against the quartic in sigma on the window's first
          // five nodes at the points kOnsetReads (the errors in sigma are
          // largest near t = 0), taken kOnsetShare times.
          double y4[kPieceDegree + 1];
          GridWindow w4 = w;
          w4.m = kPieceDegree;
          if (grid_window_shifted(g, N, rd, w4, 0, &w4, y4))
            for (double f : kOnsetReads) {
              const double xf = i + f * f;
              d = std::max(d, std::fabs(grid_window_value(y, w, xf, false) -
                                        grid_window_value(y4, w4, xf, false)));
            }
          err_r = std::max(err_r, kOnsetShare * d);
          continue;
        }
        if (w.base == i) {
          // The interval just after a break (the window cannot shift to
          // either side of it): against the quartic in sigma on the
          // window's first five nodes, whose error is the larger.
          GridWindow w4 = w;
          w4.m = kPieceDegree;
          if (grid_window_shifted(g, N, rd, w4, 0, &w4, y))
            d = std::fabs(P - grid_window_value(y, w4, x, false));
        } else {
          for (int shift = -1; shift <= 1; shift += 2) {
            GridWindow ws;
            if (grid_window_shifted(g, N, rd, w, shift, &ws, y))
              d = std::max(d,
                           std::fabs(P - grid_window_value(y, ws, x, false)));
          }
        }
        err_r = std::max(err_r, kReadShare * d);
      }
    }
  *survival = SA + (SA - SB) / kTimeRatio + (SX - SC) / kSpaceRatio;
  *nx = n;
  peak = max_abs2(gu, gl, len);
  // Values out of the scale of doubles (overflowing exponential factors)
  // are no answer: the error is then infinite.
  for (int k = 0; k <= N; ++k)
    if (!std::isfinite(gu[k]) || !std::isfinite(gl[k]))
      return INFINITY;
  const double err = kSafety * (err_t + err_i + err_s) + err_r;
  if (err == 0)
    return 0;
  return peak > 0 ? err / peak : INFINITY;
}

} // namespace dist
} // namespace velkor
