// tv_sub_steps: the sub-steps of each grid step in block b (grid steps
// kTvBlock b to kTvBlock b + kTvBlock - 1): about Tg / t at the block's
// middle t (Tg = kGradeSpan tv_start_scale, t at least Tg / kGradeFloor),
// at most kMaxSub, so that the sub-steps are near h t / Tg where the
// passages rise, and h from Tg on; kMaxSub in the first block of a solve
// that starts from the start's grid weights; likewise after a break
// (tv_breaks) on the breaks' time scale, kMaxSub in the block that starts
// at one.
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
  int mg = !(m > 1) ? 1 : m > kMaxSub ? kMaxSub : int(m);
  // After a break, graded as after t = 0 on the breaks' scale: the most
  // in the block that starts at it.
  int kb = -1;
  for (int b = 0; b < pb.nbreaks; ++b)
    if (pb.breaks[b] <= block * kTvBlock)
      kb = pb.breaks[b];
  if (kb >= 0) {
    if (kb == block * kTvBlock)
      return kMaxSub;
    const double tau = ((block + 0.5) * kTvBlock - kb) * pb.h;
    const double mb = std::ceil(pb.break_scale / tau);
    if (mb > mg)
      mg = mb > kMaxSub ? kMaxSub : int(mb);
  }
  return mg;
}

} // namespace dist
} // namespace velkor
