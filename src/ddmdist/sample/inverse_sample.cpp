// build_guide, inverse_sample: sampling the decision time of a table by
// inversion. The guide holds the exact inverses u_k = G^-1(k Gend/K) in
// u = sqrt(r) and the slopes du/dq = 1/h there; a uniform w gives
// q = w Gend, the first guess interpolates the knots around it by a cubic
// Hermite polynomial (error of the order of (1/K)^4; linear where a slope
// is unknown). Intervals where that polynomial was found exact to kFitTol
// of Gend take it as it is; elsewhere Newton steps on G(u) = q with dG/du = h bring
// it to the resolution of doubles, stopping once a step is below kStepTol
// of u (the error left is then of the order of its square). A step that leaves the
// knots' interval, as in flat stretches of G, or no convergence within
// kSteps falls back to the full inversion of table_invert_u, so every
// sample is the exact inverse of the table's G.

#include "ddmdist/sample/sample.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr int kSteps = 4;          // Newton steps before the full inversion
constexpr double kStepTol = 1e-9; // relative size of a last step
constexpr double kFitTol = 1e-12;  // of Gend, at an interval's midpoint

// The Hermite guess for y = w K in interval k (linear where a slope is
// unknown), kept within the interval.
double hermite(const Table &tab, const Guide &guide, int k, double f) {
  const double ua = guide.u[k], ub = guide.u[k + 1];
  const double lin = ua + (ub - ua) * f;
  const double sa = guide.du[k], sb = guide.du[k + 1];
  if (!(sa > 0 && sb > 0))
    return lin;
  const double dq = tab.Gend / guide.K;
  const double f2 = f * f, f3 = f2 * f;
  const double c = (2 * f3 - 3 * f2 + 1) * ua + (f3 - 2 * f2 + f) * dq * sa +
                   (-2 * f3 + 3 * f2) * ub + (f3 - f2) * dq * sb;
  return c >= ua && c <= ub ? c : lin;
}

} // namespace

void build_guide(const Table &tab, Guide *guide) {
  for (int k = 0; k <= guide->K; ++k) {
    const double u =
        k < guide->K ? table_invert_u(tab, tab.Gend * k / guide->K) : tab.U;
    double G, h;
    table_G_h(tab, std::fmin(u, std::nextafter(tab.U, 0)), &G, &h);
    guide->u[k] = u;
    guide->du[k] = h > 0 && k < guide->K ? 1 / h : 0;
  }
  // An interval whose Hermite polynomial meets the exact inverse at its
  // midpoint to kFitTol of Gend in G is used without Newton steps: the
  // polynomial's error, of the form f^2 (1 - f)^2 times a smooth factor,
  // is largest near the midpoint.
  for (int k = 0; k < guide->K; ++k) {
    const double q = tab.Gend * (k + 0.5) / guide->K;
    const double u = hermite(tab, *guide, k, 0.5);
    double G, h;
    table_G_h(tab, std::fmin(u, std::nextafter(tab.U, 0)), &G, &h);
    guide->fit[k] = guide->du[k] > 0 && guide->du[k + 1] > 0 &&
                    std::fabs(G - q) <= kFitTol * tab.Gend;
  }
}

double inverse_sample(const Table &tab, const Guide &guide, double w) {
  const double q = w * tab.Gend;
  const double y = w * guide.K;
  const int k = std::fmin(std::floor(y), guide.K - 1.0);
  const double ua = guide.u[k], ub = guide.u[k + 1];
  double u = hermite(tab, guide, k, y - k);
  if (guide.fit[k])
    return u * u;
  for (int i = 0; i < kSteps; ++i) {
    double G, h;
    table_G_h(tab, std::fmin(u, std::nextafter(tab.U, 0)), &G, &h);
    const double next = u - (G - q) / h;
    if (!(h > 0 && next >= ua && next <= ub))
      break;
    const double step = std::fabs(next - u);
    u = next;
    // The error after a step is of the order of the step squared.
    if (step <= kStepTol * u)
      return u * u;
  }
  u = table_invert_u(tab, q);
  return u * u;
}

} // namespace dist
} // namespace velkor
