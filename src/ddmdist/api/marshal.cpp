// The arguments of the .Call routines, and the run of one kind of values
// over them.
#include "ddmdist/api/api.h"

#include <R.h>

#include <algorithm>

namespace velkor {
namespace dist {

// Turns the R vectors of a .Call into one argument record and a thread plan, then evaluates one
// kind of values over them into a fresh R vector. run checks that t is double before args_of takes
// REAL(t), since args_of itself checks only the other columns. The record points into R's own
// vectors, so these must outlive the evaluation.
Args args_of(SEXP t, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta,
             SEXP sz, SEXP st, SEXP s) {
  Args g;
  g.n = LENGTH(t);
  g.ncol = kCols;
  g.t = REAL(t);
  SEXP cols[kCols] = {x, a, v, z, Ter, eta, sz, st, s};
  for (int c = 0; c < kCols; ++c) {
    // A column has 1 to n values; with n = 0 its length is not checked.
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

Threads thread_plan(SEXP threads) {
  const int len = Rf_length(threads);
  if ((len != 1 && len != 3) || !Rf_isNumeric(threads))
    Rf_error("internal: threads must be a count, alone or with two costs");
  const int n = Rf_asInteger(threads);
  // Zero passes; a missing count arrives as NA_INTEGER.
  if (n == NA_INTEGER || n < 0)
    Rf_error("internal: threads must be a count");
  const int most = std::min(n, kMaxWorkers);
  if (len == 1)
    return idle_threads(most);
  if (TYPEOF(threads) != REALSXP)
    Rf_error("internal: threads with costs must be a double vector");
  const double two = REAL(threads)[1], more = REAL(threads)[2];
  // Written as negated comparisons so that NaN, which fails each of them, is refused along with
  // negative and infinite costs.
  if (!(two >= 0 && two < R_PosInf) || !(more >= 0 && more < R_PosInf))
    Rf_error("internal: the costs of threads must be seconds");
  return measured_threads(most, two, more);
}

SEXP run(Kind kind, SEXP t, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter,
         SEXP eta, SEXP sz, SEXP st, SEXP s, SEXP threads,
         bool gradient) {
  if (TYPEOF(t) != REALSXP)
    Rf_error("internal: times must be a double vector");
  const Args g = args_of(t, x, a, v, z, Ter, eta, sz, st, s);
  const Threads th = thread_plan(threads);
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
                            th, &ar, true);
  // The attribute is set only for a nonzero flag.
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
  // NA_LOGICAL is a nonzero int, so it is refused before the comparison with 1 could read it as
  // FALSE.
  if (g == NA_LOGICAL)
    Rf_error("internal: gradient must be TRUE or FALSE");
  return g == 1;
}

} // namespace dist
} // namespace velkor
