// drift_cuts: the ends of the panels over which prob_lower and
// prob_lower_slopes average over the drift v + eta x, x ~ Normal(0, 1),
// |x| <= kDriftRange (the normal mass outside is 1.5e-23): fixed panels
// that the 15-point rule resolves for the normal alone, split where the
// drift is 0, since the integrand turns steeply there when a eta is large
// (its poles lie pi/a from the real axis), with cuts around that point at
// w 2^k, w = 1/(a eta) the width of the step in x, up to kGrading.

#include "ddmdist/boundary/boundary.h"

#include <algorithm>
#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kDriftRange = 10;
constexpr double kGrading = 1.5;
constexpr int kBreaks = 9;
constexpr double kBreak[kBreaks] = {-10, -6, -3.5, -1.5, 0, 1.5, 3.5, 6, 10};
static_assert(kDriftCuts >= kBreaks + 1 + 2, "room for the cuts");

// std::sort's own comparison, by a type of namespace std, would make its
// instantiation a default-visibility symbol of the library (Clang emits it
// so, despite -fvisibility=hidden); a comparison of this file keeps it
// internal, and the library exports its marked entry point alone.
struct Less {
  bool operator()(double x, double y) const { return x < y; }
};

} // namespace

int drift_cuts(const Model &m, double *cut) {
  int n = 0;
  for (int i = 0; i < kBreaks; ++i)
    cut[n++] = kBreak[i];
  const double x0 = -m.v / m.eta;
  if (std::fabs(x0) < kDriftRange) {
    cut[n++] = x0;
    const double w = 1 / (m.a * m.eta);
    for (double d = w; d < kGrading && n + 2 <= kDriftCuts; d *= 2) {
      if (std::fabs(x0 + d) < kDriftRange)
        cut[n++] = x0 + d;
      if (std::fabs(x0 - d) < kDriftRange)
        cut[n++] = x0 - d;
    }
  }
  std::sort(cut, cut + n, Less());
  return n;
}

} // namespace dist
} // namespace velkor
