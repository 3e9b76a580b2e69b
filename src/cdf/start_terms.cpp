// start_terms: sets up the shared start terms of the series inside the
// window: start nodes zr_j measured from boundary x, whether pi m zr_j/a
// stays finite up to the term cap (for the stopping rule), and how many
// terms m sin(pi m zr_j/a) each start node keeps (kSharedTerms, fewer when
// nz nodes would pass kSharedBudget). No term is formed yet.

#include "cdf/cdf.h"

#include <cmath>

namespace velkor {
namespace cdf {

void start_terms(const double *zj, int nz, double a, double x,
                 StartTerms *terms) {
  terms->per_node = kSharedBudget / nz < kSharedTerms ? kSharedBudget / nz
                                                      : kSharedTerms;
  for (int j = 0; j < nz; ++j) {
    terms->zr[j] = (1 - x) * zj[j] + x * (a - zj[j]);
    terms->finite[j] = std::isfinite(kPi * kMaxTerms *
                                     std::fabs(terms->zr[j]) / std::fabs(a));
    terms->formed[j] = 0;
  }
}

} // namespace cdf
} // namespace velkor
