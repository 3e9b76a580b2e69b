// The .Call routines of the R functions' argument checks: the parameters'
// constraints in one sweep, and the responses as boundary selectors.
#include "ddmdist/api/api.h"

#include <cstdint>

namespace velkor {
namespace dist {

namespace {

constexpr int kCheckPart = 1 << 16; // positions per part of the sweep
// Estimated seconds of the check per position, on one core.
constexpr double kCheckSeconds = 3e-9;

// The parameter check of ddm_params_ok in `parts` equal parts, as tasks of
// run_tasks: columns p (step 0 for a single value) at n positions.
struct ParamCheck {
  const double *p[kCols - 1];
  int step[kCols - 1];
  int n, parts;
  bool ok[kMaxWorkers];
};

void check_task(void *ctx, int, int k) {
  ParamCheck *pc = static_cast<ParamCheck *>(ctx);
  const int64_t n = pc->n;
  pc->ok[k] = kTimeConstant.params_in_bounds(
      pc->p, pc->step, int(n * k / pc->parts), int(n * (k + 1) / pc->parts));
}

} // namespace

} // namespace dist
} // namespace velkor

extern "C" {

// Whether the parameters a .. s (double vectors of length 1 or n,
// recycled to n) keep the model's constraints at every position with
// finite values: the R functions' common case, checked in one sweep (in
// parts on the threads that pay for long vectors).
SEXP ddm_params_ok(SEXP n_, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta,
                   SEXP sz, SEXP st, SEXP s, SEXP threads) {
  using namespace velkor::dist;
  ParamCheck pc;
  pc.n = Rf_asInteger(n_);
  SEXP cols[8] = {a, v, z, Ter, eta, sz, st, s};
  for (int c = 0; c < 8; ++c) {
    if (TYPEOF(cols[c]) != REALSXP ||
        (LENGTH(cols[c]) != 1 && LENGTH(cols[c]) != pc.n))
      Rf_error("internal: parameters must be doubles of length 1 or n");
    pc.p[c] = REAL(cols[c]);
    pc.step[c] = LENGTH(cols[c]) == 1 ? 0 : 1;
  }
  const Threads th = thread_plan(threads);
  pc.parts = 1;
  if (pc.n >= 2 * kCheckPart)
    pc.parts = workers_paying(pc.n * kCheckSeconds, 0, pc.n / kCheckPart, th);
  for (int k = 0; k < pc.parts; ++k)
    pc.ok[k] = true;
  run_tasks(pc.parts, 0, pc.parts, 0, check_task, &pc);
  bool ok = true;
  for (int k = 0; k < pc.parts; ++k)
    ok = ok && pc.ok[k];
  return Rf_ScalarLogical(ok);
}

// The boundary selector (1 upper, 0 lower, NA) of responses given as the
// strings "upper" and "lower" (or NA); NULL where another string appears,
// for the R code to name it.
SEXP ddm_response(SEXP r) {
  if (TYPEOF(r) != STRSXP)
    return R_NilValue;
  const R_xlen_t n = XLENGTH(r);
  SEXP up = PROTECT(Rf_mkChar("upper"));
  SEXP lo = PROTECT(Rf_mkChar("lower"));
  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  double *x = REAL(out);
  const SEXP *c = STRING_PTR_RO(r);
  for (R_xlen_t i = 0; i < n; ++i) {
    // Strings are cached: equal ASCII strings are one object.
    if (c[i] == up)
      x[i] = 1;
    else if (c[i] == lo)
      x[i] = 0;
    else if (c[i] == NA_STRING)
      x[i] = NA_REAL;
    else {
      UNPROTECT(3);
      return R_NilValue;
    }
  }
  UNPROTECT(3);
  return out;
}

} // extern "C"
