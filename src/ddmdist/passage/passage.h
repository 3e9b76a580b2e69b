// The decision-time (first-passage) distribution of one model without a
// table: its density g at one time (fpt_log_density at one start,
// start_log_density and its small- and large-time forms averaged over the
// start range, start_slopes), its distribution function at early times
// (small_time_cdf), and the early and late parts of its integrals over a
// window (early_window, late_sums). Uses model and quadrature.
#ifndef VELKOR_DDMDIST_PASSAGE_PASSAGE_H
#define VELKOR_DDMDIST_PASSAGE_PASSAGE_H

#include "ddmdist/model/model.h"

#include <cmath>

namespace velkor {
namespace dist {

// The large-time series' decays relative to the first at decision time
// r, E[k-1] = k exp(-(k^2 - 1) pi^2 u/2), u = r/a^2, while k^2 times them
// is above kDecayTol (at most kStartTerms of them; all of them at u =
// kLargeTime); returns their number. One exponential: the powers of q =
// exp(-pi^2 u/2) by products.
constexpr double kDecayTol = 1e-17;
inline int decays(double u, double *E) {
  const double q = std::exp(-kPi2 * u / 2), q2 = q * q;
  double Pk = 1, R3 = q * q2;
  int K = 1;
  E[0] = 1;
  for (int k = 2; k <= kStartTerms; ++k) {
    Pk *= R3; // q^(k^2 - 1)
    R3 *= q2;
    if (double(k) * k * Pk <= kDecayTol)
      break;
    E[k - 1] = k * Pk;
    K = k;
  }
  return K;
}

// log of the first-passage density at 0 at decision time t, drift
// ~ Normal(v, eta) integrated in closed form, start z; with dlog, its
// kTimeSlopes partial derivatives (that in sz is 0).
double fpt_log_density(double t, double v, double eta, double a, double z,
                       double *dlog = nullptr);

// log of the first-passage density at decision time t averaged over the
// start range (the decision-time density g of the model). Where g is
// plainly below exp(negligible), an upper bound of it is returned instead
// (and the derivatives are 0). With dlog (on a model with slopes), the
// kTimeSlopes partial derivatives of log g; NaN where they could not be
// computed. The value is the same with or without dlog.
double start_log_density(double t, const Model &m,
                         double negligible = -INFINITY,
                         double *dlog = nullptr);

// The same for t/a^2 < kSmallTime in closed form (small-time series).
constexpr double kSmallTime = 0.5;
double start_small_time(double t, const Model &m,
                        double negligible = -INFINITY,
                        double *dlog = nullptr);
// The same for t/a^2 >= kLargeTime by the model's start rule; *ok is
// false where the rule's error estimate is not small enough; dlog is NaN
// where the rule's estimate for a derivative is not.
double start_large_time(double t, const Model &m, bool *ok,
                        double *dlog = nullptr);
// The decision-time distribution function G(R) for R/a^2 <= kLargeTime in
// closed form (the drift average of the small-time terms' distribution
// functions), averaged over the start range by the 15-point Kronrod rule
// over the starts that pass by R (the range cut where what the rest add
// is negligible, and their bound taken into the error). With parts = 1,
// one rule; else up to parts (<= kStartParts) parts, equal ones on the
// scale of the passages first, the worst halved while the estimates exceed
// tol of the larger of |G| and exp(lref) (with dtol > 0 and dG, or those
// of the derivatives dtol of the largest of |dG|, |G| and exp(lref)).
// G = exp(*L) times the value returned, *err the rule's error estimate on
// that scale; with dG (and derr), its derivatives in a, v, z, eta, sz and
// their estimates; with g, the decision-time density at R on that scale.
constexpr int kStartParts = 16;
double small_time_cdf(const Model &m, double R, int parts, double tol,
                      double lref, double *L, double *err,
                      double *dG = nullptr, double *derr = nullptr,
                      double *g = nullptr, double dtol = 0);
// The derivatives of log g at t by adaptive quadrature over the start
// range, log g at t being lg (the scale of the integrands).
void start_slopes(double t, const Model &m, double lg, double *dlog,
                  int *flag);

// The late part of a distribution value: with T(s) = P(boundary) - G(s),
// the decision times' survival at the boundary, its drift average at
// decision times from ra = r2 (st = 0) or its integral over [ra, r2]
// (st > 0), ra/a^2 >= kLargeTime, from the large-time series averaged
// over the start range in closed form at each node of a trapezoidal
// drift rule. With slopes, the derivatives of U and of T(ra) in a, v, z,
// eta, sz (NaN where they could not be formed). False where
// the value could not (nothing set).
struct LateSums {
  double U;       // T(ra) (ra == r2) or the integral of T over [ra, r2]
  double Ta, T2;  // T(ra), T(r2)
  double g;       // the decision-time density at ra
  double dU[kStartSlopes], dTa[kStartSlopes];
};
bool late_sums(const Model &m, double ra, double r2, bool slopes,
               LateSums *L);

// The early part of a window: the integrals I of (rb - s) g(s) and J of
// g(s) over decision times [r1, rb] (rb/a^2 <= kLargeTime) by nested
// Clenshaw-Curtis rules (Gauss-Kronrod panels where those do not
// converge), and with slopes their derivatives in a, v, z, eta, sz (NaN
// where their rules do not meet their tolerances). False
// where the values' do not (nothing set); the values are the same with or
// without slopes.
struct EarlySums {
  double I, J;
  double dI[kStartSlopes], dJ[kStartSlopes];
};
bool early_window(const Model &m, double r1, double rb, bool slopes,
                  EarlySums *E);

} // namespace dist
} // namespace velkor

#endif
