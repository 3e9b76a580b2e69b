// tv_start_scale: the start's time scale (d/s)^2, d the distance at t = 0
// from the start to the nearest boundary (from a range's nearer end; for
// a beta start kBetaDistance of the width, its bulk's distance).
#include "ddmdist/varying/varying.h"

#include <cmath>

namespace velkor {
namespace dist {

namespace {
constexpr double kBetaDistance = 0.25;
}

double tv_start_scale(const TvProblem &pb) {
  const double W0 = pb.upper[0] - pb.lower[0];
  double d = kBetaDistance * W0;
  if (pb.kind == kStartPoint)
    d = std::fmin(pb.p1 - pb.lower[0], pb.upper[0] - pb.p1);
  else if (pb.kind == kStartUniform)
    d = std::fmin(pb.p1 - pb.p2 / 2 - pb.lower[0],
                  pb.upper[0] - pb.p1 - pb.p2 / 2);
  return d * d / (pb.s * pb.s);
}

} // namespace dist
} // namespace velkor
