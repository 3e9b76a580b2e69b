// The parameter map of a fit (R/fit-map.R's ddm_param_map): from the
// search's coordinates theta to the natural values of the free
// parameters' levels (or a linear predictor's coefficients) and each
// trial's parameters, with z a share of the smallest a of its level's
// trials, st of 2 min Ter and sz of 2 min(z, a - z), and held values in
// their places.
#define USE_FC_LEN_T
#include "ddmdist/api/api.h"
#include "ddmdist/api/fit_plan.h"

#include <cmath>

#include <R_ext/BLAS.h>
#include <Rmath.h>

namespace {

using velkor::dist::fit::Column;
using velkor::dist::fit::element;
using velkor::dist::fit::kShareFlat;
using velkor::dist::fit::Levels;
using velkor::dist::fit::level_min;
using velkor::dist::fit::levels_of;
using velkor::dist::fit::may_have_nan_or_inf;
using velkor::dist::fit::scratch;
using velkor::dist::fit::start_room;

// The parameters in the map's order, and the coordinates of coord_kind.
constexpr int kParams = 7;
const char *const kParamNames[kParams] = {"a",  "v", "Ter", "eta",
                                          "st", "z", "sz"};
constexpr int kA = 0, kV = 1, kTer = 2, kEta = 3, kSt = 4, kZ = 5, kSz = 6;
enum Kind { kScaleExp, kScale, kExp, kScaleSq, kLogitShare, kSineShare };
const Kind kKinds[kParams] = {kScaleExp, kScale,      kExp,     kScaleSq,
                              kSineShare, kLogitShare, kSineShare};

Column column(SEXP x) { return {REAL(x), XLENGTH(x)}; }

// The natural value of coordinate th of kind, within limit lim (shares).
double natural(Kind kind, double th, double s, double lim) {
  switch (kind) {
  case kScaleExp:
    return s * std::exp(th);
  case kScale:
    return s * th;
  case kExp:
    return std::exp(th);
  case kScaleSq:
    return s * (th * th);
  case kLogitShare:
    return Rf_plogis(th, 0, 1, 1, 0) * lim;
  case kSineShare: {
    double sn = std::sin(th), u = sn * sn;
    return (u > kShareFlat ? 1 : u) * lim;
  }
  }
  return NA_REAL;
}

// Whether held value h of parameter q lies within its bounds (lim its
// level's limit, for the shares).
bool held_ok(int q, double h, double lim) {
  switch (q) {
  case kA:
  case kTer:
    return h > 0;
  case kEta:
    return h >= 0;
  case kV:
    return std::isfinite(h);
  case kZ:
    return h > 0 && h < lim;
  default:
    return h >= 0 && h <= lim;
  }
}

// X beta (n x q X), as R's %*%.
void product(SEXP X, const double *beta, double *out) {
  int nr = Rf_nrows(X), nc = Rf_ncols(X);
  const double *x = REAL(X);
  if (may_have_nan_or_inf(x, XLENGTH(X)) || may_have_nan_or_inf(beta, nc)) {
    for (int r = 0; r < nr; r++) {
      long double sum = 0;
      for (int c = 0; c < nc; c++)
        sum += x[r + static_cast<R_xlen_t>(c) * nr] * beta[c];
      out[r] = static_cast<double>(sum);
    }
    return;
  }
  const char *trans = "N";
  double one = 1, zero = 0;
  int inc = 1;
  F77_CALL(dgemv)(trans, &nr, &nc, &one, x, &nr, beta, &inc, &zero, out, &inc
                  FCONE);
}

} // namespace

