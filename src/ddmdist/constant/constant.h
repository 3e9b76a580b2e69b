// The time-constant diffusion model as a family of the runtime
// (family/family.h): parameters x, a, v, z, Ter, eta, sz, st, s, the
// values of one group of positions with equal parameters by kind, the
// sampler and the cost model. kTimeConstant is the family; the rest is
// shared among its files. Uses density, cdf, sample (and below them),
// the family interface, R_alloc and host::poll (main thread only).
#ifndef VELKOR_DDMDIST_CONSTANT_CONSTANT_H
#define VELKOR_DDMDIST_CONSTANT_CONSTANT_H

#include "ddmdist/density/density.h"
#include "ddmdist/family/family.h"
#include "ddmdist/sample/sample.h"

namespace velkor {
namespace dist {

extern const Family kTimeConstant;

constexpr int kCols = 9;       // x, a, v, z, Ter, eta, sz, st, s
constexpr int kTableMin = 16;  // densities of one model worth a table
// Distribution values of one model at fewer times than this are formed
// without a table (cdf_few), as densities are (kTableMin).
constexpr int kFewCdf = kTableMin;
constexpr int kGuideKnots = 4096; // most knots of a sampling guide
constexpr int kPollEvery = 1024;

// A worker's panels of the table and of its derivatives, allocated on
// first need on the main thread, else placed beforehand (work_place).
struct Work {
  Table tab;
  SlopePanel *slope;
  SlopeW sw;       // the derivatives of W, for those of P
  FastRules rules; // window_fast's start rules (rules.used = 0: none)
};

// The model of boundary x at position i (rule: with its start rule).
Model model_at(const Args &g, int i, bool rule = true);

// The derivatives of the model of boundary x (s = 1, lower boundary of the
// model or its mirror) as those in the parameters of the call, into row i
// of the n-row matrix out: a, v, z, eta, sz scale by 1/s, and the mirror
// has v -> -v, z -> a - z. A NaN among d makes the row na.
void user_gradient(const double *d, double x, double s, int i, int n,
                   double na_value, double *out);

// The table of one group, built where need_table (for decision times up
// to rmax) or rgrad > 0 (its derivatives' reach), to tol.
struct GroupTable {
  Table vtab;       // the values' table where it is a prefix of work->tab
  const Table *use; // the values' table; null where none or flagged
  double P;         // P(boundary) from it (NaN where none, or not asked)
  double reach;     // decision times the derivatives' table covers
};
// Returns the causes of NA values it met (the table's, where keep_flag).
// Densities, which do not read P(boundary), pass need_P false: the table
// then forms it only to check an end at its tail (build_table).
int group_table(const Model &mod, bool need_table, double rmax,
                double rgrad, double tol, bool keep_flag, bool grad,
                Work *work, GroupTable *gt, bool need_P = true);

// The group routines by kind (GroupValues); cdf_values takes cdf_few for
// groups of fewer than kFewCdf positions, else cdf_table.
int density_values(const Args &g, const int *idx, int m, void *work,
                   double *out, double *grad, int *gflag, bool main);
int log_density_values(const Args &g, const int *idx, int m, void *work,
                       double *out, double *grad, int *gflag, bool main);
int cdf_values(const Args &g, const int *idx, int m, void *work,
               double *out, double *grad, int *gflag, bool main);
int quantile_values(const Args &g, const int *idx, int m, void *work,
                    double *out, double *grad, int *gflag, bool main);
int cdf_table(const Args &g, const int *idx, int m, Work *work, double *out,
              double *grad, int *gflag, bool main);
int cdf_few(const Args &g, const int *idx, int m, Work *work, double *out,
            double *grad, int *gflag, bool main);

// The family's parameter checks: a sweep over positions, one trial.
bool params_in_bounds(const double *const *p, const int *step, int lo,
                      int hi);
bool valid_trial(int r, double a, double v, double z, double Ter,
                 double eta, double sz, double st);

// Samples of the groups (Family::sample) and the uniforms of a trial.
int sample_groups(const Args &g, const int *idx, const int *end, int groups,
                  const double *u, double *rt, int *code);
int sample_draws(const Args &g, int i);

} // namespace dist
} // namespace velkor

#endif
