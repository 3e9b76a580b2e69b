// The response-time distribution function of one model at one time: from
// a table (model_cdf) with its derivatives (model_cdf_slopes), or for a
// parameter set asked at a few times without a table (model_cdf_fast).
// Uses table, passage, boundary, model and quadrature.
#ifndef VELKOR_DDMDIST_CDF_CDF_H
#define VELKOR_DDMDIST_CDF_CDF_H

#include "ddmdist/table/table.h"

namespace velkor {
namespace dist {

double model_cdf(const Model &m, const Table &tab, double t);
// The kModelSlopes partial derivatives of P(T <= t, boundary) (of the
// value, not its log) from a table with slopes reaching t - lo and its
// SlopeW; NaN, with *gflag set, where they could not be computed.
void model_cdf_slopes(const Model &m, const Table &tab, const SlopeW &sw,
                      double t, double *grad, int *gflag);

// P(T <= t, boundary) of one model at one finite time t > lo, without a
// table, given P(boundary) (and, with grad, its derivatives dP) from
// prob_lower_rule (NaN where the caller has not formed it: then only
// times whose window ends before kLargeTime a^2 are formed); with grad,
// the kModelSlopes partial derivatives of the value. Returns 1 where the
// value (and with grad its derivatives) met the rules' tolerances, 2
// where the value did but the derivatives did not (grad unset), 0 where
// the value did not (nothing set): the caller takes the table for what is
// missing. The value is the same with or without grad, and at most P.
int model_cdf_fast(const Model &m, double t, double P, const double *dP,
                   double *F, double *grad);

} // namespace dist
} // namespace velkor

#endif
