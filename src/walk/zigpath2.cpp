// zigpath2: n response times of the diffusion model with across-trial
// variability by a discrete random walk. Per trial, in this order of R
// draws: drift ~ Normal(v, sqrt(eta2)), Ter_k = Ter + Uniform(-st/2, st/2),
// start x = z + Uniform(-sz/2, sz/2), then one uniform per step. A step
// lasts dt' (dt, or 5e-5 when dt is not positive), moves s sqrt(dt') and
// goes down with probability p = 0.5 (1 - drift sqrt(dt')/s).
//
// The walk steps while 0 < x < a; a start outside takes no step. The trial
// is recorded once, at the upper boundary when x >= a, else at the lower
// one (x <= 0 or NaN), with time k dt' + Ter_k after k steps. Entries past
// each vector's count are not written. Status is always 0; a negative or
// infinite a, a non-positive s and a step s sqrt(dt') that underflows to 0
// (a walk that never moves) raise R errors before any draw. R may stop a
// call at a poll: after each trial, and after every 2^20 steps of a trial
// that goes on.

#include "host/entry.h"
#include "host/services.h"

#include <cmath>

namespace {

constexpr double kDefaultDt = 5e-5;
constexpr int kPollSteps = 1 << 20; // steps between polls inside a trial

} // namespace

void zigpath2(const double *v_, const double *a_, const double *z_,
              const double *s_, const double *eta2_, const double *sz_,
              const double *Ter_, const double *st_, const int *n_,
              int *status, const double *dt_, double *upper, double *lower) {
  using namespace velkor;
  host::rng_load();
  *status = 0;
  const double v = *v_, a = *a_, z = *z_, s = *s_, eta2 = *eta2_, sz = *sz_,
               Ter = *Ter_, st = *st_, dt = *dt_;
  if (a < 0)
    host::fail("Upper bound a should be greater than lower bound 0.");
  if (std::isinf(a))
    host::fail("Upper bound a should be finite.");
  if (s <= 0)
    host::fail("s should be greater than 0.");

  const double dtp = dt > 0 ? dt : kDefaultDt;
  const double r = std::sqrt(dtp);
  const double step = r * s;
  if (step == 0)
    host::fail("The step s * sqrt(dt) should be greater than 0.");
  const double sd = std::sqrt(eta2);
  // Moves indexed by (u < p), as in zigpath: branch-free steps.
  const double move[2] = {step, -step};
  const int n = *n_;

  int nU = 0, nL = 0;
  for (int trial = 0; trial < n; ++trial) {
    const double drift = host::norm(v, sd);
    const double Terk = Ter + host::unif(-0.5 * st, 0.5 * st);
    double x = z + host::unif(-0.5 * sz, 0.5 * sz);
    const double p = (1 - (drift * r) / s) * 0.5;
    // 64-bit count: a walk past 2^31 steps must not wrap its time.
    long long k = 0;
    for (;;) {
      for (int left = kPollSteps; left > 0 && x < a && x > 0; --left) {
        ++k;
        x = x + move[host::unif(0, 1) < p];
      }
      if (!(x < a && x > 0))
        break;
      host::poll();
    }
    const double time = dtp * static_cast<double>(k) + Terk;
    if (x >= a)
      upper[nU++] = time;
    else
      lower[nL++] = time;
    host::poll();
  }
  host::rng_store();
}
