// tv_sub_steps: the sub-steps of each grid step in block b (grid steps
// kTvBlock b to kTvBlock b + kTvBlock - 1): about Tg / t at the block's
// middle t (Tg = kGradeSpan tv_start_scale, t at least Tg / kGradeFloor),
// at most kMaxSub, so that the sub-steps are near h t / Tg where the
// passages rise, and h from Tg on; kMaxSub in the first block of a solve
// that starts from the start's grid weights.
#include "ddmdist/varying/varying.h"

#include <cmath>

namespace velkor {
namespace dist {

namespace {
constexpr double kGradeSpan = 0.5;
constexpr double kGradeFloor = 100;
constexpr int kMaxSub = 64;
} // namespace

int tv_sub_steps(const TvProblem &pb, int block) {
  // The first block of a solve from the start's own weights (no smooth
  // start): the most sub-steps, for the damped steps and the start's
  // sharp features.
  if (block == 0 && pb.start_block < 0)
    return kMaxSub;
  const double Tg = kGradeSpan * tv_start_scale(pb);
  const double t = std::fmax((block + 0.5) * kTvBlock * pb.h, Tg / kGradeFloor);
  const double m = std::ceil(Tg / t);
  // (NaN, from scales out of the range of doubles: no grading.)
  return !(m > 1) ? 1 : m > kMaxSub ? kMaxSub : int(m);
}

} // namespace dist
} // namespace velkor
