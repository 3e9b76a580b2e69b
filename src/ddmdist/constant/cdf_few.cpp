// Distribution values of one model asked at a few times, without a table
// where the rules of model_cdf_fast suffice.
#include "ddmdist/constant/constant.h"

#include <cmath>

namespace velkor {
namespace dist {

// Distribution values of one model asked at fewer than kFewCdf times,
// without a table: P(boundary) by prob_lower_rule (where a time needs
// it: Inf, or a window reaching past the early times), each finite time
// by model_cdf_fast. The times these cannot form, or all where the rule
// for P(boundary) cannot be formed, take cdf_table's table, their
// values kept at most P(boundary) as the others are.
int cdf_few(const Args &g, const int *idx, int m, Work *work, double *out,
            double *grad, int *gflag, bool main) {
  const Model mod = model_at(g, idx[0], false);
  const double rl = kLargeTime * mod.a * mod.a;
  bool needP = false;
  for (int k = 0; k < m; ++k) {
    const double t = g.t[idx[k]];
    needP = needP || t == INFINITY || (std::isfinite(t) && t - mod.lo > rl);
  }
  int pflag = 0, dflag = 0;
  double P = NAN, dP[kStartSlopes];
  const bool haveP = !needP || prob_lower_rule(mod, &P, grad ? dP : nullptr,
                                               &pflag, &dflag);
  // The positions left to the table, and the values model_cdf_fast
  // formed for those of them whose derivatives it could not (kept).
  int rest[kFewCdf];
  double kept[kFewCdf];
  int nrest = 0;
  for (int k = 0; k < m; ++k) {
    const int i = idx[k];
    const double t = g.t[i];
    double value = NAN, d[kModelSlopes];
    for (int c = 0; c < kModelSlopes; ++c)
      d[c] = 0;
    int fast = 1;
    if (std::isnan(t)) {
      value = g.na;
      d[0] = NAN;
    } else if (!(t > mod.lo)) {
      value = 0;
    } else if (!haveP) {
      fast = 0;
    } else if (std::isinf(t)) {
      // As cdf_table: P's causes make the value NA, those of its
      // derivatives the row.
      value = pflag ? g.na : P;
      for (int c = 0; c < kStartSlopes && grad; ++c)
        d[c] = pflag ? NAN : dP[c];
      if (grad && dflag && !pflag) {
        d[0] = NAN;
        *gflag |= dflag;
      }
    } else {
      fast = model_cdf_fast(mod, t, P, grad ? dP : nullptr, &value,
                            grad ? d : nullptr);
    }
    if (fast != 1) {
      kept[nrest] = fast == 2 ? value : NAN;
      rest[nrest++] = i;
      continue;
    }
    out[i] = value;
    if (grad)
      user_gradient(d, at(g, 0, i), at(g, 8, i), i, g.n, g.na, grad);
  }
  int flag = pflag;
  if (nrest > 0) {
    flag |= cdf_table(g, rest, nrest, work, out, grad, gflag, main);
    for (int k = 0; k < nrest; ++k) {
      double &v = out[rest[k]];
      if (!std::isnan(kept[k]))
        v = kept[k];
      else if (needP && haveP && v > P)
        v = P;
    }
  }
  return flag;
}

} // namespace dist
} // namespace velkor
