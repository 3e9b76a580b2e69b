// The .Call routine of the time-varying model's random walk: per trial,
// in trial order, R's generator gives the start (for a range), the walk's
// normals and bridge uniforms (varying/walk_trial.cpp) and the
// non-decision time (when its width is > 0, for a trial that crossed).
#include "ddmdist/api/api.h"
#include "ddmdist/varying/varying.h"

#include <R.h>
#include <Rmath.h>
#include <R_ext/Random.h>

#include <cmath>

namespace {

double normal_draw(void *) { return norm_rand(); }
double uniform_draw(void *) { return unif_rand(); }

// Polls R after about this many steps of the walk.
constexpr double kPollSteps = 1e6;

} // namespace

extern "C" {

// list(rt, response): n trials of the walk with step dt, drift mu per step
// (length N or N + 1, the first N used), boundaries upper and lower at
// t_k = k dt (length N + 1), start c(kind, p1, p2) as for ddm_tv_solve
// (absolute positions; beta over (lower[1], upper[1])), non-decision time
// nd = c(kind, Ter, w) (0 uniform on Ter +- w/2, 1 normal(Ter, w)) and
// diffusion coefficient s. response: 1 upper, 2 lower; a trial that has
// crossed no boundary by the grid's end has rt and response NA.
SEXP ddm_tv_walk(SEXP n_, SEXP dt_, SEXP mu_, SEXP upper_, SEXP lower_,
                 SEXP start_, SEXP nd_, SEXP s_) {
  using namespace velkor::dist;
  const double nd_count = Rf_asReal(n_);
  if (!std::isfinite(nd_count) || nd_count < 0 || nd_count > 2147483647.0)
    Rf_error("'n' must be a count");
  const int n = int(nd_count);
  const double dt = Rf_asReal(dt_), s = Rf_asReal(s_);
  if (!std::isfinite(dt) || dt <= 0)
    Rf_error("'dt' must be finite and > 0");
  if (!std::isfinite(s) || s <= 0)
    Rf_error("'s' must be finite and > 0");
  if (TYPEOF(upper_) != REALSXP || TYPEOF(lower_) != REALSXP ||
      TYPEOF(mu_) != REALSXP)
    Rf_error("'mu', 'upper' and 'lower' must be double vectors");
  const int len = int(XLENGTH(upper_)), N = len - 1;
  if (N < 1 || XLENGTH(lower_) != len)
    Rf_error("'upper' and 'lower' must have the same length >= 2");
  if (XLENGTH(mu_) != N && XLENGTH(mu_) != len)
    Rf_error("'mu' must have a value per step (length %d or %d)", N, len);
  const double *mu = REAL(mu_), *upper = REAL(upper_), *lower = REAL(lower_);
  for (int k = 0; k <= N; ++k) {
    if (k < N && !std::isfinite(mu[k]))
      Rf_error("'mu' must be finite: it is not at t = %g", k * dt);
    if (!std::isfinite(upper[k]) || !std::isfinite(lower[k]))
      Rf_error("'upper' and 'lower' must be finite: not at t = %g", k * dt);
    if (!(upper[k] > lower[k]))
      Rf_error("'upper' must lie above 'lower': they meet at t = %g", k * dt);
  }
  if (TYPEOF(start_) != REALSXP || XLENGTH(start_) != 3)
    Rf_error("'start' must be c(kind, p1, p2)");
  if (TYPEOF(nd_) != REALSXP || XLENGTH(nd_) != 3)
    Rf_error("'nd' must be c(kind, Ter, w)");
  const double *st = REAL(start_), *nd = REAL(nd_);
  const int kind = int(st[0]);
  if (!(st[0] == kStartPoint || st[0] == kStartUniform ||
        st[0] == kStartBeta) ||
      !std::isfinite(st[1]) || !std::isfinite(st[2]))
    Rf_error("'start' must be c(kind, p1, p2), kind 0, 1 or 2, p1, p2 finite");
  const double l0 = lower[0], W0 = upper[0] - lower[0];
  if (kind == kStartPoint && !(st[1] > l0 && st[1] < upper[0]))
    Rf_error("'start' must lie strictly between 'lower' and 'upper' at t = 0");
  if (kind == kStartUniform &&
      !(st[2] >= 0 && st[1] - st[2] / 2 > l0 && st[1] + st[2] / 2 < upper[0]))
    Rf_error("'start' must lie strictly between 'lower' and 'upper' at t = 0");
  if (kind == kStartBeta && !(st[1] > 0 && st[2] > 0))
    Rf_error("'start': the beta shapes must be > 0");
  if (!(nd[0] == 0 || nd[0] == 1) || !std::isfinite(nd[1]) ||
      !std::isfinite(nd[2]) || nd[2] < 0)
    Rf_error("'nd' must be c(kind, Ter, w), kind 0 or 1, Ter finite, w >= 0");
  SEXP rt = PROTECT(Rf_allocVector(REALSXP, n));
  SEXP resp = PROTECT(Rf_allocVector(INTSXP, n));
  double *r = REAL(rt);
  int *code = INTEGER(resp);
  WalkDraws rng = {normal_draw, uniform_draw, nullptr};
  const int poll_every = N >= kPollSteps ? 1 : int(kPollSteps / N);
  GetRNGstate();
  for (int i = 0; i < n; ++i) {
    if (i > 0 && i % poll_every == 0) {
      PutRNGstate();
      R_CheckUserInterrupt();
    }
    double x0 = st[1];
    if (kind == kStartUniform && st[2] > 0)
      x0 = st[1] + st[2] * (unif_rand() - 0.5);
    else if (kind == kStartBeta)
      x0 = l0 + W0 * Rf_rbeta(st[1], st[2]);
    bool up = false;
    const double t = walk_trial(N, dt, mu, upper, lower, x0, s, rng, &up);
    if (std::isnan(t)) {
      r[i] = NA_REAL;
      code[i] = NA_INTEGER;
      continue;
    }
    double ter = nd[1];
    if (nd[2] > 0)
      ter += nd[0] == 0 ? nd[2] * (unif_rand() - 0.5) : nd[2] * norm_rand();
    r[i] = t + ter;
    code[i] = up ? 1 : 2;
  }
  PutRNGstate();
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(names, 0, Rf_mkChar("rt"));
  SET_STRING_ELT(names, 1, Rf_mkChar("response"));
  SET_VECTOR_ELT(out, 0, rt);
  SET_VECTOR_ELT(out, 1, resp);
  Rf_setAttrib(out, R_NamesSymbol, names);
  UNPROTECT(4);
  return out;
}

} // extern "C"
