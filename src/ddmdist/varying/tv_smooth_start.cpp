// tv_smooth_start: the time from which the solve starts from the smooth
// density of the process not yet absorbed (a normal, or a uniform range
// spread by one) instead of the start's own weights, whose point or edges
// the grid resolves only in O(dy^4) after a while: the last point of the
// common mesh (tv_sub_steps; a multiple of 4h / m in block b) before t*,
// where the passages so far are negligible, exp(-d^2 / (2 s^2 t*)) =
// kTailShare tol, d the least distance up to t* between the boundaries and
// the start's ends moved by M (the grid values, and those at t* by linear
// interpolation), from the distance at t = 0 and shrunk with d (at most
// kRounds rounds). None for a beta start (smooth already) or where t* falls
// before the first sub-step.
#include "ddmdist/varying/varying.h"

#include <algorithm>
#include <cmath>

namespace velkor {
namespace dist {

namespace {
constexpr double kTailShare = 1e-4;
constexpr int kRounds = 8;
} // namespace

void tv_smooth_start(TvProblem &pb, double tol) {
  pb.start_block = pb.start_sub = -1;
  if (pb.kind == kStartBeta)
    return;
  const double lo = pb.kind == kStartPoint ? pb.p1 : pb.p1 - pb.p2 / 2,
               hi = pb.kind == kStartPoint ? pb.p1 : pb.p1 + pb.p2 / 2;
  const double E = std::log(1 / (kTailShare * tol));
  double d = std::min(lo - pb.lower[0], pb.upper[0] - hi);
  double t = 0;
  for (int round = 0; round < kRounds; ++round) {
    t = d * d / (2 * E * pb.s * pb.s);
    if (!(t < pb.N * pb.h))
      return; // (or not finite: no smooth start)
    // The least distance up to t.
    const int kt = std::min(int(t / pb.h), pb.N - 1);
    double dmin = d;
    for (int k = 0; k <= kt + 1; ++k) {
      double U = pb.upper[k], L = pb.lower[k], M = pb.M[k];
      if (k == kt + 1) {
        const double f = t / pb.h - kt;
        U = pb.upper[kt] + f * (pb.upper[kt + 1] - pb.upper[kt]);
        L = pb.lower[kt] + f * (pb.lower[kt + 1] - pb.lower[kt]);
        M = pb.M[kt] + f * (pb.M[kt + 1] - pb.M[kt]);
      }
      dmin = std::min(dmin, std::min(lo + M - L, U - hi - M));
    }
    if (!(dmin > 0))
      return;
    if (dmin >= d)
      break;
    d = dmin;
  }
  // The mesh point at or before t.
  const double H = kTvBlock * pb.h;
  const int b = int(t / H);
  pb.start_block = b; // the mesh of a solve with a smooth start
  const int m = tv_sub_steps(pb, b);
  pb.start_block = -1;
  const int j = int((t - b * H) / (H / m));
  if ((b == 0 && j == 0) || b * kTvBlock + kTvBlock * double(j) / m >= pb.N)
    return;
  pb.start_block = b;
  pb.start_sub = j;
}

} // namespace dist
} // namespace velkor
