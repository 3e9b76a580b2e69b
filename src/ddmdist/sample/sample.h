// Quantiles of one model from its table (model_quantile), and samples of
// decision times by inverting the table through a guide of knots
// (build_guide, inverse_sample). Uses cdf, table, model and quadrature.
#ifndef VELKOR_DDMDIST_SAMPLE_SAMPLE_H
#define VELKOR_DDMDIST_SAMPLE_SAMPLE_H

#include "ddmdist/cdf/cdf.h"

namespace velkor {
namespace dist {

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

double model_quantile(const Model &m, const Table &tab, double p);

} // namespace dist
} // namespace velkor

#endif
