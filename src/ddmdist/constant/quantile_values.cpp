// Quantiles of one group of positions from its table.
#include "ddmdist/constant/constant.h"
#include "host/services.h"

#include <cmath>

namespace velkor {
namespace dist {

int quantile_values(const Args &g, const int *idx, int m, void *work,
                    double *out, double *grad, int *, bool main) {
  Model mod = model_at(g, idx[0]);
  if (grad)
    add_slope_terms(&mod);
  GroupTable gt;
  // The time a quantile falls at is not known beforehand, so the table is asked for up to
  // INFINITY; keep_flag passes a failed build's flag on.
  const int flag = group_table(mod, m > 0, m > 0 ? INFINITY : 0, 0, kCdfTol,
                               true, grad != nullptr,
                               static_cast<Work *>(work), &gt);
  for (int k = 0; k < m; ++k) {
    const int i = idx[k];
    const double t = g.t[i];
    double value;
    // g.t holds probabilities here; a flagged table leaves gt.use null, which makes the whole
    // group NA.
    if (!gt.use || std::isnan(t))
      value = g.na;
    else if (t < 0 || t > 1)
      value = NAN;
    else {
      value = model_quantile(mod, *gt.use, t);
      // NaN stays reserved for probabilities outside [0, 1], such as 1.2.
      if (std::isnan(value))
        value = g.na;
    }
    out[i] = value;
    if (main && (k + 1) % kPollEvery == 0)
      host::poll();
  }
  return flag;
}

} // namespace dist
} // namespace velkor
