// P(boundary) of one model, averaged over drift and start: by adaptive
// quadrature (prob_lower), its derivatives (prob_lower_slopes), by the
// trapezoidal drift rule (prob_lower_rule), and the panels of the drift
// averages (drift_cuts). Uses model and quadrature.
#ifndef VELKOR_DDMDIST_BOUNDARY_BOUNDARY_H
#define VELKOR_DDMDIST_BOUNDARY_BOUNDARY_H

#include "ddmdist/model/model.h"

namespace velkor {
namespace dist {

// The switch points of P(boundary)'s closed form, shared by its value
// (prob_lower), its slopes and its drift rule so that all take the same
// form at the same parameters.
constexpr double kNearStart = 0.5;   // 2 nu zlo below this: the expm1 form
constexpr double kTinyDrift = 1e-17; // nu a below this: drift 0

// P(lower boundary), averaged over drift and start; flag as integrate.
double prob_lower(const Model &m, int *flag);
// Its kStartSlopes partial derivatives (a, v, z, eta, sz) into dP.
void prob_lower_slopes(const Model &m, double *dP, int *flag);

// The ends of the panels of drift averages over v + eta x (eta > 0),
// |x| <= 10, into cut (room for kDriftCuts), ascending: fixed panels that
// the 15-point rule resolves for the normal alone, and cuts where the drift
// is 0 and around it at w 2^k (w = 1/(a eta) in x, the width of the
// integrand's step there), so that the step is resolved however large
// a eta is. Returns their number.
constexpr int kDriftCuts = 9 + 1 + 2 * 1100;
int drift_cuts(const Model &m, double *cut);

// P(lower boundary) of one model with the drift average by the
// trapezoidal rule (the start average in closed form; eta = 0:
// prob_lower's closed form), and, with dP, its kStartSlopes partial
// derivatives (from prob_lower_slopes where eta is so small against 1/a
// that the rule's sums for them would cancel). The rule is the same with
// or without dP, so that P is. False where it would need more than
// kMaxDriftNodes nodes or its sum is not finite (nothing set). The causes of values that could not
// be computed go to *flag, those of derivatives to *dflag.
bool prob_lower_rule(const Model &m, double *P, double *dP, int *flag,
                     int *dflag);

} // namespace dist
} // namespace velkor

#endif
