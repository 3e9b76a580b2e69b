// Densities and log densities (with their gradient) of one group of
// positions: by window_fast at fewer times than a table is worth, else by
// model_log_density, from the group's table where st > 0.
#include "ddmdist/constant/constant.h"
#include "host/services.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

int densities(bool log, const Args &g, const int *idx, int m, Work *work,
              double *out, double *grad, int *gflag, bool main) {
  // Densities at fewer times than a table is worth try window_fast, which
  // needs no start rule: the model's is formed on the first fall-back.
  const bool fast = m < kTableMin;
  Model mod = model_at(g, idx[0], !fast);
  if (grad && !fast)
    add_slope_terms(&mod);
  bool need_table = false;
  double rmax = 0;
  for (int k = 0; k < m; ++k) {
    const double t = g.t[idx[k]];
    if (mod.st > 0 && m >= kTableMin && std::isfinite(t)) {
      need_table = true;
      rmax = std::fmax(rmax, t - mod.lo);
    }
  }
  GroupTable gt;
  int flag = group_table(mod, need_table, rmax, 0,
                         log ? kCdfTol : kDensityTol, false,
                         grad != nullptr, work, &gt, false);
  for (int k = 0; k < m; ++k) {
    const int i = idx[k];
    const double t = g.t[i];
    int f = 0, gf = 0;
    double d[kModelSlopes];
    double ld;
    const int fw = fast ? window_fast(mod, t, &ld, grad ? d : nullptr, &gf,
                                      &work->rules)
                        : 0;
    if (fw != 1) {
      if (!mod.rule) {
        add_start_rule(&mod);
        if (grad)
          add_slope_terms(&mod);
      }
      if (fw == 0)
        ld = model_log_density(mod, gt.use, t, &f, grad ? d : nullptr, &gf);
      else
        window_gradient(mod, t, ld, d, &gf);
    }
    out[i] = f ? g.na : log ? ld : std::exp(ld);
    flag |= f;
    if (grad) {
      // Rows of values that are not finite, or flagged, are NA.
      if (f || !std::isfinite(ld) || gf)
        d[0] = NAN;
      if (!f && std::isfinite(ld))
        *gflag |= gf;
      user_gradient(d, at(g, 0, i), at(g, 8, i), i, g.n, g.na, grad);
    }
    if (main && (k + 1) % kPollEvery == 0)
      host::poll();
  }
  return flag;
}

} // namespace

int density_values(const Args &g, const int *idx, int m, void *work,
                   double *out, double *grad, int *gflag, bool main) {
  return densities(false, g, idx, m, static_cast<Work *>(work), out, grad,
                   gflag, main);
}

int log_density_values(const Args &g, const int *idx, int m, void *work,
                       double *out, double *grad, int *gflag, bool main) {
  return densities(true, g, idx, m, static_cast<Work *>(work), out, grad,
                   gflag, main);
}

} // namespace dist
} // namespace velkor
