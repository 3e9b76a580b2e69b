// The .Call routine of the time-varying model's solve: the arguments
// checked (messages naming the argument), the solve with error control
// (varying/tv_solve.cpp) on memory from R_alloc, and its list.
#include "ddmdist/api/api.h"
#include "ddmdist/varying/varying.h"

#include <R.h>

namespace {

// A double vector of the argument, by name for the message.
const double *doubles(SEXP x, const char *name, int len) {
  if (TYPEOF(x) != REALSXP || (len >= 0 && XLENGTH(x) != len))
    Rf_error(len == 1 ? "'%s' must be a number"
                      : "'%s' must be a double vector of the grid's length",
             name);
  return REAL(x);
}

} // namespace

extern "C" {

// list(upper, lower, error, survival, ok, nx): the decision-time densities
// at t_k = k h, k = 0..N (with the attribute "breaks", the grid indices
// of the jumps in a rate that the readout must not read across, where
// there are any), of the model with cumulative drift M, boundaries
// upper and lower, start c(kind, p1, p2), diffusion coefficient s, to the
// tolerance tol (max abs error relative to the peak).
SEXP ddm_tv_solve(SEXP h_, SEXP M_, SEXP upper_, SEXP lower_, SEXP start_,
                  SEXP s_, SEXP tol_) {
  using namespace velkor::dist;
  const double h = *doubles(h_, "h", 1);
  const double *M = doubles(M_, "M", -1);
  const int len = int(XLENGTH(M_));
  const double *upper = doubles(upper_, "upper", len);
  const double *lower = doubles(lower_, "lower", len);
  const double *start = doubles(start_, "start", 3);
  const double s = *doubles(s_, "s", 1), tol = *doubles(tol_, "tol", 1);
  const TvCheck c = tv_check(h, M, upper, lower, len, start, s, tol);
  const double tk = c.k * h;
  switch (c.fault) {
  case kTvOk: break;
  case kTvStep: Rf_error("'h' must be finite and > 0");
  case kTvLength:
    Rf_error("the grid must have an odd length >= 3 ('M' has %d values)",
             len);
  case kTvDriftValue:
    if (c.k == 0)
      Rf_error("'M' must be finite and start at 0");
    Rf_error("'M' must be finite: it is not at t = %g", tk);
  case kTvUpperValue: Rf_error("'upper' must be finite: it is not at t = %g", tk);
  case kTvLowerValue: Rf_error("'lower' must be finite: it is not at t = %g", tk);
  case kTvBoundsMeet:
    Rf_error("'upper' must lie above 'lower': they meet at t = %g", tk);
  case kTvStartKind:
    Rf_error("'start' must be c(kind, p1, p2), kind 0, 1 or 2, p1, p2 finite");
  case kTvStartOutside:
    Rf_error("'start' must lie strictly between 'lower' and 'upper' at t = 0");
  case kTvStartShape: Rf_error("'start': the beta shapes must be > 0");
  case kTvDiffusion: Rf_error("'s' must be finite and > 0");
  case kTvTolerance: Rf_error("'tol' must be in (0, 1)");
  }
  // A uniform start of width 0 is the point start.
  const int kind = int(start[0]) == kStartUniform && start[2] == 0
                       ? kStartPoint : int(start[0]);
  const TvProblem pb = {h, len - 1, M, upper, lower, kind,
                        start[1], start[2], s, -1, -1, nullptr, 0, 0};
  double *work = reinterpret_cast<double *>(
      R_alloc(tv_solve_work(pb.N), sizeof(double)));
  SEXP gu = PROTECT(Rf_allocVector(REALSXP, len));
  SEXP gl = PROTECT(Rf_allocVector(REALSXP, len));
  double survival = 0;
  int nx = 0, breaks[kMaxBreaks], nb = 0;
  const double err = tv_solve(pb, tol, REAL(gu), REAL(gl), &survival, &nx,
                              breaks, &nb, work);
  if (nb > 0) {
    // The breaks travel with the densities to the readout.
    SEXP br = PROTECT(Rf_allocVector(INTSXP, nb));
    for (int b = 0; b < nb; ++b)
      INTEGER(br)[b] = breaks[b];
    Rf_setAttrib(gu, Rf_install("breaks"), br);
    Rf_setAttrib(gl, Rf_install("breaks"), br);
    UNPROTECT(1);
  }
  // So does the onset at t = 0 of a beta start (GridRead).
  if (pb.kind == kStartBeta && pb.p2 < kOnsetShape)
    Rf_setAttrib(gu, Rf_install("onset"), Rf_ScalarLogical(1));
  if (pb.kind == kStartBeta && pb.p1 < kOnsetShape)
    Rf_setAttrib(gl, Rf_install("onset"), Rf_ScalarLogical(1));
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 6));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 6));
  const char *nm[] = {"upper", "lower", "error", "survival", "ok", "nx"};
  for (int i = 0; i < 6; ++i)
    SET_STRING_ELT(names, i, Rf_mkChar(nm[i]));
  SET_VECTOR_ELT(out, 0, gu);
  SET_VECTOR_ELT(out, 1, gl);
  SET_VECTOR_ELT(out, 2, Rf_ScalarReal(err));
  SET_VECTOR_ELT(out, 3, Rf_ScalarReal(survival));
  SET_VECTOR_ELT(out, 4, Rf_ScalarLogical(err <= tol));
  SET_VECTOR_ELT(out, 5, Rf_ScalarInteger(nx));
  Rf_setAttrib(out, R_NamesSymbol, names);
  UNPROTECT(4);
  return out;
}

} // extern "C"
