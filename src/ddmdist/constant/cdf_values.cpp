// Distribution values (with their gradient) of one group of positions from
// its table; groups of fewer than kFewCdf positions take cdf_few.
#include "ddmdist/constant/constant.h"
#include "host/services.h"

#include <cmath>

namespace velkor {
namespace dist {

int cdf_values(const Args &g, const int *idx, int m, void *work,
               double *out, double *grad, int *gflag, bool main) {
  Work *wk = static_cast<Work *>(work);
  if (m < kFewCdf)
    return cdf_few(g, idx, m, wk, out, grad, gflag, main);
  return cdf_table(g, idx, m, wk, out, grad, gflag, main);
}

int cdf_table(const Args &g, const int *idx, int m, Work *work, double *out,
              double *grad, int *gflag, bool main) {
  const Table *tab = &work->tab;
  Model mod = model_at(g, idx[0]);
  if (grad)
    add_slope_terms(&mod);
  bool need_table = false;
  double rmax = 0, rgrad = 0;
  for (int k = 0; k < m; ++k) {
    const double t = g.t[idx[k]];
    if (std::isfinite(t) && t > mod.lo) {
      need_table = true;
      rmax = std::fmax(rmax, t - mod.lo);
    }
  }
  if (grad)
    rgrad = rmax;
  GroupTable gt;
  int flag = group_table(mod, need_table, rmax, rgrad, kCdfTol, true,
                         grad != nullptr, work, &gt);
  // Without a table (no finite time past the window's start), P(boundary)
  // is formed only for t = Inf.
  double P = gt.P;
  if (!need_table)
    for (int k = 0; k < m; ++k)
      if (std::isinf(g.t[idx[k]]) && g.t[idx[k]] > 0) {
        P = prob_lower(mod, &flag);
        break;
      }
  // At t = Inf, the derivatives of P(boundary) (dinf, flag finf).
  double dinf[kStartSlopes];
  int finf = -1; // not yet formed
  for (int k = 0; k < m; ++k) {
    const int i = idx[k];
    const double t = g.t[i];
    double value;
    if (std::isnan(t))
      value = g.na;
    else if (std::isinf(t))
      value = t < 0 ? 0 : flag ? g.na : P;
    else if (!(t > mod.lo))
      value = 0;
    else
      value = gt.use ? model_cdf(mod, *gt.use, t) : g.na;
    if (grad) {
      double d[kModelSlopes];
      if (std::isnan(value) || !(t > mod.lo)) {
        for (int c = 0; c < kModelSlopes; ++c)
          d[c] = std::isnan(value) ? g.na : 0;
      } else if (std::isinf(t)) {
        if (finf < 0) {
          finf = 0;
          prob_lower_slopes(mod, dinf, &finf);
        }
        for (int c = 0; c < kModelSlopes; ++c)
          d[c] = c < kStartSlopes && !finf ? dinf[c] : 0;
        if (finf) {
          d[0] = g.na;
          *gflag |= finf;
        }
      } else if (t - mod.lo <= gt.reach)
        model_cdf_slopes(mod, *tab, work->sw, t, d, gflag);
      else {
        d[0] = g.na;
        *gflag |= tab->flag ? tab->flag
                            : tab->slope_flag ? tab->slope_flag : kFlagTail;
      }
      user_gradient(d, at(g, 0, i), at(g, 8, i), i, g.n, g.na, grad);
    }
    out[i] = value;
    if (main && (k + 1) % kPollEvery == 0)
      host::poll();
  }
  return flag;
}

} // namespace dist
} // namespace velkor
