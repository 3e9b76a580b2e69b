// tv_solve: the decision-time densities of the time-varying model at the
// grid times, with error control (varying.h). The solve starts smooth
// where it can (tv_smooth_start). Solves on (h, n), (h, n/2) and (h, n/4)
// give the spatial Richardson values R_n = g_n + (g_n - g_n/2)/15 and
// R_n/2 = g_n/2 + (g_n/2 - g_n/4)/15 (the compact differences are of
// fourth order) and the spatial estimate max |R_n - R_n/2| / kSpaceFactor;
// n is doubled while kSafety times that is above tol/2 of the peak (the
// first n from the start's distance to the nearest boundary and tol).
// Solves on (2h, n) and (4h, n) give the same in time (second order) at
// the times of the 4h grid (two levels only, h against 2h with the error
// of the plain solve, when N / 4 < 2). The densities returned are g + (g - g_2h)/3 +
// (g - g_n/2)/15, the time correction at the odd grid times interpolated
// from its neighbours (4-point, its error taken as its difference from
// the 2-point value; 2-point at the ends). The error returned is kSafety
// times the sum of those estimates, plus the readout's (grid_piece's
// quintic against those of the windows shifted by a node), over the
// combined densities' peak (0 when every density is 0; infinite when a
// value is not finite).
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
// The first n spans the start's distance to the nearest boundary in
// kStartSpan (tol/kSpanTol)^(-1/4) intervals.
constexpr double kStartSpan = 4;
constexpr double kSpanTol = 1e-4;
// The distance of a beta start taken for the first n.
constexpr double kBetaDistance = 0.25;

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
  const double want = kStartSpan * std::pow(kSpanTol / tol, 0.25) / d;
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
  return 6 * size_t(N + 1) + 2 * size_t(N / 2 + 1) + 2 * size_t(N / 4 + 1) +
         8 * size_t(kMaxIntervals + 1) + N / 2 + 1;
}

double tv_solve(const TvProblem &problem, double tol, double *gu, double *gl,
                double *survival, int *nx, double *work) {
  TvProblem pb = problem;
  tv_smooth_start(pb, tol);
  const int N = pb.N, len = N + 1, K2 = N / 2, K4 = N / 4;
  double *Au = work, *Al = Au + len, *Cu = Al + len, *Cl = Cu + len,
         *Eu = Cl + len, *El = Eu + len;
  double *Bu = El + len, *Bl = Bu + (K2 + 1), *Du = Bl + (K2 + 1),
         *Dl = Du + (K4 + 1), *ct = Dl + (K4 + 1), *sw = ct + (K2 + 1);
  int n = first_intervals(pb, tol);
  double SA = tv_grid_solve(pb, 1, n, Au, Al, sw);
  double SC = tv_grid_solve(pb, 1, n / 2, Cu, Cl, sw);
  tv_grid_solve(pb, 1, n / 4, Eu, El, sw);
  double err_s, peak;
  for (;;) {
    peak = max_abs2(Au, Al, len);
    err_s = std::max(space_estimate(Au, Cu, Eu, len),
                     space_estimate(Al, Cl, El, len));
    // The loop ends: met, or at the most intervals.
    if (kSafety * err_s <= tol / 2 * peak || 2 * n > kMaxIntervals)
      break;
    std::memcpy(Eu, Cu, len * sizeof(double));
    std::memcpy(El, Cl, len * sizeof(double));
    std::memcpy(Cu, Au, len * sizeof(double));
    std::memcpy(Cl, Al, len * sizeof(double));
    SC = SA;
    n *= 2;
    SA = tv_grid_solve(pb, 1, n, Au, Al, sw);
  }
  const double SB = tv_grid_solve(pb, 2, n, Bu, Bl, sw);
  const bool three = K4 >= 2;
  if (three)
    tv_grid_solve(pb, 4, n, Du, Dl, sw);
  double err_t = 0, err_i = 0;
  for (int side = 0; side < 2; ++side) {
    const double *A = side ? Al : Au, *B = side ? Bl : Bu, *D = side ? Dl : Du,
                 *C = side ? Cl : Cu;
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
    for (int k = 0; k <= N; ++k) {
      double c;
      if (k % 2 == 0) {
        c = ct[k / 2];
      } else {
        // Between the neighbours 2i and 2i + 2: 4-point, its error taken
        // as its difference from the 2-point value.
        const int i = k / 2;
        const double c2 = (ct[i] + ct[i + 1]) / 2;
        c = c2;
        if (i >= 1 && i + 2 <= K2) {
          c = (-ct[i - 1] + 9 * ct[i] + 9 * ct[i + 1] - ct[i + 2]) / 16;
          err_i = std::max(err_i, std::fabs(c - c2));
        } else {
          err_i = std::max(err_i, std::fabs(c2));
        }
      }
      g[k] = A[k] + c + (A[k] - C[k]) / kSpaceRatio;
    }
  }
  // The readout's error: at the middle of each interval, grid_piece's
  // quintic (nodes i-2..i+3) against those on the windows shifted by one
  // node either way. The three share the grid values and their errors are
  // c h^6 g^(6) / 720 times the node polynomials at the middle, -3.5 for
  // the centred and 4.9 for the shifted windows: the centred one's error
  // is 0.42 times the difference, taken as kReadShare of the larger one.
  double err_r = 0;
  if (N >= kPieceDegree + 2)
    for (int side = 0; side < 2; ++side) {
      const double *g = side ? gl : gu;
      const bool zeros = g[0] == 0; // as grid_piece: 0 before t = 0
      for (int i = 0; i < N; ++i) {
        double P[3];
        bool ok = true;
        for (int w = 0; w < 3 && ok; ++w) {
          const int i0 = i - 3 + w; // windows i-3.., i-2.., i-1..
          if (i0 + kPieceDegree > N || (i0 < 0 && !zeros)) {
            ok = false;
            break;
          }
          const double x = i + 0.5 - i0;
          double sum = 0;
          for (int j = 0; j <= kPieceDegree; ++j) {
            if (i0 + j < 0)
              continue;
            double L = 1;
            for (int m = 0; m <= kPieceDegree; ++m)
              if (m != j)
                L *= (x - m) / (j - m);
            sum += L * g[i0 + j];
          }
          P[w] = sum;
        }
        if (ok)
          err_r = std::max(err_r, kReadShare * std::max(std::fabs(P[1] - P[0]),
                                                        std::fabs(P[1] - P[2])));
      }
    }
  *survival = SA + (SA - SB) / kTimeRatio + (SA - SC) / kSpaceRatio;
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
