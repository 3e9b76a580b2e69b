// The numerical ground of the ddmdist library: its constants, the causes
// of values that could not be computed (kFlag*), the quadrature rules
// (node tables in node_tables.inc, Gauss-Kronrod rules and adaptive
// integration, Chebyshev series, the trapezoidal drift rule) and
// expm1_quick. Plain numerics: uses nothing of the model.
#ifndef VELKOR_DDMDIST_QUADRATURE_QUADRATURE_H
#define VELKOR_DDMDIST_QUADRATURE_QUADRATURE_H

#include <cmath>

namespace velkor {
namespace dist {

constexpr double kPi = 3.141592653589793;
constexpr double kLnPi = 1.1447298858494002;  // ln(pi)
constexpr double kLn2Pi = 1.8378770664093453; // ln(2 pi)
constexpr double kLn2 = 0.6931471805599453;   // ln(2)
constexpr double kPi2 = 9.869604401089358;    // pi^2
constexpr double kInvSqrt2Pi = 0.3989422804014327; // 1/sqrt(2 pi)

// Causes of values that could not be computed to the stated accuracy.
constexpr int kFlagAccuracy = 1; // quadrature or table did not converge
constexpr int kFlagRange = 2;    // values overflow: parameters out of scale
constexpr int kFlagTail = 4;     // decision times too long to tabulate

#include "ddmdist/quadrature/node_tables.inc"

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

// Chebyshev series on [-1, 1]: sum c[k] T_k(x), k = 0..n.
void cheb_coefficients(const double *f, int n, double *c);
void cheb_integral(const double *c, int n, double scale, double *C);
void cheb_times_linear(const double *c, int n, double m, double h,
                       double *out);
double cheb_value(const double *c, int n, double x);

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

} // namespace dist
} // namespace velkor

#endif
