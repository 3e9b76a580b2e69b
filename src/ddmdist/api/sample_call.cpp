// The .Call routine of samples: R's uniforms drawn in trial order, then
// the family's sampler group by group.
#include "ddmdist/api/api.h"
#include "host/services.h"

#include <R.h>
#include <R_ext/Random.h>

extern "C" {

// n samples of the model, parameters a .. s recycled to n: a list of the
// response times and the response codes (1 upper, 2 lower; NA where a
// parameter is NA, and such a trial draws nothing). Per trial, in trial
// order, R's generator gives the response's uniform, the decision time's
// and, when st > 0, the non-decision time's.
SEXP ddm_sample(SEXP n_, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta, SEXP sz,
                SEXP st, SEXP s) {
  using namespace velkor::dist;
  const int n = Rf_asInteger(n_);
  if (n == NA_INTEGER || n < 0)
    Rf_error("internal: n must be a count");
  SEXP times = PROTECT(Rf_allocVector(REALSXP, n));
  SEXP zero = PROTECT(Rf_ScalarReal(0));
  const Args g = args_of(times, zero, a, v, z, Ter, eta, sz, st, s);
  const Family &fam = kTimeConstant;
  const int D = fam.max_draws;
  double *u = reinterpret_cast<double *>(
      R_alloc(D * size_t(n) + 1, sizeof(double)));
  bool *na = reinterpret_cast<bool *>(R_alloc(n > 0 ? n : 1, sizeof(bool)));
  mark_na(g, na);
  velkor::host::rng_load();
  for (int i = 0; i < n; ++i) {
    if (na[i])
      continue;
    const int draws = fam.draws(g, i);
    for (int d = 0; d < D; ++d)
      u[D * size_t(i) + d] = d < draws ? unif_rand() : 0;
  }
  velkor::host::rng_store();
  int *idx = reinterpret_cast<int *>(R_alloc(n > 0 ? n : 1, sizeof(int)));
  int *end = reinterpret_cast<int *>(R_alloc(n > 0 ? n : 1, sizeof(int)));
  Arena ar = {nullptr, nullptr};
  const int groups = group_positions(g, na, nullptr, idx, end, &ar, true);
  SEXP code = PROTECT(Rf_allocVector(INTSXP, n));
  double *rt = REAL(times);
  int *cd = INTEGER(code);
  for (int i = 0; i < n; ++i)
    if (na[i]) {
      rt[i] = NA_REAL;
      cd[i] = NA_INTEGER;
    }
  const int flag = fam.sample(g, idx, end, groups, u, rt, cd);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(out, 0, times);
  SET_VECTOR_ELT(out, 1, code);
  if (flag)
    Rf_setAttrib(out, Rf_install("flag"), Rf_ScalarInteger(flag));
  UNPROTECT(4);
  return out;
}

} // extern "C"
