// One boundary of one parameter set of the time-constant diffusion model
// (Model) and its set-up: make_model, the start rule (add_start_rule) and
// the terms of its derivatives (add_slope_terms); the indices of the
// partial derivatives all layers above share. Uses quadrature.
//
// Everything in the ddmdist library works in units with the diffusion
// coefficient s = 1: a model with s is passed with a, v, z, eta and sz
// divided by s (times are unchanged). Each routine treats the lower
// boundary; the upper boundary is the lower boundary of the mirrored
// model (v -> -v, z -> a - z).
#ifndef VELKOR_DDMDIST_MODEL_MODEL_H
#define VELKOR_DDMDIST_MODEL_MODEL_H

#include "ddmdist/quadrature/quadrature.h"

namespace velkor {
namespace dist {

// One boundary of one parameter set, s = 1, as the lower boundary of the
// model (mirrored for the upper one). zlo, zhi: the start range; lo, hi:
// the non-decision window.
// With sz > 0 the model also carries the 15 Gauss-Kronrod points of the
// start range and, at each, sin(k pi z/a) for the large-time series
// (kStartTerms terms leave less than 1e-17 for t/a^2 >= kLargeTime).
constexpr int kStartTerms = 12;
constexpr double kLargeTime = 0.06;
struct Model {
  double a, v, eta, z, sz, zlo, zhi, Ter, st, lo, hi;
  double zk[15];                  // Kronrod points, ascending
  double sink[15][kStartTerms];   // sin(k pi zk/a), k = 1..kStartTerms
  bool rule;                      // zk and sink formed (add_start_rule)
  // For the derivatives of the start rule (add_slope_terms): the slope of
  // sin(k pi w) in w at w = zk/a, divided by k pi. Unset while !slopes.
  bool slopes;
  double cosk[15][kStartTerms];
};

// Model for boundary x (0 lower, 1 upper) from parameters with
// diffusion coefficient s; without rule, the start rule is left unformed
// (for window_fast, which needs none; add_start_rule completes it).
Model make_model(double x, double a, double v, double z, double Ter,
                 double eta, double sz, double st, double s,
                 bool rule = true);
void add_start_rule(Model *m);
// Completes a model for the derivatives of its densities (m->cosk).
void add_slope_terms(Model *m);

// Partial derivatives of a log density, in the order of these indices:
// the model's a, v, z, eta, sz (s = 1, the boundary's own coordinates),
// then the decision time t (for a decision-time density) or Ter and st
// (for a response-time density). Widths at 0 take their one-sided
// derivatives from above, which are 0.
constexpr int kDa = 0, kDv = 1, kDz = 2, kDeta = 3, kDsz = 4;
constexpr int kDt = 5, kDTer = 5, kDst = 6;
constexpr int kStartSlopes = 5; // a, v, z, eta, sz
constexpr int kTimeSlopes = 6;  // and t
constexpr int kModelSlopes = 7; // a .. sz, Ter, st

} // namespace dist
} // namespace velkor

#endif
