// The arguments of the .Call routines, and the run of one kind of values
// over them.
#include "ddmdist/api/api.h"

#include <R.h>

#include <algorithm>

namespace velkor {
namespace dist {

Args args_of(SEXP t, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta,
             SEXP sz, SEXP st, SEXP s) {
  Args g;
  g.n = LENGTH(t);
  g.ncol = kCols;
  g.t = REAL(t);
  SEXP cols[kCols] = {x, a, v, z, Ter, eta, sz, st, s};
  for (int c = 0; c < kCols; ++c) {
    if (TYPEOF(cols[c]) != REALSXP ||
        (g.n > 0 && (LENGTH(cols[c]) == 0 || LENGTH(cols[c]) > g.n)))
      Rf_error("internal: argument %d must be a double vector of length "
               "1 to %d", c + 2, g.n);
    g.col[c] = REAL(cols[c]);
    g.len[c] = LENGTH(cols[c]);
  }
  g.na = NA_REAL;
  return g;
}

int thread_count(SEXP threads) {
  const int n = Rf_asInteger(threads);
  if (n == NA_INTEGER || n < 0)
    Rf_error("internal: threads must be a count");
  return std::min(n, kMaxWorkers);
}

SEXP run(Kind kind, SEXP t, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter,
         SEXP eta, SEXP sz, SEXP st, SEXP s, SEXP threads,
         bool gradient) {
  if (TYPEOF(t) != REALSXP)
    Rf_error("internal: times must be a double vector");
  const Args g = args_of(t, x, a, v, z, Ter, eta, sz, st, s);
  const int nthreads = thread_count(threads);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, g.n));
  SEXP grad = R_NilValue;
  if (gradient) {
    grad = PROTECT(Rf_allocMatrix(REALSXP, g.n, kTimeConstant.nslopes));
    Rf_setAttrib(out, Rf_install("gradient"), grad);
    UNPROTECT(1); // held by out
  }
  int gflag = 0;
  Arena ar = {nullptr, nullptr};
  const int flag = evaluate(kTimeConstant, kind, g, REAL(out),
                            gradient ? REAL(grad) : nullptr, &gflag,
                            nthreads, &ar, true);
  if (flag) {
    SEXP f = PROTECT(Rf_ScalarInteger(flag));
    Rf_setAttrib(out, Rf_install("flag"), f);
    UNPROTECT(1);
  }
  if (gflag) {
    SEXP f = PROTECT(Rf_ScalarInteger(gflag));
    Rf_setAttrib(out, Rf_install("gradient_flag"), f);
    UNPROTECT(1);
  }
  UNPROTECT(1);
  return out;
}

bool want_gradient(SEXP gradient) {
  const int g = Rf_asLogical(gradient);
  if (g == NA_LOGICAL)
    Rf_error("internal: gradient must be TRUE or FALSE");
  return g == 1;
}

} // namespace dist
} // namespace velkor
