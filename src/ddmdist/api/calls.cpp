// The .Call routines of densities, distribution values, quantiles and the
// log-likelihood.
#include "ddmdist/api/api.h"

extern "C" {

// Densities, or log densities (log TRUE), which may carry their gradient.
// Each takes, last, the count of threads to use (0: the default).
SEXP ddm_density(SEXP t, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta,
                 SEXP sz, SEXP st, SEXP s, SEXP log, SEXP gradient,
                 SEXP threads) {
  using namespace velkor::dist;
  const bool lg = Rf_asLogical(log) == 1, gr = want_gradient(gradient);
  if (gr && !lg)
    Rf_error("internal: the gradient is that of log densities");
  return run(lg ? kLogDensity : kDensity, t, x, a, v, z, Ter, eta, sz, st,
             s, threads, gr);
}

// Distribution values, which may carry their gradient (that of the
// values, not of their logs).
SEXP ddm_cdf(SEXP t, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta,
             SEXP sz, SEXP st, SEXP s, SEXP gradient, SEXP threads) {
  using namespace velkor::dist;
  return run(kCdf, t, x, a, v, z, Ter, eta, sz, st, s, threads,
             want_gradient(gradient));
}

SEXP ddm_quantile(SEXP p, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta,
                  SEXP sz, SEXP st, SEXP s, SEXP threads) {
  return velkor::dist::run(velkor::dist::kQuantile, p, x, a, v, z, Ter, eta,
                           sz, st, s, threads);
}

// Sum of the log densities: one number, with the flag attribute; with
// gradient, also the log densities' gradient (one row per trial) and its
// flag. The sum is taken in trial order after all log densities are
// formed, so it is the same for any number of threads.
SEXP ddm_loglik(SEXP t, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta,
                SEXP sz, SEXP st, SEXP s, SEXP gradient, SEXP threads) {
  using namespace velkor::dist;
  SEXP ld = PROTECT(run(kLogDensity, t, x, a, v, z, Ter, eta, sz, st, s,
                        threads, want_gradient(gradient)));
  const double *l = REAL(ld);
  double sum = 0;
  for (int i = 0; i < LENGTH(ld); ++i)
    sum += l[i];
  SEXP out = PROTECT(Rf_ScalarReal(sum));
  const char *keep[3] = {"flag", "gradient", "gradient_flag"};
  for (const char *name : keep) {
    SEXP attr = Rf_getAttrib(ld, Rf_install(name));
    if (attr != R_NilValue)
      Rf_setAttrib(out, Rf_install(name), attr);
  }
  UNPROTECT(2);
  return out;
}

} // extern "C"
