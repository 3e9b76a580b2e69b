// The time-constant diffusion model as a family of the runtime: its table
// of routines, the cost model of its groups and its workspace.
#include "ddmdist/constant/constant.h"

namespace velkor {
namespace dist {
namespace {

// Estimated microseconds of the values of one model at m positions (as
// measured on one core of a 2020s machine, without the gradient, which
// costs up to twice as much): a table costs some 60 us, a density from it
// 0.12 us; without st a density some 0.2 us, with st but no table some
// 1.6 us (an integral over the window); distribution values alike, 2 us
// (5 us with st) without a table; a quantile some 3 us after a set-up of
// 120 us. They decide how many threads pay for a call (runtime/), never
// its values.
double group_micros(Kind kind, const Args &g, int i0, int m) {
  const double st = at(g, 7, i0);
  switch (kind) {
  case kDensity:
  case kLogDensity:
    if (st > 0)
      return m >= kTableMin ? 60 + 0.12 * m : 1.6 * m;
    return 1.5 + 0.2 * m;
  case kCdf:
    return m >= kFewCdf ? 60 + 0.1 * m : (st > 0 ? 5.0 : 2.0) * m;
  case kQuantile:
    return 120 + 3.0 * m;
  }
  return m;
}

void work_init(void *p) {
  Work *work = static_cast<Work *>(p);
  work->tab.panel = nullptr;
  work->slope = nullptr;
  work->sw.panel = nullptr;
  work->rules.used = work->rules.next = 0;
}

// The panels a worker off the main thread needs: the table's, with grad
// its derivatives', and for distribution values with grad those of W.
size_t work_bytes(Kind kind, bool grad) {
  return block_bytes(kMaxPanels, sizeof(Panel)) +
         (grad ? block_bytes(kMaxPanels, sizeof(SlopePanel)) : 0) +
         (grad && kind == kCdf ? block_bytes(kMaxPanels, sizeof(SlopeWPanel))
                               : 0);
}

void work_place(void *p, Kind kind, bool grad, char *block) {
  Work *work = static_cast<Work *>(p);
  work->tab.panel = reinterpret_cast<Panel *>(block);
  block += block_bytes(kMaxPanels, sizeof(Panel));
  if (grad) {
    work->slope = reinterpret_cast<SlopePanel *>(block);
    block += block_bytes(kMaxPanels, sizeof(SlopePanel));
  }
  if (grad && kind == kCdf)
    work->sw.panel = reinterpret_cast<SlopeWPanel *>(block);
}

} // namespace

extern const Family kTimeConstant = {
    kCols,
    kModelSlopes,
    3,
    {density_values, log_density_values, cdf_values, quantile_values},
    group_micros,
    sizeof(Work),
    work_init,
    work_bytes,
    work_place,
    params_in_bounds,
    sample_draws,
    sample_groups};

} // namespace dist
} // namespace velkor
