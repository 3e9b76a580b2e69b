// The R glue of the ddmdist library: its .Call routines (the R
// functions' arguments marshalled into an Args of the time-constant
// family and evaluated by the runtime), their registration, and the
// C-callable log-likelihood routine. Uses runtime and constant (the
// family), and R.
//
// Every routine takes the times (or probabilities), the boundary selector
// x (1 upper, 0 lower) and the parameters a, v, z, Ter, eta, sz, st, s as
// double vectors, recycled to the length of the times. Positions
// with equal parameters and boundary form one model, whose set-up (its
// boundary probability and its table) is shared. Positions with a
// parameter that is NA give NA. Values that could not be computed to the
// stated accuracy are NA, and the causes are returned as the integer
// attribute "flag" (kFlag* bits, present only when not 0), for the R code
// to warn about.
//
// Log densities, the log-likelihood and distribution values may carry
// their gradient: the attribute "gradient", a matrix with a row per
// position and the columns a, v, z, Ter, eta, sz, st (the derivatives of
// each log density, or value of the distribution function, in its own
// parameters, s fixed), NA where the log density is not finite, the value
// is NA or a derivative could not be computed; the causes of the latter
// are the attribute "gradient_flag".
#ifndef VELKOR_DDMDIST_API_API_H
#define VELKOR_DDMDIST_API_API_H

#include "ddmdist/constant/constant.h"
#include "ddmdist/runtime/runtime.h"

#include <Rinternals.h>

namespace velkor {
namespace dist {

// The Args of a .Call: the times t and the columns x, a .. s, checked to
// be double vectors of length 1 to that of t.
Args args_of(SEXP t, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta,
             SEXP sz, SEXP st, SEXP s);
// The argument threads: the most threads (0: the default), alone (the
// costs of an idle machine) or as a double vector with the seconds of
// runs on 2 and on kCostWorkers workers (ddm_thread_seconds).
Threads thread_plan(SEXP threads);
// The logical argument gradient, which must be TRUE or FALSE.
bool want_gradient(SEXP gradient);
// Values of kind at the times on the threads that pay (of thread_plan's);
// with gradient (not for quantiles), the attributes "gradient" and, where
// not 0, "gradient_flag".
SEXP run(Kind kind, SEXP t, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter,
         SEXP eta, SEXP sz, SEXP st, SEXP s, SEXP threads,
         bool gradient = false);

} // namespace dist
} // namespace velkor

extern "C" {
SEXP ddm_density(SEXP t, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta,
                 SEXP sz, SEXP st, SEXP s, SEXP log, SEXP gradient,
                 SEXP threads);
SEXP ddm_cdf(SEXP t, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta,
             SEXP sz, SEXP st, SEXP s, SEXP gradient, SEXP threads);
SEXP ddm_quantile(SEXP p, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta,
                  SEXP sz, SEXP st, SEXP s, SEXP threads);
SEXP ddm_loglik(SEXP t, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta,
                SEXP sz, SEXP st, SEXP s, SEXP gradient, SEXP threads);
SEXP ddm_params_ok(SEXP n_, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta,
                   SEXP sz, SEXP st, SEXP s, SEXP threads);
SEXP ddm_response(SEXP r);
SEXP ddm_quadrature_nodes();
// Whether a fit's per-trial parameters tp keep the model's constraints
// (and, box not NULL, lie within the box of its searches).
SEXP ddm_fit_check(SEXP tp, SEXP s, SEXP box);
// The parameter map of a fit (plan from R/fit-map.R) at coordinates theta.
SEXP ddm_fit_map(SEXP plan, SEXP theta);
// The gradient of a fit's objective through its parameter map (plan from
// R/fit-gradient.R), in the search's coordinates or by parameter.
SEXP ddm_fit_gradient(SEXP plan, SEXP theta, SEXP trial, SEXP natural,
                      SEXP G, SEXP dc, SEXP share);
SEXP ddm_thread_seconds(SEXP runs);
SEXP ddm_workers_paying(SEXP seconds, SEXP largest, SEXP parts,
                        SEXP threads);
SEXP ddm_sample(SEXP n_, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta, SEXP sz,
                SEXP st, SEXP s);
// The time-varying model (varying/): the decision-time densities on a
// time grid, their values at response times, and the random walk.
SEXP ddm_tv_solve(SEXP h, SEXP M, SEXP upper, SEXP lower, SEXP start, SEXP s,
                  SEXP tol);
SEXP ddm_tv_values(SEXP h, SEXP g, SEXP what, SEXP nd_kind, SEXP Ter, SEXP w,
                   SEXP t);
SEXP ddm_tv_walk(SEXP n, SEXP dt, SEXP mu, SEXP upper, SEXP lower,
                 SEXP start, SEXP nd, SEXP s);
int velkor_loglik_gradient(int n, const double *t, const int *response,
                           const double *a, const double *v, const double *z,
                           const double *Ter, const double *eta,
                           const double *sz, const double *st, double s,
                           int threads, double *logdens, double *grad);
} // extern "C"

#endif
