// window_factors: for one drift node v with |v| > 1e-7 and each start node
// zr_j (measured from boundary x), the factors of the series inside the
// window that do not depend on t. With eps = 1 - 2x, kappa = eps v/s^2 and
// rho = eps v pi s^2,
//   J = (a^2 zr cosh(kappa (a - zr))/sinh(kappa a)
//        - a^3 sinh(kappa zr)/sinh(kappa a)^2) / rho   (= 4 N(0)),
//   G = exp((2x - 1) zr v/s^2).

#include "cdf/cdf.h"
#include "host/services.h"

#include <cmath>

namespace velkor {
namespace cdf {

void window_factors(double v, const StartTerms &terms, int nz, double a,
                    double a2, double x, double *J, double *G) {
  const double eps = 1 - 2 * x;
  const double kappa = eps * v / kS2;
  const double rho = eps * v * kPi * kS2;
  const double a3 = host::pow_di(a, 3);
  const double sha = std::sinh(kappa * a);
  const double sha2 = host::pow_di(sha, 2);
  for (int j = 0; j < nz; ++j) {
    const double zr = terms.zr[j];
    J[j] = (a2 * zr * std::cosh(kappa * (a - zr)) / sha -
            a3 * std::sinh(kappa * zr) / sha2) /
           rho;
    G[j] = std::exp((2 * x - 1) * zr * v / kS2);
  }
}

} // namespace cdf
} // namespace velkor
