// Shared constants, the series stopping rule and the internal functions of
// the distribution function, callable from other libraries of the package.
//
// Units: the diffusion coefficient is fixed at s = 0.1, so s^2 = 0.01
// throughout; a, z, sz, zr, zlo, zhi are distances in the units of a;
// t, lo, hi, tc, st are times in seconds; drifts are per second.
//
// Averages over drift and start point are taken by quadrature rules passed
// in by the caller: drift nodes vk[0..nv-1] with weights wv (the averaging
// weights, summing to about 1: for Gauss-Hermite, weight over sqrt(pi)),
// and start nodes zj[0..nz-1] with weights wz on [-1, 1] (summing to 2:
// the average is sum 0.5 wz f). 1 <= nv, nz <= kMaxRule. a2 is a^2 as
// R_pow_di(a, 2) forms it. Nothing here allocates, polls or raises an
// error; the window series use about 100 KB of stack (start terms and a
// table of kMaxTerms exponentials).
#ifndef VELKOR_CDF_CDF_H
#define VELKOR_CDF_CDF_H

#include <cmath>

namespace velkor {
namespace cdf {

constexpr int kNodes = 10;                    // points of the entry's rules
constexpr int kMaxRule = 512;                 // most nodes of a passed rule
constexpr double kS2 = 0.01;                  // s^2
constexpr double kPi = 3.141592653589793;
constexpr double kPiS2 = 0.031415926535897934; // pi * s^2
constexpr double kLnS4 = 9.210340371976182;   // -ln(s^4) = -2 ln 0.01
constexpr double kZeroDrift = 1e-7;           // drifts below this are zero
constexpr double kEarly = 0.001;              // times this close to lo give 0
constexpr double kClamp = 1e-16;              // results below this give 0
constexpr double kSeriesTol = 1e-29;          // absolute change tolerance
constexpr int kMaxTerms = 5000;               // term cap of every series

// exp(x) is exactly 0 for x < -745.14; below -746 it stays 0 even if a
// later argument, smaller in exact arithmetic, rounds a little higher.
constexpr double kExpZero = -746;

// Stopping rule of every series: after a term, stop when the last two
// changes of the running sum are both below kSeriesTol in magnitude and
// the sum is positive (all strict). s2, s1, s0 are the sums after the
// terms before last, last and current.
//
// A series also stops once every later term up to kMaxTerms is exactly
// +0 or -0: the running sum starts at +0 and is never -0, so adding them
// leaves it, NaN included, unchanged, and the capped run returns the same.
static inline bool series_converged(double s2, double s1, double s0) {
  return std::fabs(s2 - s1) < kSeriesTol && std::fabs(s1 - s0) < kSeriesTol &&
         s0 > 0;
}

// P0: probability of absorption at 0 from start in (0, a), averaged over
// the drift rule (vk, wv, nv) and the start rule (zj, wz, nz); zj are start
// points (z + zj' sz/2 for Legendre nodes zj' on [-1, 1]).
double lower_probability(const double *vk, const double *wv, int nv,
                         const double *zj, const double *wz, int nz, double a);

// Remainder D for t > hi (large-time series, start point and non-decision
// time integrated in closed form, so no start rule): the probability,
// averaged over the drift rule (vk, wv, nv), start in [zlo, zhi] and
// non-decision time in [lo, hi], of a response at boundary x (0: lower,
// 1: upper) later than t. zlo, zhi: start range measured from boundary x;
// a2 = a^2; tc = min(t, hi); sz, st: widths of start and non-decision
// ranges (0 gives NaN).
double remainder_late(const double *vk, const double *wv, int nv, double a,
                      double a2, double x, double t, double tc, double lo,
                      double zlo, double zhi, double sz, double st);

// Remainder D for lo + 0.001 < t <= hi, averaged over the drift rule
// (vk, wv, nv) and the start rule (zj, wz, nz; zj start points measured
// from 0 as for lower_probability). Other arguments as for remainder_late.
double remainder_window(const double *vk, const double *wv, int nv,
                        const double *zj, const double *wz, int nz, double a,
                        double a2, double x, double t, double lo, double zlo,
                        double zhi, double sz, double st);

// The large-time series in two steps, for callers that evaluate many
// times with one parameter set: the terms of a drift node that depend
// neither on t nor on the term, then the series over them.
struct LateNode {
  double v2s2;  // v^2/s^2
  double vr;    // drift towards boundary x: (2x - 1) v
  double lnw;   // ln wv
  double ehi;   // vr zhi/s^2
  double elo;   // vr zlo/s^2
  double lncap; // ln(|vr|/s^2 + 5000 pi/|a|): bounds ln |B|/E (stopping)
};

// Fills nodes[0..nv-1] from the drift rule (vk, wv, nv).
void late_nodes(const double *vk, const double *wv, int nv, double a,
                double x, double zlo, double zhi, LateNode *nodes);

// remainder_late from the node terms of late_nodes (same a, x, zlo, zhi).
double late_series(const LateNode *nodes, int nv, double a, double a2,
                   double t, double tc, double lo, double zlo, double zhi,
                   double sz, double st);

// The series inside the window in steps, for callers that evaluate many
// times with one parameter set.
//
// Terms m sin(pi m zr_j/a) of the start nodes' series (zr_j: start node j
// measured from boundary x), formed on first use and shared by every drift
// node and every time. kSharedBudget terms are kept in all, at most
// kSharedTerms per start node; later terms are formed where needed.
constexpr int kSharedTerms = 512;
constexpr int kSharedBudget = kNodes * kSharedTerms;
struct StartTerms {
  double zr[kMaxRule];
  bool finite[kMaxRule]; // pi m zr/a finite up to the cap
  int formed[kMaxRule];  // terms formed so far per start node
  int per_node;          // terms kept per start node
  double msin[kSharedBudget];
};

// Sets up terms for the start nodes zj[0..nz-1] (from 0), a and boundary x.
void start_terms(const double *zj, int nz, double a, double x,
                 StartTerms *terms);

// For a drift node v with |v| > 1e-7, the factors of each start node that
// do not depend on t: J[j] = 4 N(0), the closed-form sum of the window
// series at tau = 0, and G[j] = exp((2x - 1) v zr_j/s^2).
void window_factors(double v, const StartTerms &terms, int nz, double a,
                    double a2, double x, double *J, double *G);

// Remainder of one drift node v inside the window, tau = t - lo (before
// its drift weight: D = sum over k of window_node(vk[k], ...) wv[k]): averaged
// over the start rule (terms, weights wz, nz) from J and G of
// window_factors when |v| > 1e-7, integrated over [zlo, zhi] in closed
// form (J, G unused) when |v| <= 1e-7. Forms start terms into terms.
double window_node(double v, const double *J, const double *G,
                   StartTerms *terms, const double *wz, int nz, double a,
                   double a2, double tau, double zlo, double zhi, double sz,
                   double st);

} // namespace cdf
} // namespace velkor

#endif
