// The time-varying diffusion model: drift mu(t) and boundaries lower(t) <
// upper(t) that change within a trial, on a uniform time grid t_k = k h,
// k = 0..N. Offers the first-passage (decision-time) densities at both
// boundaries (tv_solve, on tv_grid_solve, start_weights, tv_smooth_start,
// tv_breaks, tv_beta_onset and the mesh of tv_sub_steps), their readout at response
// times with a uniform or normal non-decision time (tv_value_at, on
// grid_piece, grid_window, grid_floor, grid_cumulative and
// normal_poly_integral), the checks of a solve's
// inputs (tv_check) and one trial of the random walk (walk_trial). Plain
// C++ (std::erfc and the like): no R, no allocation; the caller passes
// the memory. Uses nothing else of ddmdist.
//
// The solver. X(t) = x0 + M(t) + s W(t), M(t) = integral_0^t mu, absorbed
// at lower(t) and upper(t). In y = (x - l(t)) / w(t), w = u - l, y is a
// diffusion on [0, 1] with drift ((mu - l') - y w') / w and diffusion
// coefficient s / w (the advection of the moving boundaries), absorbed at
// y = 0 and 1. Its forward (Fokker-Planck) equation for the density
// q(y, t) is solved on n intervals by compact differences of fourth order
// (Numerov's, after the drift is taken into an exponential factor) and
// Crank-Nicolson steps. Each step's coefficients are integrated over the
// step from M's increments (exact for any integrable drift, steps and
// singular drifts included); where a grid step is cut into sub-steps (the
// early steps, graded towards t = 0) M and the boundaries are cubics
// within it. The solve starts from the smooth density of the process not
// yet absorbed (a normal moved by M) once the passages so far are
// negligible, or else from the start's grid weights with two
// implicit-Euler half steps, which damp its high frequencies (as after a
// jump in the drift's or a boundary's rate). The densities are the fluxes
// (s^2 / (2 w^2)) |dq/dy| at y = 0 and 1, by one-sided differences of
// fourth order.
//
// Error control (tv_solve). The solve on (h, n) is repeated on 2h and 4h
// (every other, every fourth grid value); the solves of step 4h on n, n/2
// and n/4 intervals give the spatial estimate (their time errors drop out
// of the differences). The returned densities are the Richardson
// combination g + (g - g_2h)/3 + (g_4h - g_4h,n/2)/15, the corrections
// interpolated between the times they are known at, and the error is
// estimated from the same combinations one level coarser, with the
// corrections' interpolation and the readout's interpolation error. n
// starts from the start's distance to the nearest boundary and tol and is
// doubled (to kMaxIntervals) until the spatial estimate is below tol/2:
// about two solves' worth of work in all.
//
// The readout (grid_piece, grid_window) interpolates t log g by quintics
// where the six nodes hold values above 1e-4 of the density's peak (in
// the rise the exponent -d^2 / (2 s^2 t) is what a polynomial in t
// follows badly), g itself elsewhere; so the grid of the typical
// time-constant set (a 0.1, v 0.2, z a/2, s 0.1) can be h = 0.005 at
// tol = 1e-4.
//
// tol means: the maximum absolute error of the decision-time densities
// (at the grid times and read between them by grid_piece), relative to
// their peak (the largest over both boundaries). Measured against the
// exact time-constant density over a range of parameters (s = 0.1 and 1,
// both signs of drift, starts near either boundary, near-chance and
// near-perfect accuracy; tests/testthat/test-tv-solve.R), the densities
// are within tol at tol = 1e-4 and 1e-6 wherever the estimate is below
// tol (at most 7e-5 at 1e-4, 3e-7 at 1e-6, at the grid times and between
// them); the time-varying cases of the tests are within 2.2e-5 (1e-4)
// and 2e-7 (1e-6) of halved steps and of the Volterra equations (where
// the drift is singular at 0, within the Volterra values' own 1.6e-5).
//
// Breaks (tv_breaks). After a jump in the drift (a step) or in a
// boundary's rate (a kink; the same treatment, measured for steps in
// drift only) the density has a cusp, g(t) - g(t_b) ~
// sqrt(t - t_b). Where the jump is at a grid index that is a multiple of
// kTvBlock (so that the solves on h, 2h and 4h all begin a step there)
// the solve grades its sub-steps after it as after t = 0, takes M and the
// boundaries within a step one-sided there, interpolates its corrections
// one-sided and resolves the layer s sqrt(h) at the boundaries; the
// readout (GridRead) never reads across it and reads the kSqrtSpan
// intervals after it in sqrt(t - t_b). A step in drift at 0.2 s (0.25 to
// -0.2) then meets 1e-4 at h = 0.0025, within 1.2e-5 of halved steps and
// 5.4e-5 of a finer solve between the grid times. A jump off the blocks'
// grid is no break: the solves converge as sqrt(h) at its cusp and the
// estimate stays above small tolerances (ok false).
//
// Beta starts. A start density y^(p-1) at a boundary (p the shape there)
// gives passages that begin at t = 0 as t^((p-2)/2) times a series in
// sqrt(t) (the half-line's similarity solution): a jump to a finite
// value at p = 2, unbounded below. The densities at t = 0 are that
// limit (tv_beta_onset: 0 above 2, INFINITY below, which makes the error
// infinite: shapes below 2 are reported, not solved), the first n
// resolves the layer s sqrt(h) at the boundaries from the first step (as
// after a break), and the readout reads t = 0 as a break
// (GridRead::onset: the first kSqrtSpan intervals in sqrt(t)) on the
// sides with shape below kOnsetShape, where the onset is on a time scale
// the first steps do not resolve; its error on the first interval is
// estimated at three points in sqrt(t) with a margin (kOnsetShare). The
// conflict drift of the tests' cases (a 0.12, s 0.1) then meets 1e-4 at
// h = 6.25e-4 for shapes 2 to 5 (2.5e-3 at shape 8, read in the log
// form), against the exact time-constant density averaged over the
// start within 1e-4 at and between the grid times (shapes 2, 3, 5 and
// (2, 4), (5, 2), (3, 5); s 0.1 and 1). Non-integer shapes below about 3
// (2.5: g ~ t^(1/4)) are not polynomials in sqrt(t) at the onset: the
// estimate there stays above 1e-4 (ok false).
#ifndef VELKOR_DDMDIST_VARYING_VARYING_H
#define VELKOR_DDMDIST_VARYING_VARYING_H

