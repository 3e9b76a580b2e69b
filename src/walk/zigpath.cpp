// zigpath: n response times of a discrete random walk with fixed drift v,
// start z, boundaries 0 and a, diffusion coefficient s and non-decision
// time Ter. Each step lasts dt = 5e-5, moves s sqrt(dt) and goes down with
// probability p = 0.5 (1 - v sqrt(dt)/s), one R uniform per step.
//
// The first step is taken before either boundary test; a trial is recorded
// once, at the upper boundary when x >= a after a step, else at the lower
// one when x <= 0 (or x is NaN, which only infinite z and s can produce).
// Its time is 5e-5 summed once per step but the last, plus Ter. Entries of
// both vectors without a time hold -1.
//
// R may stop a call at a poll: after each trial, and after every 2^20 steps
// of a trial that goes on.
//
// Status: 0 done; -1 a negative or not finite; -2 s not a positive number,
// or so small that the step s sqrt(dt) is 0; -3 z not a number. Refused
// calls draw nothing, write nothing else and leave R's generator state
// unstored.

#include "host/entry.h"
#include "host/services.h"

#include <cmath>

namespace {

constexpr double kDt = 5e-5;
constexpr double kSqrtDt = 0.007071067811865475; // sqrt(5e-5)
constexpr double kNoTime = -1;
constexpr int kPollSteps = 1 << 20; // steps between polls inside a trial

} // namespace

void zigpath(const double *v_, const double *a_, const double *z_,
             const double *s_, const double * /*eta2*/, const double * /*sz*/,
             const double *Ter_, const double * /*st*/, const int *n_,
             int *status, double *upper, double *lower) {
  using namespace velkor;
  host::rng_load();
  *status = 0;
  const double v = *v_, a = *a_, z = *z_, s = *s_, Ter = *Ter_;
  if (a < 0 || !std::isfinite(a)) {
    *status = -1;
    return;
  }
  const double step = s * kSqrtDt;
  if (!(s > 0) || step == 0) { // a walk that never moves
    *status = -2;
    return;
  }
  if (std::isnan(z)) {
    *status = -3;
    return;
  }

  const double p = (1 - (kSqrtDt * v) / s) * 0.5;
  // Moves indexed by (u < p): up, or down (x + -step is exactly x - step);
  // the table lookup keeps the unpredictable choice free of branches.
  const double move[2] = {step, -step};
  const int n = *n_;
  if (n <= 0) {
    host::rng_store();
    return;
  }
  for (int i = 0; i < n; ++i)
    upper[i] = lower[i] = kNoTime;

  int nU = 0, nL = 0;
  for (int trial = 0; trial < n; ++trial) {
    double x = z, t = 0;
    int side = 0; // 1 upper, -1 lower, 0 still walking
    while (side == 0) {
      for (int left = kPollSteps; left > 0; --left) {
        x = x + move[host::unif(0, 1) < p];
        if (x >= a) {
          side = 1;
          break;
        }
        if (!(x > 0)) {
          side = -1;
          break;
        }
        t = t + kDt;
      }
      if (side == 0)
        host::poll();
    }
    if (side > 0)
      upper[nU++] = t;
    else
      lower[nL++] = t;
    host::poll();
  }

  for (int i = 0; i < nU; ++i)
    upper[i] = upper[i] + Ter;
  for (int i = 0; i < nL; ++i)
    lower[i] = lower[i] + Ter;
  host::rng_store();
}
