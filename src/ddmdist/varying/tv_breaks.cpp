// tv_breaks: the grid indices at which the rate of M (a step in the
// drift) or of a boundary (a kink) jumps, where the passage densities
// have a cusp g(t) - g(t_b) ~ sqrt(t - t_b). Index k is one where the
// increment's change from step k-1..k to k..k+1 is kBreakJump times those
// of the neighbouring steps (and above the rounding of the increments and
// kBreakFloor of the width);
// it is a break when it is a multiple of kTvBlock (the blocks of the
// solves' common mesh start there: the solves on h, 2h and 4h all take a
// step from it) with a block on either side and kTvBlock * 2 steps from
// the last break. The scale of the grading after the breaks is
// kGradeSpan (s / jump)^2 for the largest jump in a rate.
#include "ddmdist/varying/varying.h"

#include <cmath>

namespace velkor {
namespace dist {

namespace {
constexpr double kBreakJump = 8;
constexpr double kBreakRounding = 1e-9;
// (and above kBreakFloor of the width: not the rounding of a boundary
// that has come to rest)
constexpr double kBreakFloor = 1e-8;
constexpr double kBreakSpan = 0.5; // as tv_sub_steps' kGradeSpan
} // namespace

int tv_breaks(const TvProblem &pb, int *k, double *scale) {
  int nb = 0;
  double jump = 0;
  const double *arr[3] = {pb.M, pb.upper, pb.lower};
  for (int i = kTvBlock; i + kTvBlock <= pb.N && nb < kMaxBreaks;
       i += kTvBlock) {
    double d = 0;
    for (const double *x : arr) {
      const double r0 = x[i - 1] - x[i - 2], r1 = x[i] - x[i - 1],
                   r2 = x[i + 1] - x[i], r3 = x[i + 2] - x[i + 1];
      const double d1 = r2 - r1;
      if (std::fabs(d1) > kBreakJump * (std::fabs(r1 - r0) + std::fabs(r3 - r2)) &&
          std::fabs(d1) > kBreakRounding * (std::fabs(r1) + std::fabs(r2)) &&
          std::fabs(d1) > kBreakFloor * (pb.upper[i] - pb.lower[i]))
        d = std::fmax(d, std::fabs(d1) / pb.h);
    }
    if (d > 0 && (nb == 0 || i - k[nb - 1] >= 2 * kTvBlock)) {
      k[nb++] = i;
      jump = std::fmax(jump, d);
    }
  }
  *scale = jump > 0 ? kBreakSpan * (pb.s / jump) * (pb.s / jump) : 0;
  return nb;
}

} // namespace dist
} // namespace velkor
