// The R services the computations use, as thin forwarders. The numerical
// code calls only these, so that every use of the host is visible here.
//
// rng_load/rng_store bracket the draws of one simulator call; unif and
// norm draw from R's generator; poll lets R act on a pending interrupt
// (and on setTimeLimit), and, like fail, may leave by longjmp: frames that
// call them must hold nothing with a destructor.
#ifndef VELKOR_HOST_SERVICES_H
#define VELKOR_HOST_SERVICES_H

#define R_NO_REMAP
#include <R_ext/Error.h>
#include <R_ext/Random.h>
#include <R_ext/Utils.h>
#include <Rmath.h>

namespace velkor {
namespace host {

static inline void rng_load() { GetRNGstate(); }
static inline void rng_store() { PutRNGstate(); }
static inline double unif(double lo, double hi) { return Rf_runif(lo, hi); }
static inline double norm(double mu, double sd) { return Rf_rnorm(mu, sd); }
static inline void poll() { R_CheckUserInterrupt(); }
static inline double pow_di(double x, int n) { return R_pow_di(x, n); }

// Raises an R error with a fixed message; does not return.
[[noreturn]] static inline void fail(const char *msg) {
  Rf_error("%s", msg);
}

} // namespace host
} // namespace velkor

#endif
