// Whether a fit's per-trial parameters keep the model's constraints
// (R/fit-objective.R's ddm_feasible): a > 0, 0 < z < a, Ter > 0, eta >=
// 0, 0 <= sz <= 2 min(z, a - z) and 0 <= st <= 2 Ter, the upper bounds of
// the widths with a relative slack of kWidthSlack; and, with a box,
// whether they lie within it (ddm_in_box): box[0] s < a < box[1] s, |v| <
// box[2] s and eta < box[3] s. A value that is NA keeps no constraint.
#include "ddmdist/api/api.h"
#include "ddmdist/api/fit_plan.h"

#include <cmath>

namespace {

using velkor::dist::fit::element;

constexpr double kWidthSlack = 1e-12;

// A parameter's values (per trial, or one for all; none counts as one
// never broken, as R's all() of nothing).
struct Values {
  const double *x;
  R_xlen_t len;
  double at(R_xlen_t i) const { return len == 1 ? x[0] : x[i]; }
};

} // namespace

// tp: a list with a, v, z, Ter, eta, sz, st (double vectors, each of one
// length or the trials'); s: the diffusion coefficient; box: NULL, or
// the box's limits in units of s.
extern "C" SEXP ddm_fit_check(SEXP tp, SEXP s, SEXP box) {
  const char *const names[7] = {"a", "v", "z", "Ter", "eta", "sz", "st"};
  Values p[7];
  R_xlen_t n = 1;
  int nprot = 0;
  for (int k = 0; k < 7; k++) {
    SEXP x = element(tp, names[k]);
    if (!Rf_isNull(x) && TYPEOF(x) != REALSXP) {
      x = PROTECT(Rf_coerceVector(x, REALSXP));
      nprot++;
    }
    R_xlen_t len = Rf_isNull(x) ? 0 : XLENGTH(x);
    if (len == 0) {
      UNPROTECT(nprot);
      return Rf_ScalarLogical(TRUE);
    }
    p[k] = {REAL(x), len};
    if (len > n) n = len;
  }
  const Values &a = p[0], &v = p[1], &z = p[2], &Ter = p[3], &eta = p[4],
               &sz = p[5], &st = p[6];
  bool ok = true;
  for (R_xlen_t i = 0; i < n && ok; i++) {
    double ai = a.at(i), zi = z.at(i), up = ai - zi;
    double room = up < zi ? up : zi;
    ok = ai > 0 && zi > 0 && zi < ai && Ter.at(i) > 0 && eta.at(i) >= 0 &&
         sz.at(i) >= 0 && sz.at(i) <= 2 * room * (1 + kWidthSlack) &&
         st.at(i) >= 0 && st.at(i) <= 2 * Ter.at(i) * (1 + kWidthSlack);
  }
  if (ok && !Rf_isNull(box)) {
    double sd = Rf_asReal(s);
    const double *b = REAL(box);
    for (R_xlen_t i = 0; i < a.len && ok; i++)
      ok = a.x[i] > b[0] * sd && a.x[i] < b[1] * sd;
    for (R_xlen_t i = 0; i < v.len && ok; i++) ok = std::fabs(v.x[i]) < b[2] * sd;
    for (R_xlen_t i = 0; i < eta.len && ok; i++) ok = eta.x[i] < b[3] * sd;
  }
  UNPROTECT(nprot);
  return Rf_ScalarLogical(ok);
}
