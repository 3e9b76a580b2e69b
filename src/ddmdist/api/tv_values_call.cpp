// The .Call routine of the time-varying model's readout: a grid density's
// values at response times (varying/tv_value_at.cpp), its arguments
// checked with messages naming them.
#include "ddmdist/api/api.h"
#include "ddmdist/varying/varying.h"

#include <R.h>

#include <cmath>

extern "C" {

// The density (what 0) or defective distribution function (what 1) at
// the times t of the response-time distribution whose decision-time
// density is g at t_k = k h, with a non-decision time uniform on Ter +-
// w/2 (nd_kind 0) or normal(Ter, w) (nd_kind 1); Ter and w of length 1 or
// that of t. Positions whose value needed the grid past its end (the
// density there NA) are marked in the logical attribute "past" (present
// only when one is). The attribute "breaks" of g (as the solve returns
// it) keeps the readout from reading across a jump in a rate; "onset"
// (TRUE, a beta start's) has it read t = 0 as such a jump.
SEXP ddm_tv_values(SEXP h_, SEXP g_, SEXP what_, SEXP nd_kind_, SEXP Ter_,
                   SEXP w_, SEXP t_) {
  using namespace velkor::dist;
  if (TYPEOF(h_) != REALSXP || XLENGTH(h_) != 1 || !std::isfinite(REAL(h_)[0]) ||
      REAL(h_)[0] <= 0)
    Rf_error("'h' must be a number > 0");
  const double h = REAL(h_)[0];
  if (TYPEOF(g_) != REALSXP || XLENGTH(g_) < 3 || XLENGTH(g_) % 2 != 1)
    Rf_error("'g' must be a double vector of odd length >= 3");
  const int N = int(XLENGTH(g_)) - 1;
  const double *g = REAL(g_);
  for (int k = 0; k <= N; ++k)
    if (!std::isfinite(g[k]))
      Rf_error("'g' must be finite: it is not at t = %g", k * h);
  const int what = Rf_asInteger(what_), nd_kind = Rf_asInteger(nd_kind_);
  if (what != 0 && what != 1)
    Rf_error("'what' must be 0 (density) or 1 (distribution function)");
  if (nd_kind != 0 && nd_kind != 1)
    Rf_error("'nd_kind' must be 0 (uniform) or 1 (normal)");
  if (TYPEOF(t_) != REALSXP)
    Rf_error("'t' must be a double vector");
  const R_xlen_t n = XLENGTH(t_);
  if (TYPEOF(Ter_) != REALSXP || (XLENGTH(Ter_) != 1 && XLENGTH(Ter_) != n))
    Rf_error("'Ter' must be a double vector of length 1 or that of 't'");
  if (TYPEOF(w_) != REALSXP || (XLENGTH(w_) != 1 && XLENGTH(w_) != n))
    Rf_error("'w' must be a double vector of length 1 or that of 't'");
  const double *Ter = REAL(Ter_), *w = REAL(w_), *t = REAL(t_);
  const R_xlen_t nT = XLENGTH(Ter_), nw = XLENGTH(w_);
  for (R_xlen_t i = 0; i < nT; ++i)
    if (!std::isfinite(Ter[i]))
      Rf_error("'Ter' must be finite");
  for (R_xlen_t i = 0; i < nw; ++i)
    if (!std::isfinite(w[i]) || w[i] < 0)
      Rf_error("'w' must be finite and >= 0");
  // The cumulative only where a value needs it (a distribution function,
  // a density over a window of uniform non-decision times).
  bool cumulative = what == 1;
  for (R_xlen_t i = 0; i < nw && !cumulative && nd_kind == 0; ++i)
    cumulative = w[i] > 0;
  // The breaks of the solve (attribute "breaks": grid indices 0 < k < N,
  // ascending), if any.
  SEXP br = Rf_getAttrib(g_, Rf_install("breaks"));
  const int nb = br == R_NilValue ? 0 : int(XLENGTH(br));
  int *breaks = reinterpret_cast<int *>(R_alloc(nb > 0 ? nb : 1, sizeof(int)));
  for (int b = 0; b < nb; ++b) {
    const double k = TYPEOF(br) == INTSXP ? INTEGER(br)[b]
                     : TYPEOF(br) == REALSXP ? REAL(br)[b]
                                             : NA_REAL;
    if (!(k > 0 && k < N && k == std::floor(k)) ||
        (b > 0 && !(k > breaks[b - 1])))
      Rf_error("'g': its \"breaks\" must be ascending grid indices "
               "inside the grid");
    breaks[b] = int(k);
  }
  // The onset of a beta start at t = 0 (attribute "onset" TRUE), read as
  // a break.
  SEXP on = Rf_getAttrib(g_, Rf_install("onset"));
  const bool onset = on != R_NilValue && Rf_asLogical(on) == 1;
  const GridRead rd = {grid_floor(g, N), breaks, nb, onset};
  double *C = reinterpret_cast<double *>(R_alloc(N + 1, sizeof(double)));
  if (cumulative)
    grid_cumulative(g, N, rd, h, C);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  SEXP past = PROTECT(Rf_allocVector(LGLSXP, n));
  double *v = REAL(out);
  int *p = LOGICAL(past), any = 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    bool beyond = false;
    v[i] = tv_value_at(g, C, N, rd, h, what, nd_kind, Ter[nT == 1 ? 0 : i],
                       w[nw == 1 ? 0 : i], t[i], &beyond);
    if (what == 0 && beyond)
      v[i] = NA_REAL;
    p[i] = beyond;
    any |= beyond;
  }
  if (any)
    Rf_setAttrib(out, Rf_install("past"), past);
  UNPROTECT(2);
  return out;
}

} // extern "C"
