// The registration of the ddmdist library: its .Call routines and the
// C-callable routine.
#include "ddmdist/api/api.h"

#include <R_ext/Rdynload.h>

#include "host/export.h"

extern "C" {

static const R_CallMethodDef kCallMethods[] = {
    {"ddm_sample", (DL_FUNC)&ddm_sample, 9},
    {"ddm_density", (DL_FUNC)&ddm_density, 13},
    {"ddm_cdf", (DL_FUNC)&ddm_cdf, 12},
    {"ddm_quantile", (DL_FUNC)&ddm_quantile, 11},
    {"ddm_loglik", (DL_FUNC)&ddm_loglik, 12},
    {"ddm_params_ok", (DL_FUNC)&ddm_params_ok, 10},
    {"ddm_response", (DL_FUNC)&ddm_response, 1},
    {"ddm_quadrature_nodes", (DL_FUNC)&ddm_quadrature_nodes, 0},
    {"ddm_fit_check", (DL_FUNC)&ddm_fit_check, 3},
    {"ddm_fit_map", (DL_FUNC)&ddm_fit_map, 2},
    {"ddm_fit_gradient", (DL_FUNC)&ddm_fit_gradient, 7},
    {"ddm_thread_seconds", (DL_FUNC)&ddm_thread_seconds, 1},
    {"ddm_workers_paying", (DL_FUNC)&ddm_workers_paying, 4},
    {"ddm_tv_solve", (DL_FUNC)&ddm_tv_solve, 7},
    {"ddm_tv_values", (DL_FUNC)&ddm_tv_values, 7},
    {"ddm_tv_walk", (DL_FUNC)&ddm_tv_walk, 8},
    {nullptr, nullptr, 0}};

// The library's only exported symbol; R calls it when it loads the library.
VELKOR_EXPORT void R_init_ddmdist(DllInfo *dll) {
  R_registerRoutines(dll, nullptr, kCallMethods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
  R_RegisterCCallable("velkor", "velkor_loglik_gradient",
                      (DL_FUNC)&velkor_loglik_gradient);
}

} // extern "C"
