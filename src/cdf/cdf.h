// Shared constants, the series stopping rule and the two remainder series
// of the distribution function. The diffusion coefficient is fixed at
// s = 0.1, so s^2 = 0.01 throughout.
#ifndef VELKOR_CDF_CDF_H
#define VELKOR_CDF_CDF_H

#include <cmath>

namespace velkor {
namespace cdf {

constexpr int kNodes = 10;                    // points of each quadrature rule
constexpr double kS2 = 0.01;                  // s^2
constexpr double kPi = 3.141592653589793;
constexpr double kPiS2 = 0.031415926535897934; // pi * s^2
constexpr double kLnS4 = 9.210340371976182;   // -ln(s^4) = -2 ln 0.01
constexpr double kZeroDrift = 1e-7;           // drifts below this are zero
constexpr double kEarly = 0.001;              // times this close to lo give 0
constexpr double kClamp = 1e-16;              // results below this give 0
constexpr double kSeriesTol = 1e-29;          // absolute change tolerance
constexpr int kMaxTerms = 5000;               // term cap of every series

// Stopping rule of every series: after a term, stop when the last two
// changes of the running sum are both below kSeriesTol in magnitude and
// the sum is positive (all strict). s2, s1, s0 are the sums after the
// terms before last, last and current.
static inline bool series_converged(double s2, double s1, double s0) {
  return std::fabs(s2 - s1) < kSeriesTol && std::fabs(s1 - s0) < kSeriesTol &&
         s0 > 0;
}

// Remainder D for t > hi (large-time series, start point and non-decision
// time integrated in closed form). vk, wv: the drift grid.
double remainder_late(const double *vk, const double *wv, double a, double a2,
                      double x, double t, double tc, double lo, double zlo,
                      double zhi, double sz, double st);

// Remainder D for lo + 0.001 < t <= hi. vk, wv: the drift grid; zj, wz:
// the start grid (weights summing to 2).
double remainder_window(const double *vk, const double *wv, const double *zj,
                        const double *wz, double a, double a2, double x,
                        double t, double lo, double zlo, double zhi, double sz,
                        double st);

} // namespace cdf
} // namespace velkor

#endif
