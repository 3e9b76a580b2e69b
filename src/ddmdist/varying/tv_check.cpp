// tv_check: whether the inputs of a solve are ones it can work on: a
// finite step h > 0; an even N >= 2; finite cumulative drift M with
// M_0 = 0 and finite boundaries with upper_k > lower_k at every k; a start
// of a known kind strictly inside the boundaries at t = 0 (a point, or a
// uniform range of width >= 0 within them) or beta shapes > 0; s finite
// and > 0; tol in (0, 1). The first fault found is returned with its
// index k (the time t_k = k h for the arrays).
#include "ddmdist/varying/varying.h"

#include <cmath>

namespace velkor {
namespace dist {

TvCheck tv_check(double h, const double *M, const double *upper,
                 const double *lower, int len, const double *start,
                 double s, double tol) {
  if (!std::isfinite(h) || h <= 0)
    return {kTvStep, 0};
  const int N = len - 1;
  if (N < 2 || N % 2 != 0)
    return {kTvLength, 0};
  for (int k = 0; k <= N; ++k) {
    if (!std::isfinite(M[k]) || (k == 0 && M[0] != 0))
      return {kTvDriftValue, k};
    if (!std::isfinite(upper[k]))
      return {kTvUpperValue, k};
    if (!std::isfinite(lower[k]))
      return {kTvLowerValue, k};
    if (!(upper[k] > lower[k]))
      return {kTvBoundsMeet, k};
  }
  const double kind = start[0], p1 = start[1], p2 = start[2];
  if (!(kind == kStartPoint || kind == kStartUniform || kind == kStartBeta) ||
      !std::isfinite(p1) || !std::isfinite(p2))
    return {kTvStartKind, 0};
  if (kind == kStartPoint && !(p1 > lower[0] && p1 < upper[0]))
    return {kTvStartOutside, 0};
  if (kind == kStartUniform &&
      !(p2 >= 0 && p1 - p2 / 2 > lower[0] && p1 + p2 / 2 < upper[0]))
    return {kTvStartOutside, 0};
  if (kind == kStartBeta && !(p1 > 0 && p2 > 0))
    return {kTvStartShape, 0};
  if (!std::isfinite(s) || s <= 0)
    return {kTvDiffusion, 0};
  if (!std::isfinite(tol) || tol <= 0 || tol >= 1)
    return {kTvTolerance, 0};
  return {kTvOk, 0};
}

} // namespace dist
} // namespace velkor
