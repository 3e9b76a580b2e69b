// table_slope_W: the derivatives of W (the integral of G over decision
// times) in a, v, z, eta, sz on the panels of a table with slopes.
//
// As the value table forms W from G, each panel's series of a derivative
// of G in u is multiplied by dr/du = 2u and integrated over u, continuing
// from the end values of the panel before; beyond the table's end the
// derivatives of G are constant (slope_Gend), so those of W grow linearly.

#include "ddmdist/table/table.h"

namespace velkor {
namespace dist {

void table_slope_W(const Table &tab, SlopeW *sw) {
  constexpr int n = kChebDegree;
  for (int k = 0; k < kStartSlopes; ++k)
    sw->Wend[k] = 0;
  for (int i = 0; i < tab.n; ++i) {
    const Panel &p = tab.panel[i];
    const SlopePanel &sp = tab.slope[i];
    SlopeWPanel *wp = &sw->panel[i];
    const double mid = 0.5 * (p.ua + p.ub), hw = 0.5 * (p.ub - p.ua);
    for (int k = 0; k < kStartSlopes; ++k) {
      double Gu[n + 3];
      cheb_times_linear(sp.G[k], n + 1, 2 * mid, 2 * hw, Gu);
      cheb_integral(Gu, n + 2, hw, wp->W[k]);
      wp->W[k][0] += sw->Wend[k];
      sw->Wend[k] = cheb_value(wp->W[k], n + 3, 1);
    }
  }
}

} // namespace dist
} // namespace velkor
