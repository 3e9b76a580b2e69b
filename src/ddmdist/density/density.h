// The response-time density of one model at one time: from a table or by
// adaptive integrals over the non-decision window (model_log_density,
// window_slopes), or by fixed rules without either (window_fast,
// window_gradient). Uses table, passage, model and quadrature.
#ifndef VELKOR_DDMDIST_DENSITY_DENSITY_H
#define VELKOR_DDMDIST_DENSITY_DENSITY_H

#include "ddmdist/table/table.h"

namespace velkor {
namespace dist {

// The response-time density, distribution function and quantile of one
// model at one time (tab may be null where no table is needed).
// With grad and gflag (on a model with slopes), also the kModelSlopes
// partial derivatives of the log density; NaN, with *gflag set, where they
// could not be computed (the value and *flag are the same with or without).
double model_log_density(const Model &m, const Table *tab, double t,
                         int *flag, double *grad = nullptr,
                         int *gflag = nullptr);
// The derivatives of the log density ld at t for st > 0, decision times
// r1 to r2, window width w; from the table's slopes where from_table.
// With ends (from_table), the table's readings at r1 and r2 (table_read)
// are taken from there.
void window_slopes(const Model &m, const Table *tab, bool from_table,
                   double t, double r1, double r2, double w, double ld,
                   double *grad, int *gflag,
                   const TableRead *ends = nullptr);
// The same log density for st > 0 by fixed rules, without a table and
// without the model's start rule: 1 where the value (and with grad, its
// derivatives) met the rules' tolerances; 2 where the value did but the
// derivatives did not (grad unset, for the caller to take
// window_gradient); 0 where the value did not (nothing set, for the
// caller to take model_log_density on a model with its start rule). The
// value is the same with or without grad.
//
// keep (may be null): the start rules it formed, kept for its later calls
// on one thread; they depend on a, the start range and their number of
// points alone (trials with drifts of their own share them), and a rule
// taken from there is the one it would form.
constexpr int kFastPoints = 32; // the most points of its start rule
constexpr int kFastRules = 8;   // rules kept
struct FastRule {
  double a, zlo, zhi;
  int n;
  double lc; // log(pi/a^2)
  double z[kFastPoints], x[kFastPoints], wt[kFastPoints];
  // sin and cos(k pi z_j/a), k = 1..kStartTerms, by point.
  double snT[kFastPoints][kStartTerms], csT[kFastPoints][kStartTerms];
};
struct FastRules {
  int used, next; // rules formed, the one to replace next
  FastRule rule[kFastRules];
};
int window_fast(const Model &m, double t, double *ld, double *grad,
                int *gflag, FastRules *keep = nullptr);
// The derivatives of a log density ld formed by window_fast, as
// model_log_density forms them without a table (on a model with its start
// rule and slopes).
void window_gradient(const Model &m, double t, double ld, double *grad,
                     int *gflag);

} // namespace dist
} // namespace velkor

#endif
