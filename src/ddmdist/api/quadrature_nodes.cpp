// The node tables of the fixed quadrature rules, as R vectors, for the
// test that checks them against rules computed afresh.
#include "ddmdist/api/api.h"

namespace {

SEXP doubles(const double *x, int n) {
  SEXP out = Rf_allocVector(REALSXP, n);
  for (int i = 0; i < n; ++i)
    REAL(out)[i] = x[i];
  return out;
}

SEXP ints(const int *x, int n) {
  SEXP out = Rf_allocVector(INTSXP, n);
  for (int i = 0; i < n; ++i)
    INTEGER(out)[i] = x[i];
  return out;
}

} // namespace

extern "C" {

// A named list of the tables, each as quadrature/node_tables.inc holds it.
SEXP ddm_quadrature_nodes() {
  using namespace velkor::dist;
  constexpr int kTables = 10;
  const char *names[kTables] = {"xgk",     "wgk",    "wg",     "cheb_cos",
                                "gauss_first", "gauss_x", "gauss_w",
                                "cc_first", "cc_w",  "cc_cos"};
  SEXP out = PROTECT(Rf_allocVector(VECSXP, kTables));
  SET_VECTOR_ELT(out, 0, doubles(kXgk, 8));
  SET_VECTOR_ELT(out, 1, doubles(kWgk, 8));
  SET_VECTOR_ELT(out, 2, doubles(kWg, 4));
  SET_VECTOR_ELT(out, 3, doubles(kChebCos, 32));
  SET_VECTOR_ELT(out, 4, ints(kGaussFirst, kMaxGauss + 1));
  SET_VECTOR_ELT(out, 5, doubles(kGaussX, 272));
  SET_VECTOR_ELT(out, 6, doubles(kGaussW, 272));
  SET_VECTOR_ELT(out, 7, ints(kCCFirst, 4));
  SET_VECTOR_ELT(out, 8, doubles(kCCW, 64));
  SET_VECTOR_ELT(out, 9, doubles(kCCCos, 33));
  SEXP nm = PROTECT(Rf_allocVector(STRSXP, kTables));
  for (int k = 0; k < kTables; ++k)
    SET_STRING_ELT(nm, k, Rf_mkChar(names[k]));
  Rf_setAttrib(out, R_NamesSymbol, nm);
  UNPROTECT(2);
  return out;
}

} // extern "C"
