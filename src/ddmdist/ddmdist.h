// The density, distribution function and quantiles of the diffusion model
// for the package's R functions (the ddmdist library).
//
// Everything here works in units with the diffusion coefficient s = 1: a
// model with s is passed with a, v, z, eta and sz divided by s (times are
// unchanged). Each routine treats the lower boundary; the upper boundary
// is the lower boundary of the mirrored model (v -> -v, z -> a - z).
#ifndef VELKOR_DDMDIST_DDMDIST_H
#define VELKOR_DDMDIST_DDMDIST_H

#include <cmath>

namespace velkor {
namespace dist {

constexpr double kPi = 3.141592653589793;
constexpr double kLnPi = 1.1447298858494002;  // ln(pi)
constexpr double kLn2Pi = 1.8378770664093453; // ln(2 pi)
constexpr double kLn2 = 0.6931471805599453;   // ln(2)
constexpr double kPi2 = 9.869604401089358;    // pi^2
constexpr double kInvSqrt2Pi = 0.3989422804014327; // 1/sqrt(2 pi)

// The switch points of P(boundary)'s closed form, shared by its value
// (prob_lower), its slopes and its drift rule so that all take the same
// form at the same parameters.
constexpr double kNearStart = 0.5;   // 2 nu zlo below this: the expm1 form
constexpr double kTinyDrift = 1e-17; // nu a below this: drift 0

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

// Kronrod nodes (positive half, the last is 0) and weights; the 7-point
// Gauss rule uses the odd-numbered nodes.
inline constexpr double kXgk[8] = {
    0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
    0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
    0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
    0.207784955007898467600689403773245, 0.0};
inline constexpr double kWgk[8] = {
    0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
    0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
    0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
    0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
inline constexpr double kWg[4] = {
    0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
    0.381830050505118944950369775488975, 0.417959183673469387755102040816327};

// The 15-point Gauss-Kronrod rule on [-1, 1] from the values f[0..14] at
// its points (ascending), with its error estimate in *err.
double gk15_rule(const double *f, double *err);
// The same rule's value, and in *ok whether its error estimate is at most
// tol times the larger of |value| and least (the estimate's power taken as
// a square root, so without pow).
double gk15_rule_within(const double *f, double tol, double least,
                        bool *ok);

// Adaptive 15-point Gauss-Kronrod integration of f over [lo, hi] until
// the estimated error is at most max(abs_tol, rel_tol |I|). flag is set
// to kFlagAccuracy when the subdivision limit is reached first.
typedef double (*Integrand)(double x, const void *ctx);
double integrate(Integrand f, const void *ctx, double lo, double hi,
                 double rel_tol, double abs_tol, int *flag);

// log of the integral of exp(f) over [lo, hi], f taken relative to L0 (a
// guess of its largest value, raised while the scaled integral
// overflows); NaN, with *flag |= kFlagRange, where it never is finite.
typedef double (*LogIntegrand)(double x, const void *ctx);
double integrate_log(LogIntegrand f, const void *ctx, double lo, double hi,
                     double L0, double rel_tol, int *flag);

// Adaptive 15-point Gauss-Kronrod integration of the n <= kMaxVector
// components of f over [lo, hi] into I[0..n-1], until the estimated error
// of each component c is at most rel_tol max(|I[c]|, |I[0]|) (component 0
// is a density, the others its products with derivatives of its log).
constexpr int kMaxVector = 8;
typedef void (*VectorIntegrand)(double x, const void *ctx, double *f);
void integrate_vector(VectorIntegrand f, const void *ctx, int n, double lo,
                      double hi, double rel_tol, double *I, int *flag);

// Causes of values that could not be computed to the stated accuracy.
constexpr int kFlagAccuracy = 1; // quadrature or table did not converge
constexpr int kFlagRange = 2;    // values overflow: parameters out of scale
constexpr int kFlagTail = 4;     // decision times too long to tabulate

// Decision-time distribution of one model as a table over u = sqrt(r):
// h(u) = 2 u g(u^2) on panels of Chebyshev series, with its integral G
// (the decision-time distribution function) and the integral W of G.
constexpr int kChebDegree = 16;
constexpr int kMaxPanels = 400;
// cos(i pi/kChebDegree), i = 0..2 kChebDegree - 1: the panels' points and
// the cosine transform of their values (as std::cos gives them).
inline constexpr double kChebCos[2 * kChebDegree] = {
    1.0, 0.9807852804032304, 0.9238795325112867, 0.8314696123025452,
    0.7071067811865476, 0.5555702330196023, 0.38268343236508984,
    0.19509032201612833, 6.123233995736766e-17, -0.1950903220161282,
    -0.3826834323650897, -0.555570233019602, -0.7071067811865475,
    -0.8314696123025453, -0.9238795325112867, -0.9807852804032304, -1.0,
    -0.9807852804032304, -0.9238795325112868, -0.8314696123025455,
    -0.7071067811865477, -0.5555702330196022, -0.38268343236509034,
    -0.19509032201612866, -1.8369701987210297e-16, 0.1950903220161283,
    0.38268343236509, 0.5555702330196018, 0.7071067811865474,
    0.8314696123025452, 0.9238795325112865, 0.9807852804032303};
struct Panel {
  double ua, ub;
  double Gb;                  // G at the panel's end
  double h[kChebDegree + 1];  // h(u)
  double G[kChebDegree + 2];  // G(u^2), from 0
  double W[kChebDegree + 4];  // integral of G over r from 0 to u^2
};
// The derivatives of h in the model's a, v, z, eta, sz on the same panel,
// and their integrals (those of G).
struct SlopePanel {
  double h[kStartSlopes][kChebDegree + 1];
  double G[kStartSlopes][kChebDegree + 2];
};
struct Table {
  int n;          // panels in use
  double U;       // end of the table in u; G is constant beyond
  double P;       // P(boundary)
  double Gend, Wend;
  double hmax;    // largest |h| seen
  double gmax;    // largest decision-time density seen
  int flag;
  double tol;     // the tolerance it was built to
  Panel *panel;   // kMaxPanels panels, allocated by the caller
  SlopePanel *slope; // null, or kMaxPanels panels of the derivatives
  double slope_Gend[kStartSlopes];
  int slope_flag; // derivatives that could not be formed (then NaN)
  double slope_u; // derivatives formed on the panels starting at or below u
};

// Table tolerances: densities keep 1e-13 of the peak; log densities (the
// likelihood, where 1e-9 relative is far below any statistical effect),
// distribution values and quantiles 1e-11.
constexpr double kDensityTol = 1e-13;
constexpr double kCdfTol = 1e-11;
// With slope (kMaxPanels panels, on a model with slopes), the derivatives
// of h are tabulated on the panels of h alongside it, on those that start
// at or below u = sqrt(rmax) (the panels past it, which only the table's
// last doubling adds, carry NaN); h is the same.
void build_table(const Model &m, double rmax, double tol, Table *tab,
                 SlopePanel *slope = nullptr);
// The same, grown on until it covers decision times up to rcover (or its
// tail), and in *alone the table for rmax alone (build_table's), a prefix
// of it on the same panels.
void build_table_beyond(const Model &m, double rmax, double rcover,
                        double tol, Table *tab, SlopePanel *slope,
                        Table *alone);
double table_G(const Table &tab, double r);
// The derivatives of G(r) in a, v, z, eta, sz, from a table with slopes,
// and h at u = sqrt(r) (NaN outside (0, U)).
void table_slopes(const Table &tab, double r, double *dG, double *h);
// G(r) as table_G gives it, with the derivatives of G and h as
// table_slopes gives them, in one pass (a table with slopes).
struct TableRead {
  double G, dG[kStartSlopes], h;
};
void table_read(const Table &tab, double r, TableRead *out);
double table_W(const Table &tab, double r);
// The panel of a table holding u (tab.n > 0, 0 <= u < tab.U), and u's
// place x in [-1, 1] on it.
const Panel &find_panel(const Table &tab, double u, double *x);
// The square root u of the decision time at which the table's G reaches
// q, 0 <= q < Gend.
double table_invert_u(const Table &tab, double q);
// G and h at u (0 <= u < U).
void table_G_h(const Table &tab, double u, double *G, double *h);

// Knots u_k = G^-1(k Gend/K), k = 0..K, of a table, for sampling: the
// decision time at w Gend is found from the knots by cubic Hermite
// interpolation and Newton steps (inverse_sample).
struct Guide {
  int K;
  double *u;  // K + 1 knots
  double *du; // du/dq = 1/h at the knots (0 where h is 0)
  bool *fit;  // the Hermite polynomial of interval k is exact enough alone
};
void build_guide(const Table &tab, Guide *guide);
double inverse_sample(const Table &tab, const Guide &guide, double w);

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
constexpr int kFastRules = 4;   // rules kept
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
double model_cdf(const Model &m, const Table &tab, double t);
// The integrals over r of the derivatives of G in a, v, z, eta, sz (those
// of W) on the panels of a table with slopes, and their values at its end.
struct SlopeWPanel {
  double W[kStartSlopes][kChebDegree + 4];
};
struct SlopeW {
  SlopeWPanel *panel; // kMaxPanels panels, allocated by the caller
  double Wend[kStartSlopes];
};
void table_slope_W(const Table &tab, SlopeW *sw);
// The kModelSlopes partial derivatives of P(T <= t, boundary) (of the
// value, not its log) from a table with slopes reaching t - lo and its
// SlopeW; NaN, with *gflag set, where they could not be computed.
void model_cdf_slopes(const Model &m, const Table &tab, const SlopeW &sw,
                      double t, double *grad, int *gflag);
double model_quantile(const Model &m, const Table &tab, double p);

// Chebyshev series on [-1, 1]: sum c[k] T_k(x), k = 0..n.
void cheb_coefficients(const double *f, int n, double *c);
void cheb_integral(const double *c, int n, double scale, double *C);
void cheb_times_linear(const double *c, int n, double m, double h,
                       double *out);
double cheb_value(const double *c, int n, double x);

// ---------------------------------------------------------------------
// Distribution values of parameter sets asked at a few times, without a
// table (model_cdf_fast and the parts it is made of).

// exp(x) - 1, by expm1 only where the difference would cancel.
double expm1_quick(double x);

// The trapezoidal rule for a drift average E f(v + eta x), x ~ Normal(0,
// 1): nodes x_j = c + j h, j = -J..J, weights h phi(x_j). drift_rule
// chooses h from a bound of the rule's error on functions analytic in the
// strip |Im x| < d (Trefethen and Weideman, SIAM Review 56 (2014), Thm
// 5.1): the error is at most 2M/(exp(2 pi d/h) - 1), M the integral of
// |phi f| along the lines Im x = +-d; log_bound(d, ctx) returns
// log(2M/tol) for the tolerance tol the caller has in mind (NaN or Inf
// where the bound fails), for 0 < d < dmax. dgauss is the strip at
// which the Gaussian factor alone would be best. The nodes cover
// [c - X, c + X]. False where more than kMaxDriftNodes nodes would be
// needed.
constexpr int kMaxDriftNodes = 401;
struct DriftRule {
  double c, h;
  int J; // nodes j = -J..J
};
typedef double (*StripBound)(double d, const void *ctx);
bool drift_rule(StripBound log_bound, const void *ctx, double dmax,
                double dgauss, double c, double X, DriftRule *rule);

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