#include <cstddef>

namespace velkor {
namespace dist {

// Kinds of start (the first of the start triple).
constexpr int kStartPoint = 0;   // at p1 (absolute position)
constexpr int kStartUniform = 1; // uniform on p1 +- p2/2
constexpr int kStartBeta = 2;    // beta(p1, p2) over (lower_0, upper_0)

// The 8-point Gauss-Legendre rule on [-1, 1].
constexpr int kGauss8 = 8;
constexpr double kGauss8x[kGauss8] = {
    -0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
    -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
    0.7966664774136267,  0.9602898564975363};
constexpr double kGauss8w[kGauss8] = {
    0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
    0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
    0.2223810344533745, 0.1012285362903763};

// The fewest and most spatial intervals (multiples of 4).
constexpr int kMinIntervals = 32;
constexpr int kMaxIntervals = 4096;

// The outcome of tv_check: kTvOk or what is wrong, at index k.
enum TvFault {
  kTvOk = 0,
  kTvStep,        // h not finite and > 0
  kTvLength,      // N odd or < 2, or arrays of unequal length
  kTvDriftValue,  // M_k not finite or M_0 != 0
  kTvUpperValue,  // upper_k not finite
  kTvLowerValue,  // lower_k not finite
  kTvBoundsMeet,  // upper_k <= lower_k
  kTvStartKind,   // start not a known kind with finite parameters
  kTvStartOutside,// start (or its range) not strictly inside the bounds
  kTvStartShape,  // beta shapes not > 0
  kTvDiffusion,   // s not finite and > 0
  kTvTolerance    // tol not finite and in (0, 1)
};
struct TvCheck {
  TvFault fault;
  int k;
};

// Checks a solve's inputs: len entries of M, upper, lower (N = len - 1).
TvCheck tv_check(double h, const double *M, const double *upper,
                 const double *lower, int len, const double *start,
                 double s, double tol);

// The start's weights q_j (a density in y, per unit y) at the nodes
// j = 0..n of [0, 1] (q_0 = q_n = 0: mass at a boundary node is absorbed
// at t = 0). y0 is the point start in y, or (kind uniform) the range's
// ends ylo, yhi; (kind beta) the shapes p1, p2.
void start_weights(int kind, double p1, double p2, int n, double *q);

// One solve on every stride-th grid time (steps stride * h), n intervals:
// densities gu, gl at the K + 1 times t_{stride i}, i = 0..K, K = N /
// stride, and the mass left at t_{stride K}. work: 8 (n + 1) doubles.
// The solve begins at t = 0 from the start's grid weights, or (start_block
// >= 0) at the sub-step start_sub of block start_block's mesh (below) from
// the smooth density of the process not yet absorbed.
struct TvProblem {
  double h;
  int N;
  const double *M, *upper, *lower;
  int kind;          // the start's kind
  double p1, p2;     // its parameters as given (absolute positions)
  double s;
  int start_block, start_sub; // the smooth start (-1: none)
  // The breaks (tv_breaks): grid indices, multiples of kTvBlock, where the
  // drift's or a boundary's rate jumps, and the time scale of the
  // grading after them.
  const int *breaks;
  int nbreaks;
  double break_scale;
};
double tv_grid_solve(const TvProblem &pb, int stride, int n, double *gu,
                     double *gl, double *work);

// The mesh of the solves: blocks of kTvBlock grid steps (one step of the
// solve on 4h) whose steps are cut into tv_sub_steps(pb, block) equal
// sub-steps, the same number in the solves on h, 2h and 4h, so that the
// three are one graded mesh at three scales. The sub-steps are near
// h t / Tg up to Tg = kGradeSpan (d/s)^2 (d the start's distance to the
// nearest boundary), where the passages rise as exp(-d^2 / (2 s^2 t));
// the first block of a solve without a smooth start takes the most.
constexpr int kTvBlock = 4;
int tv_sub_steps(const TvProblem &pb, int block);
// The start's time scale (d/s)^2.
double tv_start_scale(const TvProblem &pb);
// The passage density at t = 0+ at a boundary from a beta start whose
// shape there is p (q the other's), width W0: 0 for p > 2, finite at
// p = 2, INFINITY below (the onset goes as t^((p-2)/2)).
double tv_beta_onset(double p, double q, double W0, double s);
// Sets pb.start_block and pb.start_sub to the last point of the mesh at
// which the passages so far are below kTailShare tol of the peak (the
// normal tail exp(-d^2 / (2 s^2 t)), d the least distance of the start's
// path x0 + M(t) to the boundaries up to t), or to -1 (a beta start, or
// no such point after t = 0).
void tv_smooth_start(TvProblem &pb, double tol);

// The solve with error control: densities at the N + 1 grid times into
// gu, gl; returns the estimated error relative to the peak and sets
// *survival and *nx. work: tv_solve_work(N) doubles.
size_t tv_solve_work(int N);
// The breaks found (at most kMaxBreaks) go into breaks and *nbreaks.
constexpr int kMaxBreaks = 16;
double tv_solve(const TvProblem &pb, double tol, double *gu, double *gl,
                double *survival, int *nx, int *breaks, int *nbreaks,
                double *work);
// The grid indices k (multiples of kTvBlock, a block from either end,
// kTvBlock * 2 apart at least) at which the rate of M, upper or lower
// jumps: its change there kBreakJump times those of the neighbouring
// steps; at most kMaxBreaks into k. Returns their number and sets
// *scale = kGradeSpan (s / jump)^2 for the largest jump in a rate.
int tv_breaks(const TvProblem &pb, int *k, double *scale);

// Readout of a grid density g (N + 1 values, step h). grid_piece: the
// piece on [t_i, t_i+1] from the quintic through the six nearest grid
// values (one-sided at the ends) of t log g where they are positive, of g
// elsewhere (grid_window), as coefficients c[0..kPieceDegree] in
// u = (t - t_i) / h;
// grid_cumulative: the integral G of those pieces at the grid times,
// C[i] = G(t_i), N + 1 values.
constexpr int kPieceDegree = 5;
// What the readout takes besides the grid values: the floor of the log
// form (grid_floor) and the breaks, grid indices 0 < k_b < N ascending,
// after which the density has a cusp g(t) - g(t_b) ~ sqrt(t - t_b) (a
// jump in the drift's or a boundary's rate at t_b): no window reaches
// across one, and those that start at one interpolate in sqrt(t - t_b).
// onset: t = 0 is read as a break too: the side of a beta start whose
// shape there is below kOnsetShape, where the passages begin as
// t^((shape - 2)/2) times a series in sqrt(t) (tv_beta_onset) on a scale
// that the grid's first steps do not resolve; from larger shapes the rise
// is the bulk's, which the log form follows better.
constexpr double kOnsetShape = 6;
struct GridRead {
  double floor;
  const int *breaks;
  int nbreaks;
  bool onset = false;
};
// The window of grid_piece's quintic on interval i: nodes i0..i0+m-1,
// interpolating F = t log g (log) or g; y gets the m node values (F, or
// g with zeros before t = 0). grid_window_shifted: the window moved by
// shift nodes in the same form (false where it does not fit or a value
// is not positive); grid_window_value: its interpolant at index position
// x (t / h), exp(F / x) in the log form unless raw.
struct GridWindow {
  int i0, m;
  bool log;
  int base; // >= 0: the quintic in sigma = sqrt(x - base) (after a break)
};
GridWindow grid_window(const double *g, int N, const GridRead &rd, int i,
                       double *y);
bool grid_window_shifted(const double *g, int N, const GridRead &rd,
                         const GridWindow &w, int shift, GridWindow *out,
                         double *y);
double grid_window_value(const double *y, const GridWindow &w, double x,
                         bool raw);
// grid_piece returns 0 for a quintic in u, 1 for one in v = sqrt(u) (the
// interval just after a break).
int grid_piece(const double *g, int N, const GridRead &rd, int i, double *c);
void grid_cumulative(const double *g, int N, const GridRead &rd, double h,
                     double *C);
// The floor of the values grid_window takes in the log form:
// kLogFloor times the largest |g_k|. Below it a value is mostly the
// solve's error, whose logarithm would spoil the window.
constexpr double kLogFloor = 1e-4;
double grid_floor(const double *g, int N);

// The density (what 0) or defective distribution function (what 1) at
// response time t, the decision time plus a non-decision time uniform on
// Ter +- w/2 (nd_kind 0, w = 0 a point) or normal(Ter, w) (nd_kind 1).
// Sets *past when the value needed the grid past its end (the density is
// then NaN, the distribution function takes g as 0 past the end).
double tv_value_at(const double *g, const double *C, int N, const GridRead &rd,
                   double h,
                   int what, int nd_kind, double Ter, double w, double t,
                   bool *past);

// The integral of p(x) phi((x - m) / w) / w over [xa, xb], p the
// polynomial sum_j c[j] ((x - x0) / h)^j of degree deg <= 6, phi the
// standard normal density, [xa, xb] within [x0, x0 + h]: exact from the
// normal's moments where w < h, by 10-point Gauss-Legendre (within about
// 1e-14 of its size) where the moments' expansion would cancel.
double normal_poly_integral(const double *c, int deg, double x0, double h,
                            double m, double w, double xa, double xb);

// One trial of the random walk on the grid t_k = k dt, k = 0..N: steps
// X += mu_k dt + s sqrt(dt) Z from x0, crossing a boundary when X leaves
// [lower, upper] or, within a step, with the Brownian bridge's crossing
// probability exp(-2 d_k d_k+1 / (s^2 dt)) for each boundary (d the
// distances at the step's ends; the boundaries linear within it). Returns
// the decision time (NaN if none by t_N) and sets *upper_hit.
struct WalkDraws {
  double (*normal)(void *);
  double (*uniform)(void *);
  void *state;
};
double walk_trial(int N, double dt, const double *mu, const double *upper,
                  const double *lower, double x0, double s, WalkDraws &rng,
                  bool *upper_hit);

} // namespace dist
} // namespace velkor

#endif
