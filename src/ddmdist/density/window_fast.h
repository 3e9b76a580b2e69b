// Internal to density/: the pieces of window_fast, shared by its files
// (window_fast_rule.cpp: the start rule; window_fast_series.cpp: the
// large-time series at one time and at a panel's times;
// window_fast_panels.cpp: g at a time, the Kronrod panels and their sums;
// window_fast_parts.cpp: the short and long parts of the window and its
// sums; window_fast.cpp: the entry). The small functions of the inner
// loops are inline here. Nothing here is exported (hidden visibility).
//
// window_fast: log of the response-time density of one boundary with
// st > 0 at one time t, w p = G(r2) - G(r1) as model_log_density forms it
// (r2 = t - lo, r1 = max(0, t - hi), w the window's width), by fixed rules
// and without the model's start rule; with its partial derivatives. For
// densities of a parameter set asked at a few times, where neither a
// table nor the adaptive integrals pay for themselves.
//
// The window splits at rl = max(r1, kLargeTime a^2). Before rl, G(rl) -
// G(r1) comes from the closed form of small_time_cdf (G(r1) left out where
// its bound, G from the lower end of the start range, is below kLeaveOut
// of G(rl); the difference must keep kKeep of G(rl)), its start rule on
// parts halved until each G meets kPartTol (and where the difference needs
// more, the share of G it needs). From rl on, the
// integral of g is taken by the 15-point Kronrod rule in u = sqrt(r)
// (integrand 2u g(u^2)), its worst panel bisected until the estimates
// (gk15_rule) sum to at most kTimeTol of the window's integral, and those
// of each derivative's integral to kSlopeTol of the larger of it and the
// integral; at most kMaxPieces panels. The panels' half-widths come from
// the decision times, which a narrow window keeps the digits of.
//
// g at those times: the large-time series (kStartTerms terms at most,
// fewer once k^2 times the k-th decay is below kDecayTol) averaged over the
// start range by an n-point Gauss rule, n chosen once per call from the
// bound of the error of Gauss rules on functions analytic in the
// Bernstein ellipse E_rho (Trefethen, Approximation Theory and
// Approximation Practice, Thm 19.3):
//   |I - I_n| <= (64/15) M rho^(-2n)/(rho^2 - 1),  M = max |f| on E_rho.
// With the start z = c + h x, on E_rho (|Re x| <= (rho + 1/rho)/2 = al,
// |Im x| <= (rho - 1/rho)/2 = be) the drift factor exp((eta^2 z^2 - 2vz)/
// (2D)), D = 1 + eta^2 r, is at most exp(qc + (|eta^2 c - v| h al +
// eta^2 h^2 al^2/2)/D) and |sin(k pi z/a)| <= exp(k pi h be/a) (for the
// derivatives the decays carry k^2, bounding their series' factors k and
// k^2). Both fall with r, so the bound at rl holds for the window; n is
// the fewest points that keep the derivatives' bound (the larger) below
// kStartTol of the rule's mean there, over a few rho, for the values as
// well, so that the derivatives' pass takes the values' rule, its mean at
// rl and its drift factor's series as they are (kMaxGauss points at most: a
// range nearly as wide as a, as where sz nears its limit 2 min(z, a - z)
// with z near a/2, takes about 20 at rl). The points' sines come from
// sin(theta/2), theta = pi z/a from the nearer boundary, by Reinsch's
// recurrence; the rules depend on a, the range and n alone, and are kept
// in keep between calls (trials with drifts of their own share them).
// Without a range (sz = 0) the rule is the centre alone, exact. The
// values alone are summed with the drift factor's dependence on r taken
// by a Taylor series (large_times), so that the start points separate
// from the times.
//
// The value is formed first, alone, then the derivatives in a pass of
// their own, so that the value is the same with or without them; that
// pass takes from the values' what is the same for both (the start rule,
// and on the first panel the decays and the drift factor's series).
// Returns 0, leaving *ld unset, where the value's rules do not meet their
// tolerances or a value is not finite (the caller then takes
// model_log_density), 2 where the derivatives' do not (the caller takes
// window_gradient), 1 otherwise. The derivatives as window_slopes forms
// them: Ter and st from g at the window's ends, d log p/dTer = (g1 -
// g2)/(w p), d log p/dst = (g2 + g1)/(2 w p) - 1/w, g1 = g(r1) where t >
// hi, else 0; g at an end before rl from small_time_cdf's density where
// it is formed there, else start_small_time. Where the start range
// reaches the boundary (zlo = 0), the starts at it pass at decision time
// 0, a mass that window_slopes adds to g's integrals; here it is in
// small_time_cdf's derivatives (G(r) from start 0 is 1 for r > 0), which
// the window from decision time 0 takes, and it cancels where the window
// starts past 0.
#ifndef VELKOR_DDMDIST_DENSITY_WINDOW_FAST_H
#define VELKOR_DDMDIST_DENSITY_WINDOW_FAST_H

#include "ddmdist/density/density.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace fast {

