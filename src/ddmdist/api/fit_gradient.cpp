// The gradient of a fit's objective in the search's coordinates (or in
// the level values and coefficients of its parameters), from the
// objective's derivatives G in each trial's parameters: the chain rule
// taken backwards through the fit's parameter map (R/fit-map.R), as
// R/fit-gradient.R prepares it.
//
// The arithmetic is that of the plain R it replaces, operation for
// operation, so that the fits stay the same to the last bit: sums over
// all trials in long double (R's colSums and sum), sums per level in
// double in the trials' order (R's rowsum), a linear predictor's X' y by
// the BLAS (R's crossprod) or in long double where a value is not
// finite, and R's own plogis.
#define USE_FC_LEN_T
#include "ddmdist/api/api.h"
#include "ddmdist/api/fit_plan.h"

#include <cmath>
#include <cstring>

#include <R_ext/BLAS.h>
#include <Rmath.h>

namespace {

using velkor::dist::fit::Column;
using velkor::dist::fit::element;
using velkor::dist::fit::Levels;
using velkor::dist::fit::level_min;
using velkor::dist::fit::levels_of;
using velkor::dist::fit::kShareFlat;
using velkor::dist::fit::may_have_nan_or_inf;
using velkor::dist::fit::scratch;
using velkor::dist::fit::start_room;

// Columns of G and of the per-trial parameters.
constexpr int kA = 0, kV = 1, kZ = 2, kTer = 3, kEta = 4, kSz = 5, kSt = 6;
constexpr int kColumns = 7;
const char *const kColumnNames[kColumns] = {"a",   "v",  "z", "Ter",
                                            "eta", "sz", "st"};

// Each level's first trial (0-based) where x is smallest (R's which.min
// over the level's trials): the trial whose value is the level's limit.
void level_which_min(const Levels &lv, const Column &x, R_xlen_t *at) {
  if (x.len == 1) {
    for (int j = 0; j < lv.k; j++) at[j] = lv.first[j] - 1;
    return;
  }
  for (int j = 0; j < lv.k; j++) at[j] = -1;
  for (R_xlen_t i = 0; i < x.len; i++) {
    int j = lv.k == 1 ? 0 : lv.index[i] - 1;
    if (at[j] < 0 || x.x[i] < x.x[at[j]]) at[j] = i;
  }
}

// The sum of bar over each level's trials: one level, as R's sum (of one
// value, or of all trials, in long double); several, as R's rowsum (in
// double, in the trials' order).
void level_sum(const Levels &lv, const Column &bar, double *d) {
  if (lv.k == 1) {
    long double s = 0;
    for (R_xlen_t i = 0; i < bar.len; i++) s += bar.x[i];
    d[0] = static_cast<double>(s);
    return;
  }
  for (int j = 0; j < lv.k; j++) d[j] = 0;
  for (R_xlen_t i = 0; i < bar.len; i++) d[lv.index[i] - 1] += bar.x[i];
}

// bar at trial i (one value for all: that value).
double &bar_at(Column &bar, R_xlen_t i) { return bar.len == 1 ? bar.x[0] : bar.x[i]; }

// A share (sz, z or st) of value u times its limit, scale times the
// smallest of w over its level's trials: from the derivatives bar in its
// values, d, that in each level (in u where sh, else in the value), and
// dlim, that in the limit (scale d u where sh, else 0).
void through_limit(const Levels &lv, const Column &bar, const Column &value,
                   const Column &w, double scale, const int *sh, R_xlen_t nsh,
                   double *d, double *dlim) {
  double *lim = scratch(lv.k);
  level_min(lv, w, scale, lim);
  level_sum(lv, bar, d);
  for (int j = 0; j < lv.k; j++) {
    double u = value.at(lv.first[j] - 1) / lim[j];
    bool share = sh[j % nsh];
    double dj = d[j];
    d[j] = share ? dj * lim[j] : dj;
    double dl = share ? dj * u : 0;
    dlim[j] = scale != 1 ? scale * dl : dl;
  }
}

// X' y (n x q matrix X, y of n), as R's crossprod.
void cross(SEXP X, const double *y, R_xlen_t n, double *out) {
  int nr = Rf_nrows(X), nc = Rf_ncols(X);
  const double *x = REAL(X);
  if (may_have_nan_or_inf(x, XLENGTH(X)) || may_have_nan_or_inf(y, n)) {
    for (int c = 0; c < nc; c++) {
      long double s = 0;
      for (int r = 0; r < nr; r++) s += x[r + static_cast<R_xlen_t>(c) * nr] * y[r];
      out[c] = static_cast<double>(s);
    }
    return;
  }
  const char *trans = "T";
  double one = 1, zero = 0;
  int inc = 1;
  F77_CALL(dgemv)(trans, &nr, &nc, &one, x, &nr, y, &inc, &zero, out, &inc
                  FCONE);
}

} // namespace

