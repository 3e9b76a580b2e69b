// cdfdif: joint distribution function P(T <= t, boundary) of the diffusion
// model with drift ~ Normal(v, eta), start ~ Uniform(z - sz/2, z + sz/2)
// and non-decision time ~ Uniform(Ter - st/2, Ter + st/2), s = 0.1.
//
// Drift and start point are averaged by the ten-point Gauss-Hermite and
// Gauss-Legendre rules (prepare_cdf); the value at t is evaluate_cdf's.
// The distribution is defective: it rises to the boundary probability,
// not to 1.
//
// Nothing is validated: st = 0, and sz = 0 past the window, give NaN; a time
// not more than 0.001 past lo (or NaN) gives 0; results below 1e-16 give 0.

#include "cdf/prepared.h"
#include "host/entry.h"

void cdfdif(const double *t, const double *x, const double *par,
            double *out) {
  using namespace velkor::cdf;
  Prepared p;
  prepare_cdf(par, *x, &p);
  *out = evaluate_cdf(&p, *t);
}