// plan: the list of ddm_param_map (s, the count of coordinates, holding,
// half_z, the fixed values by parameter and per free parameter its
// coordinates and levels or design); theta: the coordinates (and a
// contaminant share's after them). Returns list(trial, natural), or
// NULL where a held value breaks a constraint.
extern "C" SEXP ddm_fit_map(SEXP plan, SEXP theta) {
  if (TYPEOF(theta) != REALSXP) Rf_error("internal: theta must be double");
  const double *th = REAL(theta);
  SEXP theta_names = Rf_getAttrib(theta, R_NamesSymbol);
  double s = Rf_asReal(element(plan, "s"));
  if (XLENGTH(theta) < Rf_asInteger(element(plan, "coords")))
    Rf_error("internal: theta lacks coordinates of the map");
  bool holding = Rf_asLogical(element(plan, "holding"));
  bool half_z = Rf_asLogical(element(plan, "half_z"));
  SEXP fixed = element(plan, "fixed");
  SEXP free_plans = element(plan, "free");
  SEXP trial = PROTECT(Rf_allocVector(VECSXP, kParams));
  SEXP nat = PROTECT(Rf_allocVector(VECSXP, XLENGTH(free_plans)));
  SEXP nat_names = PROTECT(Rf_allocVector(STRSXP, XLENGTH(free_plans)));
  Column out[kParams];
  int next = 0;
  for (int q = 0; q < kParams; q++) {
    SEXP P = element(free_plans, kParamNames[q]);
    if (Rf_isNull(P)) {
      SEXP v;
      if (q == kZ && half_z) {
        v = Rf_allocVector(REALSXP, out[kA].len);
        for (R_xlen_t i = 0; i < out[kA].len; i++) REAL(v)[i] = out[kA].x[i] / 2;
        SET_VECTOR_ELT(trial, q, v);
        Rf_setAttrib(v, R_NamesSymbol,
                     Rf_getAttrib(VECTOR_ELT(trial, kA), R_NamesSymbol));
      } else {
        v = element(fixed, kParamNames[q]);
      }
      SET_VECTOR_ELT(trial, q, v);
      if (TYPEOF(v) != REALSXP || XLENGTH(v) == 0) {
        UNPROTECT(3);
        Rf_error("internal: fixed parameters must be double");
      }
      out[q] = column(v);
      continue;
    }
    int k = Rf_asInteger(element(P, "k"));
    SEXP free_i = element(P, "free"), at_i = element(P, "at");
    SEXP held_i = element(P, "held"), held_v = element(P, "value");
    SEXP X = element(P, "X");
    bool linear = !Rf_isNull(X);
    SEXP y = Rf_allocVector(REALSXP, k);
    SET_VECTOR_ELT(nat, next, y);
    SET_STRING_ELT(nat_names, next, Rf_mkChar(kParamNames[q]));
    next++;
    double *yv = REAL(y);
    for (int j = 0; j < k; j++) yv[j] = 0;
    // The limits of a share: scale times the smallest of x over each
    // level's trials.
    double *lim = nullptr;
    bool share = !linear && (q == kSt || q == kZ || q == kSz);
    if (share) {
      Levels lv = levels_of(element(P, "levels"));
      Column x = q == kSt ? out[kTer] : q == kZ ? out[kA]
                                                : start_room(out[kZ], out[kA]);
      lim = scratch(k);
      level_min(lv, x, q == kZ ? 1 : 2, lim);
    }
    if (linear) {
      const double *cmax = REAL(element(P, "cmax"));
      bool log_link = Rf_asLogical(element(P, "log"));
      for (R_xlen_t r = 0; r < XLENGTH(free_i); r++) {
        double t = th[INTEGER(at_i)[r] - 1];
        yv[INTEGER(free_i)[r] - 1] = log_link ? t / cmax[r] : t * s / cmax[r];
      }
    } else {
      for (R_xlen_t r = 0; r < XLENGTH(free_i); r++) {
        int f = INTEGER(free_i)[r] - 1;
        yv[f] = natural(kKinds[q], th[INTEGER(at_i)[r] - 1], s,
                        share ? lim[k > 1 ? f : 0] : 1);
      }
    }
    for (R_xlen_t r = 0; r < XLENGTH(held_i); r++) {
      int h = INTEGER(held_i)[r] - 1;
      yv[h] = REAL(held_v)[r];
      if (holding && !linear &&
          !held_ok(q, yv[h], share ? lim[h] : 0)) {
        UNPROTECT(3);
        return R_NilValue;
      }
    }
    // Names as R's arithmetic gives them: those of theta, else (a linear
    // predictor's) those of the design's columns; none with held values.
    if (!XLENGTH(held_i)) {
      if (!Rf_isNull(theta_names)) {
        SEXP nm = PROTECT(Rf_allocVector(STRSXP, k));
        for (int r = 0; r < k; r++)
          SET_STRING_ELT(nm, r, STRING_ELT(theta_names, INTEGER(at_i)[r] - 1));
        Rf_setAttrib(y, R_NamesSymbol, nm);
        UNPROTECT(1);
      } else if (linear) {
        Rf_setAttrib(y, R_NamesSymbol, element(P, "beta_names"));
      }
    }
    // Each trial's value.
    SEXP v = y;
    if (linear) {
      v = Rf_allocVector(REALSXP, Rf_nrows(X));
      SET_VECTOR_ELT(trial, q, v);
      product(X, yv, REAL(v));
      if (Rf_asLogical(element(P, "log")))
        for (R_xlen_t i = 0; i < XLENGTH(v); i++) REAL(v)[i] = std::exp(REAL(v)[i]);
    } else if (k > 1) {
      SEXP index = element(P, "index");
      v = Rf_allocVector(REALSXP, XLENGTH(index));
      SET_VECTOR_ELT(trial, q, v);
      for (R_xlen_t i = 0; i < XLENGTH(index); i++)
        REAL(v)[i] = yv[INTEGER(index)[i] - 1];
      SEXP y_names = Rf_getAttrib(y, R_NamesSymbol);
      if (!Rf_isNull(y_names)) {
        SEXP nm = PROTECT(Rf_allocVector(STRSXP, XLENGTH(index)));
        for (R_xlen_t i = 0; i < XLENGTH(index); i++)
          SET_STRING_ELT(nm, i, STRING_ELT(y_names, INTEGER(index)[i] - 1));
        Rf_setAttrib(v, R_NamesSymbol, nm);
        UNPROTECT(1);
      }
    }
    SET_VECTOR_ELT(trial, q, v);
    out[q] = column(v);
  }
  SEXP trial_names = PROTECT(Rf_allocVector(STRSXP, kParams));
  for (int q = 0; q < kParams; q++)
    SET_STRING_ELT(trial_names, q, Rf_mkChar(kParamNames[q]));
  Rf_setAttrib(trial, R_NamesSymbol, trial_names);
  if (XLENGTH(nat)) Rf_setAttrib(nat, R_NamesSymbol, nat_names);
  SEXP res = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(res, 0, trial);
  SET_VECTOR_ELT(res, 1, nat);
  SEXP res_names = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(res_names, 0, Rf_mkChar("trial"));
  SET_STRING_ELT(res_names, 1, Rf_mkChar("natural"));
  Rf_setAttrib(res, R_NamesSymbol, res_names);
  UNPROTECT(6);
  return res;
}