// plan: the list of R/fit-gradient.R's level_adjoint and theta_gradient;
// trial, natural: the map's per-trial parameters and natural values at
// theta; G: the objective's derivatives (n x 7); share: per z, st, sz
// whether its levels are shares. Returns the gradient in theta or, with
// theta NULL, the derivatives by parameter (a list).
extern "C" SEXP ddm_fit_gradient(SEXP plan, SEXP theta, SEXP trial,
                                 SEXP natural, SEXP G, SEXP dc, SEXP share) {
  if (TYPEOF(G) != REALSXP) Rf_error("internal: G must be double");
  R_xlen_t n = Rf_nrows(G);
  const double *g = REAL(G);
  const int *one = LOGICAL(element(plan, "one"));
  SEXP lv_list = element(plan, "levels");
  SEXP lin_list = element(plan, "linear");
  const int *is_share = LOGICAL(element(plan, "shares")); // sz, z, st
  const int *is_sum = LOGICAL(element(plan, "sums"));     // a, v, Ter, eta
  bool half_z = Rf_asLogical(element(plan, "half_z"));

  Column tr[kColumns];
  for (int c = 0; c < kColumns; c++) {
    SEXP x = element(trial, kColumnNames[c]);
    if (TYPEOF(x) != REALSXP || XLENGTH(x) == 0)
      Rf_error("internal: per-trial parameters must be double");
    tr[c] = {REAL(x), XLENGTH(x)};
  }
  // The derivatives in each parameter, per trial or summed over all.
  Column bar[kColumns];
  for (int c = 0; c < kColumns; c++) {
    if (one[c]) {
      long double s = 0;
      for (R_xlen_t i = 0; i < n; i++) s += g[i + c * n];
      double *t = scratch(1);
      t[0] = static_cast<double>(s);
      bar[c] = {t, 1};
    } else {
      double *y = scratch(n);
      std::memcpy(y, g + c * n, n * sizeof(double));
      bar[c] = {y, n};
    }
  }
  SEXP out = PROTECT(Rf_allocVector(VECSXP, kColumns));
  auto derivative = [&](int c, int len) {
    SEXP d = Rf_allocVector(REALSXP, len);
    SET_VECTOR_ELT(out, c, d);
    return REAL(d);
  };
  // Shares sz, z, st, in that order: each carries its limit's derivative
  // to the parameters of the trial that sets it.
  const int share_col[3] = {kSz, kZ, kSt};
  for (int s = 0; s < 3; s++) {
    int c = share_col[s];
    if (!is_share[s]) {
      if (c == kZ && half_z)
        for (R_xlen_t i = 0; i < bar[kA].len; i++)
          bar[kA].x[i] = bar[kA].x[i] +
                         (bar[kA].len == 1 ? static_cast<double>(0.0L + bar[kZ].x[0]) / 2
                                           : bar[kZ].x[i] / 2);
      continue;
    }
    Levels lv = levels_of(VECTOR_ELT(lv_list, c));
    Column w;
    double scale = 2;
    if (c == kSz) {
      w = start_room(tr[kZ], tr[kA]);
    } else if (c == kZ) {
      w = tr[kA];
      scale = 1;
    } else {
      w = tr[kTer];
    }
    SEXP sh = VECTOR_ELT(share, s == 0 ? 2 : s == 1 ? 0 : 1);
    double *d = derivative(c, lv.k);
    double *dlim = scratch(lv.k);
    through_limit(lv, bar[c], tr[c], w, scale, LOGICAL(sh), XLENGTH(sh), d,
                  dlim);
    R_xlen_t *at = reinterpret_cast<R_xlen_t *>(R_alloc(lv.k, sizeof(R_xlen_t)));
    level_which_min(lv, w, at);
    for (int j = 0; j < lv.k; j++) {
      if (dlim[j] == 0) continue;
      R_xlen_t i = at[j];
      if (c == kSz) {
        if (tr[kZ].at(i) <= tr[kA].at(i) - tr[kZ].at(i)) {
          bar_at(bar[kZ], i) += dlim[j];
        } else {
          bar_at(bar[kA], i) += dlim[j];
          bar_at(bar[kZ], i) += -dlim[j];
        }
      } else {
        bar_at(bar[c == kZ ? kA : kTer], i) += dlim[j];
      }
    }
  }
  // A linear predictor's coefficients: X' times the derivatives in its
  // values (times the values for a log link).
  for (int c = 0; c < kColumns; c++) {
    SEXP L = VECTOR_ELT(lin_list, c);
    if (Rf_isNull(L)) continue;
    SEXP X = element(L, "X");
    double *y = bar[c].x;
    if (Rf_asLogical(element(L, "log")))
      for (R_xlen_t i = 0; i < n; i++) y[i] = y[i] * tr[c].at(i);
    cross(X, y, n, derivative(c, Rf_ncols(X)));
  }
  const int sum_col[4] = {kA, kV, kTer, kEta};
  for (int s = 0; s < 4; s++) {
    if (!is_sum[s]) continue;
    int c = sum_col[s];
    Levels lv = levels_of(VECTOR_ELT(lv_list, c));
    level_sum(lv, bar[c], derivative(c, lv.k));
  }
  if (Rf_isNull(theta)) {
    SEXP names = PROTECT(Rf_allocVector(STRSXP, kColumns));
    for (int c = 0; c < kColumns; c++)
      SET_STRING_ELT(names, c, Rf_mkChar(kColumnNames[c]));
    Rf_setAttrib(out, R_NamesSymbol, names);
    UNPROTECT(2);
    return out;
  }
  // The gradient in theta: each coordinate's derivative times that of its
  // parameter's value in it.
  R_xlen_t m = XLENGTH(theta);
  const double *th = REAL(theta);
  SEXP grad = PROTECT(Rf_allocVector(REALSXP, m));
  double *gr = REAL(grad);
  for (R_xlen_t i = 0; i < m; i++) gr[i] = 0;
  double sd = Rf_asReal(element(plan, "s"));
  SEXP coords = element(plan, "coords");
  SEXP coord_names = Rf_getAttrib(coords, R_NamesSymbol);
  for (R_xlen_t q = 0; q < XLENGTH(coords); q++) {
    SEXP P = VECTOR_ELT(coords, q);
    const char *p = CHAR(STRING_ELT(coord_names, q));
    int c = 0;
    while (std::strcmp(kColumnNames[c], p) != 0) c++;
    SEXP free_i = element(P, "free"), at_i = element(P, "at");
    SEXP dx_lin = element(P, "dx");
    SEXP nat = element(natural, p);
    const double *d = REAL(VECTOR_ELT(out, c));
    for (R_xlen_t r = 0; r < XLENGTH(free_i); r++) {
      int f = INTEGER(free_i)[r] - 1;
      R_xlen_t k = INTEGER(at_i)[r] - 1;
      double t = th[k], dx;
      if (!Rf_isNull(dx_lin)) {
        dx = REAL(dx_lin)[r];
      } else if (c == kA || c == kTer) {
        dx = REAL(nat)[f];
      } else if (c == kV) {
        dx = sd;
      } else if (c == kEta) {
        dx = 2 * sd * t;
      } else if (c == kZ) {
        double u = Rf_plogis(t, 0, 1, 1, 0);
        dx = u * (1 - u);
      } else {
        double sn = std::sin(t);
        dx = sn * sn > kShareFlat ? 0 : std::sin(2 * t);
      }
      gr[k] = d[f] * dx;
    }
  }
  SEXP width = element(plan, "contaminant");
  if (!Rf_isNull(width)) {
    double t = th[m - 1];
    gr[m - 1] = Rf_asReal(dc) * REAL(width)[0] * std::sin(2 * t);
  }
  UNPROTECT(2);
  return grad;
}