constexpr double kTimeTol = 1e-10;
constexpr double kSlopeTol = 1e-9;
// The start rule: the derivatives' bound (the decays carrying k^2)
// against the mean.
constexpr double kStartTol = 1e-11;
constexpr double kLogStartTol = -25.328436022934504; // log(kStartTol)
constexpr double kNarrow = 0.01; // as start_log_density
constexpr double kKeep = 1e-6; // as model_log_density
constexpr double kLeaveOut = 1e-13; // G(r1) against G(rb), left out below
// The short part's start rule: its parts halved until their estimates are
// within these shares of the larger of G and the long part's integral (in
// the derivatives' pass, the window's; for a derivative, of the largest of
// it, G and that).
constexpr double kPartTol = kTimeTol / 2;
constexpr double kPartSlopeTol = kSlopeTol / 2;
constexpr int kK = kStartTerms;
constexpr int kD = kStartSlopes; // derivatives a, v, z, eta, sz
constexpr int kMaxPieces = 6;
constexpr double kTaylorTol = 1e-13;
constexpr int kMaxTaylor = 12;

// The j-th of the 15 Kronrod nodes on [-1, 1], ascending.
inline double node(int j) {
  return j < 7 ? -kXgk[j] : j > 7 ? kXgk[14 - j] : 0;
}

// The start rule: points z_j = c + h x_j, the weights of the mean over the
// range (half those on [-1, 1]), sin(k pi z_j/a) and cos(k pi z_j/a) (in
// *R: a rule kept between calls, or own), and the terms and times it is
// used for.
struct Points {
  int n, K;   // points, terms of the series used
  double rl;  // the large-time series from here on
  double vrl; // the rule's mean at rl on the scale of its exponent
  const FastRule *R;
  FastRule own;
};
static_assert(kMaxGauss == kFastPoints && kK == kStartTerms,
              "FastRule holds the rules of window_fast");

// The drift factor's Taylor series over a set of times (drift_series):
// A[j][l] = wt_j exp(dq_j y0) dq_j^l/l! to the order M, y0 the middle of
// the times' y = 1/D.
struct Drift {
  int M;
  double y0;
  double A[kMaxGauss][kMaxTaylor + 1];
};

// What the derivatives' pass over a panel's 15 times takes again from
// the values' pass (large_times): the decays at each time and the drift
// factor's series on the rule of n points.
struct Nodes {
  bool set; // formed (by a rule of n points)
  int n;
  int K[15];
  double E[15][kK];
  Drift F;
};

// One Kronrod panel [ra, rb] in decision time ([ua, ub] in u = sqrt(r)):
// its integrals on the scale exp(L) and their error estimates
// (panel_rule).
struct Piece {
  double ra, rb, ua, ub, L, I, err;
  double Id[kD], errd[kD];
};

// The short times [r1, rb] of a window (short_part): G(rb) - G(r1) on the
// scale exp(L), and their error estimates; with slopes also their
// derivatives and, where rb = r2 (last) and where G(r1) is formed, g at
// those ends (g2, g1 on the scales exp(lg2), exp(lg1); NaN otherwise).
struct Short {
  double L, G, E, dG[kD], dE[kD];
  double A, dA[kD]; // what the estimates are relative to, summed over the G
  double g2, lg2, g1, lg1;
};

// The window's integral of g, w p = exp(L) I (window_sums), with what its
// derivatives' pass (slope_sums) takes again.
struct Sums {
  double L, I;
  Short S;
  Points P; // the long part's start rule (P.n = 0 without one)
  Nodes N0; // what its first panel formed for the derivatives' pass
};

// The start rule (window_fast_rule.cpp).
void rule_points(const Model &m, int n, int K, Points *P, FastRules *keep);
int bound_points(const Model &m, double rl, const double *E, int K,
                 double *C, double *lr);
// The large-time series (window_fast_series.cpp).
bool drift_series(const Model &m, const Points &P, const double *r, int N,
                  Drift *F);
void large_time(const Model &m, const Points &P, double r, double *e,
                double *val, double *d, const Drift *F = nullptr,
                const double *Ek = nullptr, int Kk = 0);
bool large_times(const Model &m, const Points &P, const double *r, int N,
                 double *e, double *val, Nodes *nd = nullptr);
// g at a time, the panels and their sums (window_fast_panels.cpp).
bool node_g(const Model &m, const Points &P, double r, double *e,
            double *val, double *d, const Drift *F = nullptr,
            const double *Ek = nullptr, int Kk = 0);
bool panel_rule(const Model &m, const Points &P, bool slopes, Piece *p,
                Nodes *nd = nullptr);
double panel_sums(const Piece *p, int n, bool slopes, double *L, double *I,
                  double *Id, int *worst);
// The window's sums (window_fast_parts.cpp).
bool window_sums(const Model &m, double r1, double rl, double r2,
                 bool slopes, FastRules *keep, Sums *W);
bool slope_sums(const Model &m, double r1, double rl, double r2,
                FastRules *keep, Sums *W, double *Id);

} // namespace fast
} // namespace dist
} // namespace velkor

#endif
