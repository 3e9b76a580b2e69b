// What a model family gives the runtime of the ddmdist library, and what
// the runtime does with it.
//
// A family is a model of two-choice response times (the time-constant
// diffusion model of constant/ is the first; one with drift and
// boundaries varying in time, solved numerically, can stand beside it).
// It provides, through a Family of function pointers:
//   - its parameters: the columns of an Args (the boundary selector x,
//     then its parameters), their checks for a sweep over many positions
//     and for one trial;
//   - the values of one group of positions with equal parameters, one
//     routine per Kind: densities, log densities (with their gradient for
//     a batch of trials), distribution values (with their gradient) and
//     quantiles;
//   - a sampler of groups (by quantile inversion) from uniforms the caller
//     draws;
//   - the estimated cost of a group and the workspace one worker needs.
// The runtime (runtime/) groups the positions by their parameters, splits
// large groups, spreads the groups over threads (each worker with a
// workspace of the family's size), and calls the family once per group:
// the dispatch through the table is per group, never per value. The
// .Call glue (api/) marshals R's arguments into an Args and picks the
// family.
//
// A group routine on the main thread (main) may allocate with R_alloc and
// poll R; elsewhere it finds its workspace placed beforehand (work_place)
// and calls no R.
#ifndef VELKOR_DDMDIST_FAMILY_FAMILY_H
#define VELKOR_DDMDIST_FAMILY_FAMILY_H

#include <cstddef>

namespace velkor {
namespace dist {

enum Kind { kDensity, kLogDensity, kCdf, kQuantile };
constexpr int kKinds = 4;

// The times (or probabilities), and the columns recycled to their length
// n (column 0 the boundary selector x); na is R's NA (read on the main
// thread, for the values that are not computed).
constexpr int kMaxColumns = 16;
struct Args {
  int n;
  const double *t;
  int ncol;
  const double *col[kMaxColumns];
  int len[kMaxColumns];
  double na;
};

inline double at(const Args &g, int c, int i) {
  const int len = g.len[c];
  return g.col[c][len == g.n ? i : len == 1 ? 0 : i % len];
}

// Memory is carved in multiples of kAlign bytes, which also keeps the
// workers' workspaces apart.
constexpr size_t kAlign = 64;
// Bytes of n elements of size bytes in a block.
inline size_t block_bytes(size_t n, size_t size) {
  return ((n > 0 ? n : 1) * size + kAlign - 1) / kAlign * kAlign;
}

// Values of one group at the positions idx[0..m-1] into out (and with
// grad, the rows of the n-row gradient, the causes of NA rows in
// *gflag); returns the causes of NA values.
typedef int (*GroupValues)(const Args &g, const int *idx, int m, void *work,
                           double *out, double *grad, int *gflag,
                           bool main);

struct Family {
  int ncol;       // columns of its Args
  int nslopes;    // columns of the gradient
  int max_draws;  // the most uniforms a trial of sample draws
  GroupValues values[kKinds];
  // Estimated microseconds of the values of kind at the m positions of the
  // group whose first position is i0.
  double (*group_micros)(Kind kind, const Args &g, int i0, int m);
  // A worker's workspace: work_size bytes (at most kAlign aligned),
  // emptied by work_init (the group routines then allocate on the main
  // thread on first need); for workers off the main thread, work_bytes of
  // panels (a multiple of kAlign) handed to work_place beforehand.
  size_t work_size;
  void (*work_init)(void *work);
  size_t (*work_bytes)(Kind kind, bool grad);
  void (*work_place)(void *work, Kind kind, bool grad, char *block);
  // Whether the parameter columns p[0..ncol-2] (p[c][i * step[c]]) keep
  // the constraints at positions lo to hi - 1.
  bool (*params_in_bounds)(const double *const *p, const int *step, int lo,
                           int hi);
  // The uniforms trial i draws (at most max_draws), and the samples of
  // the groups of positions idx/end (as group_positions forms them) from
  // the uniforms u[max_draws i + d] into rt and code (on the main thread).
  int (*draws)(const Args &g, int i);
  int (*sample)(const Args &g, const int *idx, const int *end, int groups,
                const double *u, double *rt, int *code);
};

} // namespace dist
} // namespace velkor

#endif
