// The .Call routines of the threads' cost: its measurement on the machine
// as it is (which the R code repeats now and then, as the machine's load
// changes), and the count of workers a cost makes pay (for the tests).
#include "ddmdist/api/api.h"

namespace {

// Seconds of a run of two workers past which the machine is busy: a run
// of kCostWorkers is then not measured (it would spin for tens of ms) but
// taken to cost as much for each worker more.
constexpr double kBusyTwo = 1e-3;

} // namespace

extern "C" {

// The seconds of a run of 2 and of kCostWorkers workers until they all
// run at once, each the longest of `runs` runs (the latter, on a busy
// machine, kCostWorkers - 1 times the former): the costs the threads
// argument of the other routines carries.
SEXP ddm_thread_seconds(SEXP runs) {
  using namespace velkor::dist;
  const int r = Rf_asInteger(runs);
  if (r == NA_INTEGER || r < 1 || r > kMaxCostRuns)
    Rf_error("internal: runs must be a count from 1 to %d", kMaxCostRuns);
  const double two = thread_seconds(2, r);
  const double more = two > kBusyTwo ? (kCostWorkers - 1) * two
                                     : thread_seconds(kCostWorkers, r);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, 2));
  REAL(out)[0] = two;
  REAL(out)[1] = more;
  UNPROTECT(1);
  return out;
}

// The workers that pay for `seconds` of work in `parts` units, the
// largest `largest` seconds, on the threads of argument threads (as the
// other routines take it).
SEXP ddm_workers_paying(SEXP seconds, SEXP largest, SEXP parts,
                        SEXP threads) {
  using namespace velkor::dist;
  const Threads th = thread_plan(threads);
  const int p = Rf_asInteger(parts);
  if (p == NA_INTEGER || p < 0)
    Rf_error("internal: parts must be a count");
  return Rf_ScalarInteger(workers_paying(Rf_asReal(seconds),
                                         Rf_asReal(largest), p, th));
}

} // extern "C"
