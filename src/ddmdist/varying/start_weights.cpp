// start_weights: the start distribution on the grid y_j = j/n, j = 0..n,
// as a density q_j (per unit y) whose sum q_j/n reproduces the start's
// integrals of cubic polynomials on each cell exactly: the weight of node
// j is the integral of the start measure against the cubic Lagrange basis
// function of j on the cells whose four interpolation nodes include it
// (nodes i-1..i+2 for cell [y_i, y_i+1], shifted inwards at the ends). So
// the discrete start has the moments of the true one to fourth order in
// the spacing, whatever the start's position relative to the nodes, and
// the solves on n, n/2 and n/4 intervals share their error expansion.
// A point start takes its basis values at y0; a uniform range the
// integrals of the cubics over the part of each cell it covers (2-point
// Gauss-Legendre, exact for cubics); a beta density the integrals by
// kBetaNodes-point Gauss-Legendre on each cell (accurate for shapes >= 1;
// for shapes < 1 the density's singularity at the ends costs accuracy in
// the two end cells). Weights that fall on the boundary nodes are mass
// absorbed at t = 0 and are dropped.
#include "ddmdist/varying/varying.h"

#include <algorithm>
#include <cmath>

namespace velkor {
namespace dist {

namespace {

// The cubic Lagrange basis on nodes 0, 1, 2, 3 at u.
void lagrange4(double u, double *L) {
  const double u0 = u, u1 = u - 1, u2 = u - 2, u3 = u - 3;
  L[0] = -u1 * u2 * u3 / 6;
  L[1] = u0 * u2 * u3 / 2;
  L[2] = -u0 * u1 * u3 / 2;
  L[3] = u0 * u1 * u2 / 6;
}

// The first of the four interpolation nodes of cell i.
int window_of(int i, int n) { return std::min(std::max(i - 1, 0), n - 3); }

// Adds weight times the basis at y (in units of the spacing) of cell i.
void add_at(double y, int i, int n, double weight, double *q) {
  const int i0 = window_of(i, n);
  double L[4];
  lagrange4(y - i0, L);
  for (int m = 0; m < 4; ++m)
    q[i0 + m] += weight * L[m];
}

constexpr int kBetaNodes = 8;
constexpr double kGL8x[kBetaNodes] = {
    -0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
    -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
    0.7966664774136267,  0.9602898564975363};
constexpr double kGL8w[kBetaNodes] = {
    0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
    0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
    0.2223810344533745, 0.1012285362903763};
constexpr double kGL2x = 0.5773502691896257; // 1/sqrt(3)

} // namespace

void start_weights(int kind, double p1, double p2, int n, double *q) {
  for (int j = 0; j <= n; ++j)
    q[j] = 0;
  if (kind == kStartPoint || (kind == kStartUniform && !(p2 > p1))) {
    const double y = p1 * n;
    const int i = std::min(std::max(int(std::floor(y)), 0), n - 1);
    add_at(y, i, n, 1.0, q);
  } else if (kind == kStartUniform) {
    const double lo = p1 * n, hi = p2 * n, dens = 1 / (hi - lo);
    const int i1 = std::min(int(std::floor(hi)), n - 1);
    for (int i = std::max(int(std::floor(lo)), 0); i <= i1; ++i) {
      const double a = std::max(lo, double(i)), b = std::min(hi, i + 1.0);
      if (!(b > a))
        continue;
      const double c = (a + b) / 2, r = (b - a) / 2;
      add_at(c - r * kGL2x, i, n, dens * r, q);
      add_at(c + r * kGL2x, i, n, dens * r, q);
    }
  } else {
    const double logB =
        std::lgamma(p1) + std::lgamma(p2) - std::lgamma(p1 + p2);
    for (int i = 0; i < n; ++i)
      for (int m = 0; m < kBetaNodes; ++m) {
        const double u = i + 0.5 + 0.5 * kGL8x[m], y = u / n;
        const double f = std::exp((p1 - 1) * std::log(y) +
                                  (p2 - 1) * std::log1p(-y) - logB);
        add_at(u, i, n, 0.5 * kGL8w[m] * f / n, q);
      }
  }
  // The weights are masses per node; as a density, times n.
  q[0] = q[n] = 0;
  for (int j = 1; j < n; ++j)
    q[j] *= n;
}

} // namespace dist
} // namespace velkor
