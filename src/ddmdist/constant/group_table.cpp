// The table of one group of positions: built for the values' decision
// times, grown on for those of the derivatives of distribution values,
// with the integrals of the derivatives of G where those are asked.
#include "ddmdist/constant/constant.h"

#include <R.h>

#include <cmath>

namespace velkor {
namespace dist {

// The derivatives of distribution values at finite times come from one
// table with slopes reaching every such time: the values' own table grown
// on past its end (the values are read from the prefix that is the
// values' table, vtab), or one for the derivatives alone where the values
// need none. reach: the decision times it covers.
int group_table(const Model &mod, bool need_table, double rmax,
                double rgrad, double tol, bool keep_flag, bool grad,
                Work *work, GroupTable *gt, bool need_P) {
  Table *tab = &work->tab;
  int flag = 0;
  gt->use = nullptr;
  gt->P = NAN;
  gt->reach = 0;
  if (!(need_table || rgrad > 0))
    return flag;
  if (!tab->panel) // once per call, on first need
    tab->panel =
        reinterpret_cast<Panel *>(R_alloc(kMaxPanels, sizeof(Panel)));
  if (grad && !work->slope)
    work->slope = reinterpret_cast<SlopePanel *>(
        R_alloc(kMaxPanels, sizeof(SlopePanel)));
  SlopePanel *slope = grad ? work->slope : nullptr;
  const double built = std::fmax(rmax, rgrad); // the times it is for
  const Table *values = tab;
  if (need_table && rgrad > rmax) {
    build_table_beyond(mod, rmax, rgrad, tol, tab, slope, &gt->vtab, need_P);
    values = &gt->vtab;
  } else {
    build_table(mod, built, tol, tab, slope, need_P);
  }
  if (rgrad > 0 && !tab->flag && !tab->slope_flag) {
    // A table that ends short of the times it was built for ended at its
    // tail, past which G is constant.
    const double R = tab->U * tab->U;
    gt->reach = R >= rgrad || R < built ? INFINITY : R;
    if (!work->sw.panel)
      work->sw.panel = reinterpret_cast<SlopeWPanel *>(
          R_alloc(kMaxPanels, sizeof(SlopeWPanel)));
    table_slope_W(*tab, &work->sw);
  }
  if (need_table) {
    gt->P = values->P;
    if (!values->flag)
      gt->use = values;
    else if (keep_flag)
      flag |= values->flag;
  }
  return flag;
}

} // namespace dist
} // namespace velkor
