// The .Call routines of the ddmdist library and their registration.
//
// Every routine takes the times (or probabilities), the boundary selector
// x (1 upper, 0 lower) and the parameters a, v, z, Ter, eta, sz, st, s as
// double vectors, recycled to the length of the times. Positions
// with equal parameters and boundary form one model, whose set-up (its
// boundary probability and its table) is shared. Positions with a
// parameter that is NA give NA. Values that could not be computed to the
// stated accuracy are NA, and the causes are returned as the integer
// attribute "flag" (kFlag* bits, present only when not 0), for the R code
// to warn about.
//
// Log densities, the log-likelihood and distribution values may carry
// their gradient: the attribute "gradient", a matrix with a row per
// position and the columns a, v, z, Ter, eta, sz, st (the derivatives of
// each log density, or value of the distribution function, in its own
// parameters, s fixed), NA where the log density is not finite, the value
// is NA or a derivative could not be computed; the causes of the latter
// are the attribute "gradient_flag".

#include "ddmdist/density/density.h"
#include "ddmdist/sample/sample.h"
#include "ddmdist/threads.h"
#include "host/services.h"

#include <R.h>
#include <R_ext/Random.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace velkor {
namespace dist {
namespace {

constexpr int kCols = 9;       // x, a, v, z, Ter, eta, sz, st, s
constexpr int kTableMin = 16;  // densities of one model worth a table
// Distribution values of one model at fewer times than this are formed
// without a table (evaluate_cdf_few), as densities are (kTableMin).
constexpr int kFewCdf = kTableMin;
constexpr int kGuideKnots = 4096; // most knots of a sampling guide
constexpr int kPollEvery = 1024;
constexpr int kPollHash = 1 << 16;
constexpr int kFewGroups = 8; // values of x grouped without the hash
// Threads: the most taken by default, the seconds of work between polls,
// and the estimated work (microseconds) that pays for one more thread,
// whose start and join cost some 20 us.
constexpr int kDefaultWorkers = 8;
constexpr double kBlockSeconds = 0.02;
constexpr double kMicrosPerWorker = 250;
constexpr int kSweepPart = 1 << 16; // positions per part of a column sweep
// The most positions of one model evaluated as one unit of work (with its
// own table): larger groups are split into equal parts, whatever the
// number of threads, so that the trials of one parameter set also spread.
constexpr int kPartPositions = 1 << 16;

enum Kind { kDensity, kLogDensity, kCdf, kQuantile };

// The times, and the columns recycled to their length n; na is R's NA
// (read on the main thread, for the values that are not computed).
struct Args {
  int n;
  const double *t;
  const double *col[kCols];
  int len[kCols];
  double na;
};

double at(const Args &g, int c, int i) {
  const int len = g.len[c];
  return g.col[c][len == g.n ? i : len == 1 ? 0 : i % len];
}

bool has_na(const Args &g, int i) {
  for (int c = 0; c < kCols; ++c)
    if (std::isnan(at(g, c, i)))
      return true;
  return false;
}

bool same(const Args &g, int i, int j) {
  for (int c = 0; c < kCols; ++c) {
    const int len = g.len[c];
    if (len == 1)
      continue;
    const double *col = g.col[c];
    if (len == g.n ? col[i] != col[j] : col[i % len] != col[j % len])
      return false;
  }
  return true;
}

Model model_at(const Args &g, int i, bool rule = true) {
  return make_model(at(g, 0, i), at(g, 1, i), at(g, 2, i), at(g, 3, i),
                    at(g, 4, i), at(g, 5, i), at(g, 6, i), at(g, 7, i),
                    at(g, 8, i), rule);
}

// The gradient's columns a, v, z, Ter, eta, sz, st, as the model's
// derivatives (s = 1, the boundary's own coordinates) are indexed.
constexpr int kGradColumn[kModelSlopes] = {kDa, kDv, kDz, kDTer, kDeta,
                                           kDsz, kDst};

// The derivatives of the model of boundary x (s = 1, lower boundary of the
// model or its mirror) as those in the parameters of the call, into row i
// of the n-row matrix out: a, v, z, eta, sz scale by 1/s, and the mirror
// has v -> -v, z -> a - z. A NaN among d makes the row na.
void user_gradient(const double *d, double x, double s, int i, int n,
                   double na_value, double *out) {
  double u[kModelSlopes];
  bool na = false;
  for (int c = 0; c < kModelSlopes; ++c) {
    u[c] = d[c];
    na = na || std::isnan(d[c]);
  }
  if (na) {
    for (int c = 0; c < kModelSlopes; ++c)
      out[i + size_t(n) * c] = na_value;
    return;
  }
  for (int c = kDa; c <= kDsz; ++c)
    u[c] /= s;
  if (x == 1) {
    u[kDa] += u[kDz];
    u[kDv] = -u[kDv];
    u[kDz] = -u[kDz];
  }
  for (int c = 0; c < kModelSlopes; ++c)
    out[i + size_t(n) * c] = u[kGradColumn[c]];
}

// Panels of the table and of its derivatives, allocated on first need.
struct Work {
  Table tab;
  SlopePanel *slope;
  SlopeW sw = {nullptr, {}}; // the derivatives of W, for those of P
  FastRules rules; // window_fast's start rules (rules.used = 0: none)
};

// Values of one model at the positions idx[0..m-1]; with grad (log
// densities, distribution values), also the rows of their gradient, the
// causes of NA rows in *gflag. On the main thread (main), panels are
// allocated on first need and R is polled; elsewhere work's panels are in
// place beforehand and nothing here calls R. Distribution values at
// fewer than kFewCdf times take evaluate_cdf_few unless few is false.
int evaluate_group(Kind kind, const Args &g, const int *idx, int m,
                   Work *work, double *out, double *grad, int *gflag,
                   bool main = true, bool few = true);

// Distribution values of one model asked at fewer than kFewCdf times,
// without a table: P(boundary) by prob_lower_rule (where a time needs
// it: Inf, or a window reaching past the early times), each finite time
// by model_cdf_fast. The times these cannot form, or all where the rule
// for P(boundary) cannot be formed, take evaluate_group's table, their
// values kept at most P(boundary) as the others are.
int evaluate_cdf_few(const Args &g, const int *idx, int m, Work *work,
                     double *out, double *grad, int *gflag, bool main) {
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
      // As evaluate_group: P's causes make the value NA, those of its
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
    flag |= evaluate_group(kCdf, g, rest, nrest, work, out, grad, gflag,
                           main, false);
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

int evaluate_group(Kind kind, const Args &g, const int *idx, int m,
                   Work *work, double *out, double *grad, int *gflag,
                   bool main, bool few) {
  if (kind == kCdf && few && m < kFewCdf)
    return evaluate_cdf_few(g, idx, m, work, out, grad, gflag, main);
  Table *tab = &work->tab;
  // Densities at fewer times than a table is worth try window_fast, which
  // needs no start rule: the model's is formed on the first fall-back.
  const bool fast =
      (kind == kDensity || kind == kLogDensity) && m < kTableMin;
  Model mod = model_at(g, idx[0], !fast);
  if (grad && !fast)
    add_slope_terms(&mod);
  int flag = 0;
  bool need_table = false;
  double rmax = 0;
  for (int k = 0; k < m; ++k) {
    const double t = g.t[idx[k]];
    if (kind == kQuantile) {
      need_table = true;
      rmax = INFINITY;
    } else if (kind == kCdf) {
      if (std::isfinite(t) && t > mod.lo) {
        need_table = true;
        rmax = std::fmax(rmax, t - mod.lo);
      }
    } else if (mod.st > 0 && m >= kTableMin && std::isfinite(t)) {
      need_table = true;
      rmax = std::fmax(rmax, t - mod.lo);
    }
  }
  // The derivatives of distribution values at finite times come from one
  // table with slopes reaching every such time: the values' own table
  // grown on past its end (the values are read from the prefix that is the
  // values' table, vtab), or one for the derivatives alone where the
  // values need none. reach: the decision times it covers. At t = Inf,
  // those of P(boundary) (dinf, flag finf).
  Table vtab;
  double rgrad = 0, reach = 0;
  double dinf[kStartSlopes];
  int finf = -1; // not yet formed
  if (kind == kCdf && grad)
    for (int k = 0; k < m; ++k)
      if (g.t[idx[k]] > mod.lo && std::isfinite(g.t[idx[k]]))
        rgrad = std::fmax(rgrad, g.t[idx[k]] - mod.lo);
  const Table *use = nullptr;
  double P = NAN;
  if (need_table || rgrad > 0) {
    if (!tab->panel) // once per call, on first need
      tab->panel =
          reinterpret_cast<Panel *>(R_alloc(kMaxPanels, sizeof(Panel)));
    if (grad && !work->slope)
      work->slope = reinterpret_cast<SlopePanel *>(
          R_alloc(kMaxPanels, sizeof(SlopePanel)));
    const double tol = kind == kDensity ? kDensityTol : kCdfTol;
    SlopePanel *slope = grad ? work->slope : nullptr;
    const double built = std::fmax(rmax, rgrad); // the times it is for
    const Table *values = tab;
    if (need_table && rgrad > rmax) {
      build_table_beyond(mod, rmax, rgrad, tol, tab, slope, &vtab);
      values = &vtab;
    } else {
      build_table(mod, built, tol, tab, slope);
    }
    if (rgrad > 0 && !tab->flag && !tab->slope_flag) {
      // A table that ends short of the times it was built for ended at its
      // tail, past which G is constant.
      const double R = tab->U * tab->U;
      reach = R >= rgrad || R < built ? INFINITY : R;
      if (!work->sw.panel)
        work->sw.panel = reinterpret_cast<SlopeWPanel *>(
            R_alloc(kMaxPanels, sizeof(SlopeWPanel)));
      table_slope_W(*tab, &work->sw);
    }
    if (need_table) {
      P = values->P;
      if (!values->flag)
        use = values;
      else if (kind != kDensity && kind != kLogDensity)
        flag |= values->flag;
    }
  }
  // Without a table (no finite time past the window's start), P(boundary)
  // is formed only for t = Inf.
  if (kind == kCdf && !need_table)
    for (int k = 0; k < m; ++k)
      if (std::isinf(g.t[idx[k]]) && g.t[idx[k]] > 0) {
        P = prob_lower(mod, &flag);
        break;
      }
  for (int k = 0; k < m; ++k) {
    const int i = idx[k];
    const double t = g.t[i];
    double value;
    switch (kind) {
    case kDensity:
    case kLogDensity: {
      int f = 0, gf = 0;
      double d[kModelSlopes];
      double ld;
      const int fw =
          fast ? window_fast(mod, t, &ld, grad ? d : nullptr, &gf,
                             &work->rules)
               : 0;
      if (fw != 1) {
        if (!mod.rule) {
          add_start_rule(&mod);
          if (grad)
            add_slope_terms(&mod);
        }
        if (fw == 0)
          ld = model_log_density(mod, use, t, &f, grad ? d : nullptr, &gf);
        else
          window_gradient(mod, t, ld, d, &gf);
      }
      value = f ? g.na : kind == kLogDensity ? ld : std::exp(ld);
      flag |= f;
      if (grad) {
        // Rows of values that are not finite, or flagged, are NA.
        if (f || !std::isfinite(ld) || gf)
          d[0] = NAN;
        if (!f && std::isfinite(ld))
          *gflag |= gf;
        user_gradient(d, at(g, 0, i), at(g, 8, i), i, g.n, g.na, grad);
      }
      break;
    }
    case kCdf:
      if (std::isnan(t))
        value = g.na;
      else if (std::isinf(t))
        value = t < 0 ? 0 : flag ? g.na : P;
      else if (!(t > mod.lo))
        value = 0;
      else
        value = use ? model_cdf(mod, *use, t) : g.na;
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
        } else if (t - mod.lo <= reach)
          model_cdf_slopes(mod, *tab, work->sw, t, d, gflag);
        else {
          d[0] = g.na;
          *gflag |= tab->flag ? tab->flag
                              : tab->slope_flag ? tab->slope_flag : kFlagTail;
        }
        user_gradient(d, at(g, 0, i), at(g, 8, i), i, g.n, g.na, grad);
      }
      break;
    case kQuantile:
      if (!use || std::isnan(t))
        value = g.na;
      else if (t < 0 || t > 1)
        value = NAN;
      else {
        value = model_quantile(mod, *use, t);
        if (std::isnan(value))
          value = g.na;
      }
      break;
    }
    out[i] = value;
    if (main && (k + 1) % kPollEvery == 0)
      host::poll();
  }
  return flag;
}

// Hash of the parameters at position i (their bits; -0 and 0 alike).
uint64_t key_hash(const Args &g, int i) {
  uint64_t h = 0x9e3779b97f4a7c15ULL;
  for (int c = 0; c < kCols; ++c) {
    const double v = at(g, c, i) + 0.0;
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    h ^= bits + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return h ^ (h >> 29);
}

// Whether every column is a single value.
bool scalar_columns(const Args &g) {
  for (int c = 0; c < kCols; ++c)
    if (g.len[c] != 1)
      return false;
  return true;
}

// Whether every parameter column (all but the boundary selector x) is a
// single value, as in a likelihood of one model over many trials.
bool scalar_parameters(const Args &g) {
  for (int c = 1; c < kCols; ++c)
    if (g.len[c] != 1)
      return false;
  return true;
}

// For positions lo to hi - 1, column by column, each in one sweep:
// na[i], whether position i has an NA parameter, and (unless moves is
// null) moves[i], whether a parameter other than x differs from that at
// i - 1 (or i is 0).
void sweep_columns(const Args &g, int lo, int hi, bool *na, bool *moves) {
  for (int i = lo; i < hi; ++i)
    na[i] = false;
  if (moves)
    for (int i = lo; i < hi; ++i)
      moves[i] = i == 0;
  for (int c = 0; c < kCols; ++c) {
    const double *col = g.col[c];
    const int len = g.len[c];
    const bool by_x = c == 0 || !moves;
    if (len == g.n) {
      for (int i = lo; i < hi; ++i)
        na[i] |= std::isnan(col[i]);
      if (!by_x)
        for (int i = lo > 0 ? lo : 1; i < hi; ++i)
          moves[i] |= col[i] != col[i - 1];
    } else if (len == 1) {
      if (std::isnan(col[0]))
        for (int i = lo; i < hi; ++i)
          na[i] = true;
    } else {
      for (int i = lo, j = lo % len; i < hi; ++i, j = j + 1 == len ? 0 : j + 1) {
        na[i] |= std::isnan(col[j]);
        if (!by_x && i > 0)
          moves[i] |= col[j] != col[j == 0 ? len - 1 : j - 1];
      }
    }
  }
}

// na[i]: whether position i has an NA parameter.
void mark_na(const Args &g, bool *na) {
  if (scalar_columns(g)) {
    const bool v = g.n > 0 && has_na(g, 0);
    for (int i = 0; i < g.n; ++i)
      na[i] = v;
    return;
  }
  if (g.n > 0 && scalar_parameters(g)) {
    bool v = false;
    for (int c = 1; c < kCols; ++c)
      v = v || std::isnan(g.col[c][0]);
    for (int i = 0; i < g.n; ++i)
      na[i] = v || std::isnan(at(g, 0, i));
    return;
  }
  sweep_columns(g, 0, g.n, na, nullptr);
}

// Memory of one evaluation: from R_alloc (next null; main thread only,
// freed by R when the .Call returns), or carved from a block the caller
// holds, [next, end), sized by the caller for all it may be asked for.
struct Arena {
  char *next, *end;
};
constexpr size_t kAlign = 64; // also keeps workers' panels apart

// Bytes of n elements of size bytes in a block.
size_t block_bytes(size_t n, size_t size) {
  return ((n > 0 ? n : 1) * size + kAlign - 1) / kAlign * kAlign;
}

// p rounded up to a multiple of kAlign.
char *aligned(char *p) {
  const uintptr_t u = reinterpret_cast<uintptr_t>(p);
  return p + ((kAlign - u % kAlign) % kAlign);
}

// n elements of size bytes, kAlign-aligned (null where the block is
// short).
void *take(Arena *ar, size_t n, size_t size) {
  const size_t bytes = block_bytes(n, size);
  if (!ar->next)
    return aligned(R_alloc(bytes + kAlign, 1));
  if (size_t(ar->end - ar->next) < bytes)
    return nullptr;
  void *p = ar->next;
  ar->next += bytes;
  return p;
}

// Slots of the hash table of group_positions for n positions.
size_t hash_slots(int n) {
  size_t size = 16;
  while (size < 2 * size_t(n))
    size *= 2;
  return size;
}

// A hash table of size slots, all free (-1).
int *new_slots(Arena *ar, size_t size) {
  int *slot = static_cast<int *>(take(ar, size, sizeof(int)));
  for (size_t k = 0; k < size; ++k)
    slot[k] = -1;
  return slot;
}

// The free slot where the parameters of position i go (their group not
// yet in the table).
size_t free_slot(const Args &g, const int *slot, size_t size, int i) {
  size_t k = key_hash(g, i) & (size - 1);
  while (slot[k] >= 0)
    k = (k + 1) & (size - 1);
  return k;
}

// Groups the positions by their parameters through an open-addressing
// hash table (linear in n; on the main thread, polled as it goes): idx
// lists the positions group by group in order of first appearance, group k
// spanning idx[end[k-1] .. end[k]-1]; positions marked in na (by mark_na)
// are left out; moves as sweep_columns marks them (null: marked here if
// needed). Returns the number of groups.
int group_positions(const Args &g, const bool *na, const bool *moves,
                    int *idx, int *end, Arena *ar, bool main) {
  const int n = g.n;
  int *group = static_cast<int *>(take(ar, n, sizeof(int)));
  int *first = static_cast<int *>(take(ar, n, sizeof(int)));
  int groups = 0;
  // One model when every column is a single value, or all rows agree.
  bool one = scalar_columns(g);
  if (!one) {
    one = true;
    for (int i = 1; i < n && one; ++i)
      one = same(g, 0, i);
  }
  // With single parameter values the groups are the few values of x,
  // found by a short linear search.
  bool few = !one && scalar_parameters(g);
  if (few) {
    for (int i = 0; i < n && few; ++i) {
      if (main && (i + 1) % kPollHash == 0)
        host::poll();
      if (na[i]) {
        group[i] = -1;
        continue;
      }
      const double xi = at(g, 0, i) + 0.0;
      int k = 0;
      while (k < groups && at(g, 0, first[k]) + 0.0 != xi)
        ++k;
      if (k == groups) {
        if (groups == kFewGroups) {
          few = false; // many values of x: hash them instead
          groups = 0;
          break;
        }
        first[groups++] = i;
      }
      group[i] = k;
    }
  }
  if (one) {
    for (int i = 0; i < n; ++i)
      group[i] = na[i] ? -1 : 0;
    if (n > 0 && !na[0])
      first[groups++] = 0;
  } else if (!few) {
    if (!moves) {
      bool *m = static_cast<bool *>(take(ar, n, sizeof(bool)));
      bool *scratch = static_cast<bool *>(take(ar, n, sizeof(bool)));
      sweep_columns(g, 0, n, scratch, m);
      moves = m;
    }
    // The hash table, sized for twice the groups that the runs of equal
    // parameters allow at two values of x each, doubled as it fills.
    size_t runs = 0;
    for (int i = 0; i < n; ++i)
      runs += moves[i];
    size_t size = hash_slots(int(std::min(size_t(n), 2 * runs)));
    int *slot = new_slots(ar, size);
    // Within a run of positions with the same parameters (all but x) the
    // group follows from x among the last two groups of the run: trials in
    // order of their parameter sets, with either response, rarely need the
    // hash.
    double run_x[2] = {NAN, NAN};
    int run_g[2] = {-1, -1};
    for (int i = 0; i < n; ++i) {
      if (main && (i + 1) % kPollHash == 0)
        host::poll();
      // A run may begin at an NA position (x NA).
      if (moves[i])
        run_g[0] = run_g[1] = -1;
      if (na[i]) {
        group[i] = -1;
        continue;
      }
      const double xi = at(g, 0, i);
      const int h = xi == run_x[1];
      if (run_g[h] >= 0 && run_x[h] == xi) {
        group[i] = run_g[h];
        continue;
      }
      size_t k = key_hash(g, i) & (size - 1);
      while (slot[k] >= 0 && !same(g, first[slot[k]], i))
        k = (k + 1) & (size - 1);
      int q = slot[k];
      if (q < 0) {
        q = slot[k] = groups;
        first[groups++] = i;
        if (2 * size_t(groups) > size) {
          size *= 2;
          slot = new_slots(ar, size);
          for (int p = 0; p < groups; ++p)
            slot[free_slot(g, slot, size, first[p])] = p;
        }
      }
      group[i] = q;
      run_x[1] = run_x[0];
      run_g[1] = run_g[0];
      run_x[0] = xi;
      run_g[0] = group[i];
    }
  }
  // Counts, offsets, then a stable fill.
  for (int k = 0; k < groups; ++k)
    end[k] = 0;
  for (int i = 0; i < n; ++i)
    if (!na[i])
      ++end[group[i]];
  for (int k = 1; k < groups; ++k)
    end[k] += end[k - 1];
  int *fill = first; // reused: next free place of each group
  for (int k = 0; k < groups; ++k)
    fill[k] = k == 0 ? 0 : end[k - 1];
  for (int i = 0; i < n; ++i)
    if (!na[i])
      idx[fill[group[i]]++] = i;
  return groups;
}

// Estimated microseconds of the values of one model at m positions (as
// measured on one core of a 2020s machine): a table costs some 200 us, a
// density from it 0.3 us; without st a density some 2 us, with st but no
// table some 10 us (an integral over the window).
double group_micros(Kind kind, int m, double st) {
  switch (kind) {
  case kDensity:
  case kLogDensity:
    if (st > 0)
      return m >= kTableMin ? 200 + 0.3 * m : 10.0 * m;
    return 2 + 2.0 * m;
  case kCdf:
    return m < kFewCdf ? 10.0 * m : 100 + m;
  case kQuantile:
    return 200 + 2.0 * m;
  }
  return m;
}

// The most threads: threads, or for 0 the default (asked of the system
// only then, as that costs some microseconds).
int thread_limit(int threads) {
  return threads > 0 ? threads
                     : std::min(kDefaultWorkers, hardware_threads());
}

// Workers that pay for the groups of positions idx/end, up to threads
// (0: the default): one per kMicrosPerWorker of estimated work, no more
// than there are groups (a group is the unit of work).
int workers_for(Kind kind, const Args &g, const int *idx, const int *end,
                int groups, int threads) {
  if (threads == 1 || groups <= 1)
    return 1;
  double micros = 0;
  for (int k = 0, begin = 0; k < groups; ++k) {
    micros += group_micros(kind, end[k] - begin, at(g, 7, idx[begin]));
    begin = end[k];
  }
  const double w = std::floor(micros / kMicrosPerWorker);
  if (w < 2)
    return 1;
  return int(std::fmin(std::fmin(thread_limit(threads), groups), w));
}

// What one worker writes: its panels and the causes it met, alone in
// their cache lines (the table's header is read at every value).
struct alignas(kAlign) Worker {
  Work work;
  int flag, gflag;
};

// Bytes of the block evaluate needs without R (every allocation it may
// make, for n positions, `workers` workers, with or without gradient).
size_t evaluate_bytes(int n, int workers, bool grad) {
  return kAlign + 4 * block_bytes(n, sizeof(bool)) +
         4 * block_bytes(n, sizeof(int)) +
         2 * block_bytes(hash_slots(n), sizeof(int)) +
         block_bytes(size_t(n) + n / kPartPositions + 1, sizeof(int)) +
         block_bytes(workers, sizeof(Worker)) +
         workers * (block_bytes(kMaxPanels, sizeof(Panel)) +
                    (grad ? block_bytes(kMaxPanels, sizeof(SlopePanel)) : 0));
}

// The groups of one evaluation, as tasks of run_tasks.
struct Groups {
  Kind kind;
  const Args *g;
  const int *idx, *end;
  Worker *worker;
  double *out, *grad;
};

void group_task(void *ctx, int w, int k) {
  Groups *gr = static_cast<Groups *>(ctx);
  const int begin = k == 0 ? 0 : gr->end[k - 1];
  Worker *wk = &gr->worker[w];
  wk->flag |=
      evaluate_group(gr->kind, *gr->g, gr->idx + begin, gr->end[k] - begin,
                     &wk->work, gr->out, gr->grad, &wk->gflag, false);
}

// The groups of ends end[0..groups-1] in parts of at most kPartPositions
// positions, equal within a group (as its size alone decides): their ends
// into part_end, whose length is returned. part_end has room for groups +
// n / kPartPositions.
int split_groups(const int *end, int groups, int *part_end) {
  int parts = 0;
  for (int k = 0, begin = 0; k < groups; ++k) {
    const int m = end[k] - begin;
    const int c = (m + kPartPositions - 1) / kPartPositions;
    for (int j = 1; j <= c; ++j)
      part_end[parts++] = begin + int(int64_t(m) * j / c);
    begin = end[k];
  }
  return parts;
}

// The marks of sweep_columns for positions in `chunks` equal parts, as
// tasks of run_tasks.
struct Sweep {
  const Args *g;
  bool *na, *moves;
  int chunks;
};

void sweep_task(void *ctx, int, int k) {
  const Sweep *sw = static_cast<const Sweep *>(ctx);
  const int64_t n = sw->g->n;
  sweep_columns(*sw->g, int(n * k / sw->chunks), int(n * (k + 1) / sw->chunks),
                sw->na, sw->moves);
}

// Values at every position, model by model (with grad, the gradient's
// rows, na at NA positions), the models (in parts of at most
// kPartPositions positions) on up to `threads` threads (0: the default);
// returns the flags. Each part's values are formed alike on any thread,
// so they are the same for any number. On the main thread
// (main: memory from R_alloc), R is polled between blocks of about
// kBlockSeconds; otherwise (memory from ar's block, sized by
// evaluate_bytes) nothing here calls R.
int evaluate(Kind kind, const Args &g, double *out, double *grad,
             int *gflag, int threads, Arena *ar, bool main) {
  const int n = g.n;
  int *idx = static_cast<int *>(take(ar, n, sizeof(int)));
  int *end = static_cast<int *>(take(ar, n, sizeof(int)));
  bool *na = static_cast<bool *>(take(ar, n, sizeof(bool)));
  bool *moves = nullptr;
  if (n < 2 || scalar_parameters(g)) {
    mark_na(g, na);
  } else {
    // Long columns are swept in parts on several threads.
    moves = static_cast<bool *>(take(ar, n, sizeof(bool)));
    Sweep sw = {&g, na, moves, 1};
    if (n >= 2 * kSweepPart && threads != 1)
      sw.chunks = std::min(thread_limit(threads), n / kSweepPart);
    run_tasks(sw.chunks, 0, sw.chunks, 0, sweep_task, &sw);
  }
  int groups = group_positions(g, na, moves, idx, end, ar, main);
  for (int i = 0; i < n; ++i)
    if (na[i]) {
      out[i] = g.na;
      if (grad)
        for (int c = 0; c < kModelSlopes; ++c)
          grad[i + size_t(n) * c] = g.na;
    }
  // Large groups in parts, each then evaluated as a group of its own.
  int largest = 0;
  for (int k = 0, begin = 0; k < groups; begin = end[k++])
    largest = std::max(largest, end[k] - begin);
  if (largest > kPartPositions) {
    int *part_end = static_cast<int *>(
        take(ar, size_t(groups) + n / kPartPositions, sizeof(int)));
    groups = split_groups(end, groups, part_end);
    end = part_end;
  }
  const int workers = workers_for(kind, g, idx, end, groups, threads);
  Worker *worker =
      static_cast<Worker *>(take(ar, workers, sizeof(Worker)));
  for (int w = 0; w < workers; ++w) {
    worker[w].work.tab.panel = nullptr;
    worker[w].work.slope = nullptr;
    worker[w].work.sw.panel = nullptr;
    worker[w].work.rules.used = worker[w].work.rules.next = 0;
    worker[w].flag = worker[w].gflag = 0;
  }
  int flag = 0;
  if (main && workers == 1) {
    for (int k = 0, begin = 0; k < groups; ++k) {
      flag |= evaluate_group(kind, g, idx + begin, end[k] - begin,
                             &worker[0].work, out, grad, gflag);
      host::poll();
      begin = end[k];
    }
    return flag;
  }
  // Off the main thread nothing allocates: each worker's panels now.
  for (int w = 0; w < workers; ++w) {
    worker[w].work.tab.panel =
        static_cast<Panel *>(take(ar, kMaxPanels, sizeof(Panel)));
    if (grad)
      worker[w].work.slope =
          static_cast<SlopePanel *>(take(ar, kMaxPanels, sizeof(SlopePanel)));
    if (grad && kind == kCdf)
      worker[w].work.sw.panel = static_cast<SlopeWPanel *>(
          take(ar, kMaxPanels, sizeof(SlopeWPanel)));
  }
  Groups gr;
  gr.kind = kind;
  gr.g = &g;
  gr.idx = idx;
  gr.end = end;
  gr.worker = worker;
  gr.out = out;
  gr.grad = grad;
  for (int k = 0; k < groups;) {
    k = run_tasks(workers, k, groups, main ? kBlockSeconds : 0, group_task,
                  &gr);
    if (main)
      host::poll();
  }
  for (int w = 0; w < workers; ++w) {
    flag |= worker[w].flag;
    *gflag |= worker[w].gflag;
  }
  return flag;
}

// Samples of the trials of one model, positions idx[0..m-1], from the
// uniforms drawn for them (u[3i], u[3i+1], u[3i+2]): the response, the
// decision time by inverting that response's table, the non-decision time.
int sample_group(const Args &g, const int *idx, int m, const double *u,
                 Table *tab, Guide *guide, double *rt, int *code) {
  const int i0 = idx[0];
  const double a = at(g, 1, i0), v = at(g, 2, i0), z = at(g, 3, i0),
               Ter = at(g, 4, i0), eta = at(g, 5, i0), sz = at(g, 6, i0),
               st = at(g, 7, i0), s = at(g, 8, i0);
  const Model up = make_model(1, a, v, z, Ter, eta, sz, st, s);
  const Model lw = make_model(0, a, v, z, Ter, eta, sz, st, s);
  int flag = 0;
  const double Pu = prob_lower(up, &flag), Pl = prob_lower(lw, &flag);
  bool need[2] = {false, false}; // lower, upper
  for (int k = 0; k < m; ++k)
    need[u[3 * idx[k]] * (Pu + Pl) < Pu] = true;
  for (int b = 0; b < 2; ++b)
    if (need[b]) {
      build_table(b ? up : lw, INFINITY, kCdfTol, &tab[b]);
      flag |= tab[b].flag;
      // A guide is worth its knots only for many samples.
      guide[b].K = std::fmin(kGuideKnots, std::fmax(16.0, m / 8.0));
      if (!tab[b].flag)
        build_guide(tab[b], &guide[b]);
    }
  for (int k = 0; k < m; ++k) {
    const int i = idx[k];
    const int b = u[3 * i] * (Pu + Pl) < Pu;
    code[i] = b ? 1 : 2;
    if (flag) {
      rt[i] = NA_REAL;
      continue;
    }
    const Table &t = tab[b];
    const double r = inverse_sample(t, guide[b], u[3 * i + 1]);
    rt[i] = r + (st > 0 ? up.lo + st * u[3 * i + 2] : Ter);
    if ((k + 1) % kPollEvery == 0)
      host::poll();
  }
  return flag;
}

Args args_of(SEXP t, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta,
             SEXP sz, SEXP st, SEXP s) {
  Args g;
  g.n = LENGTH(t);
  g.t = REAL(t);
  SEXP cols[kCols] = {x, a, v, z, Ter, eta, sz, st, s};
  for (int c = 0; c < kCols; ++c) {
    if (TYPEOF(cols[c]) != REALSXP ||
        (g.n > 0 && (LENGTH(cols[c]) == 0 || LENGTH(cols[c]) > g.n)))
      Rf_error("internal: argument %d must be a double vector of length "
               "1 to %d", c + 2, g.n);
    g.col[c] = REAL(cols[c]);
    g.len[c] = LENGTH(cols[c]);
  }
  g.na = NA_REAL;
  return g;
}

// The argument threads: a count of threads, 0 for the default.
int thread_count(SEXP threads) {
  const int n = Rf_asInteger(threads);
  if (n == NA_INTEGER || n < 0)
    Rf_error("internal: threads must be a count");
  return std::min(n, kMaxWorkers);
}

// Values of kind at the times on up to `threads` threads; with gradient
// (not for quantiles), the attributes "gradient" and, where not 0,
// "gradient_flag".
SEXP run(Kind kind, SEXP t, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter,
         SEXP eta, SEXP sz, SEXP st, SEXP s, SEXP threads,
         bool gradient = false) {
  if (TYPEOF(t) != REALSXP)
    Rf_error("internal: times must be a double vector");
  const Args g = args_of(t, x, a, v, z, Ter, eta, sz, st, s);
  const int nthreads = thread_count(threads);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, g.n));
  SEXP grad = R_NilValue;
  if (gradient) {
    grad = PROTECT(Rf_allocMatrix(REALSXP, g.n, kModelSlopes));
    Rf_setAttrib(out, Rf_install("gradient"), grad);
    UNPROTECT(1); // held by out
  }
  int gflag = 0;
  Arena ar = {nullptr, nullptr};
  const int flag = evaluate(kind, g, REAL(out),
                            gradient ? REAL(grad) : nullptr, &gflag,
                            nthreads, &ar, true);
  if (flag) {
    SEXP f = PROTECT(Rf_ScalarInteger(flag));
    Rf_setAttrib(out, Rf_install("flag"), f);
    UNPROTECT(1);
  }
  if (gflag) {
    SEXP f = PROTECT(Rf_ScalarInteger(gflag));
    Rf_setAttrib(out, Rf_install("gradient_flag"), f);
    UNPROTECT(1);
  }
  UNPROTECT(1);
  return out;
}

// The parameter check of ddm_params_ok in `parts` equal parts, as tasks of
// run_tasks: columns p (step 0 for a single value) at n positions.
struct ParamCheck {
  const double *p[8];
  int step[8];
  int n, parts;
  bool ok[kMaxWorkers];
};

// Whether positions lo to hi - 1 keep the constraints (without branches
// inside a stretch of positions).
bool params_in_bounds(const ParamCheck &pc, int lo, int hi) {
  bool ok = true;
  for (int b = lo; b < hi && ok; b += 4096) {
    const int e = std::min(hi, b + 4096);
    for (int i = b; i < e; ++i) {
      const double a = pc.p[0][i * pc.step[0]], v = pc.p[1][i * pc.step[1]],
                   z = pc.p[2][i * pc.step[2]], Ter = pc.p[3][i * pc.step[3]],
                   eta = pc.p[4][i * pc.step[4]], sz = pc.p[5][i * pc.step[5]],
                   st = pc.p[6][i * pc.step[6]], s = pc.p[7][i * pc.step[7]];
      ok &= (a > 0) & (a < INFINITY) & (v > -INFINITY) & (v < INFINITY) &
            (z > 0) & (z < a) & (eta >= 0) & (eta < INFINITY) & (sz >= 0) &
            (sz <= 2 * std::fmin(z, a - z)) & (st >= 0) & (st < INFINITY) &
            (Ter >= st / 2) & (Ter < INFINITY) & (s > 0) & (s < INFINITY);
    }
  }
  return ok;
}

void check_task(void *ctx, int, int k) {
  ParamCheck *pc = static_cast<ParamCheck *>(ctx);
  const int64_t n = pc->n;
  pc->ok[k] = params_in_bounds(*pc, int(n * k / pc->parts),
                               int(n * (k + 1) / pc->parts));
}

// R's NA for doubles (a NaN with payload 1954), made without reading R.
double na_bits() {
  const uint64_t bits = 0x7FF00000000007A2ULL;
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// Whether one trial's response code (1 lower, 2 upper) and parameters keep
// the model's constraints, as the R functions check them.
bool valid_trial(int r, double a, double v, double z, double Ter,
                 double eta, double sz, double st) {
  return (r == 1 || r == 2) && a > 0 && a < INFINITY && std::isfinite(v) &&
         z > 0 && z < a && eta >= 0 && eta < INFINITY && sz >= 0 &&
         sz <= 2 * std::fmin(z, a - z) && st >= 0 && st < INFINITY &&
         Ter >= st / 2 && Ter < INFINITY;
}

// The log densities of n trials and their gradient without R (see
// inst/include/velkor.h); memory from one malloc'd block.
int loglik_gradient(int n, const double *t, const int *response,
                    const double *const par[7], double s, int threads,
                    double *logdens, double *grad) {
  if (n < 0 || (n > 0 && (!t || !response || !logdens)) ||
      !(s > 0 && s < INFINITY))
    return -1;
  for (int c = 0; c < 7; ++c)
    if (n > 0 && !par[c])
      return -1;
  for (int i = 0; i < n; ++i)
    if (!valid_trial(response[i], par[0][i], par[1][i], par[2][i],
                     par[3][i], par[4][i], par[5][i], par[6][i]))
      return -1;
  const int workers = threads < 1 ? 1 : std::min(threads, kMaxWorkers);
  const size_t bytes = block_bytes(n, sizeof(double)) +
                       evaluate_bytes(n, workers, grad != nullptr);
  char *block = static_cast<char *>(std::malloc(bytes));
  if (!block)
    return -2;
  Arena ar = {aligned(block), block + bytes};
  double *x = static_cast<double *>(take(&ar, n, sizeof(double)));
  for (int i = 0; i < n; ++i)
    x[i] = response[i] == 2 ? 1 : 0;
  Args g;
  g.n = n;
  g.t = t;
  g.col[0] = x;
  for (int c = 0; c < 7; ++c)
    g.col[c + 1] = par[c];
  g.col[8] = &s;
  for (int c = 0; c < kCols; ++c)
    g.len[c] = c == 8 ? 1 : n;
  g.na = na_bits();
  int gflag = 0;
  const int flag =
      evaluate(kLogDensity, g, logdens, grad, &gflag, workers, &ar, false);
  std::free(block);
  return flag | gflag << 3;
}

// The logical argument gradient, which must be TRUE or FALSE.
bool want_gradient(SEXP gradient) {
  const int g = Rf_asLogical(gradient);
  if (g == NA_LOGICAL)
    Rf_error("internal: gradient must be TRUE or FALSE");
  return g == 1;
}

} // namespace
} // namespace dist
} // namespace velkor

extern "C" {

// Densities, or log densities (log TRUE), which may carry their gradient.
// Each takes, last, the count of threads to use (0: the default).
SEXP ddm_density(SEXP t, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta,
                 SEXP sz, SEXP st, SEXP s, SEXP log, SEXP gradient,
                 SEXP threads) {
  using namespace velkor::dist;
  const bool lg = Rf_asLogical(log) == 1, gr = want_gradient(gradient);
  if (gr && !lg)
    Rf_error("internal: the gradient is that of log densities");
  return run(lg ? kLogDensity : kDensity, t, x, a, v, z, Ter, eta, sz, st,
             s, threads, gr);
}

// Distribution values, which may carry their gradient (that of the
// values, not of their logs).
SEXP ddm_cdf(SEXP t, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta,
             SEXP sz, SEXP st, SEXP s, SEXP gradient, SEXP threads) {
  using namespace velkor::dist;
  return run(kCdf, t, x, a, v, z, Ter, eta, sz, st, s, threads,
             want_gradient(gradient));
}

SEXP ddm_quantile(SEXP p, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta,
                  SEXP sz, SEXP st, SEXP s, SEXP threads) {
  return velkor::dist::run(velkor::dist::kQuantile, p, x, a, v, z, Ter, eta,
                           sz, st, s, threads);
}

// Sum of the log densities: one number, with the flag attribute; with
// gradient, also the log densities' gradient (one row per trial) and its
// flag. The sum is taken in trial order after all log densities are
// formed, so it is the same for any number of threads.
SEXP ddm_loglik(SEXP t, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta,
                SEXP sz, SEXP st, SEXP s, SEXP gradient, SEXP threads) {
  using namespace velkor::dist;
  SEXP ld = PROTECT(run(kLogDensity, t, x, a, v, z, Ter, eta, sz, st, s,
                        threads, want_gradient(gradient)));
  const double *l = REAL(ld);
  double sum = 0;
  for (int i = 0; i < LENGTH(ld); ++i)
    sum += l[i];
  SEXP out = PROTECT(Rf_ScalarReal(sum));
  const char *keep[3] = {"flag", "gradient", "gradient_flag"};
  for (const char *name : keep) {
    SEXP attr = Rf_getAttrib(ld, Rf_install(name));
    if (attr != R_NilValue)
      Rf_setAttrib(out, Rf_install(name), attr);
  }
  UNPROTECT(2);
  return out;
}

// Whether the parameters a .. s (double vectors of length 1 or n,
// recycled to n) keep the model's constraints at every position with
// finite values: the R functions' common case, checked in one sweep (in
// parts on up to `threads` threads for long vectors).
SEXP ddm_params_ok(SEXP n_, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta,
                   SEXP sz, SEXP st, SEXP s, SEXP threads) {
  using namespace velkor::dist;
  ParamCheck pc;
  pc.n = Rf_asInteger(n_);
  SEXP cols[8] = {a, v, z, Ter, eta, sz, st, s};
  for (int c = 0; c < 8; ++c) {
    if (TYPEOF(cols[c]) != REALSXP ||
        (LENGTH(cols[c]) != 1 && LENGTH(cols[c]) != pc.n))
      Rf_error("internal: parameters must be doubles of length 1 or n");
    pc.p[c] = REAL(cols[c]);
    pc.step[c] = LENGTH(cols[c]) == 1 ? 0 : 1;
  }
  const int nthreads = thread_count(threads);
  pc.parts = 1;
  if (pc.n >= 2 * kSweepPart && nthreads != 1)
    pc.parts = std::min(thread_limit(nthreads), pc.n / kSweepPart);
  for (int k = 0; k < pc.parts; ++k)
    pc.ok[k] = true;
  run_tasks(pc.parts, 0, pc.parts, 0, check_task, &pc);
  bool ok = true;
  for (int k = 0; k < pc.parts; ++k)
    ok = ok && pc.ok[k];
  return Rf_ScalarLogical(ok);
}

// The boundary selector (1 upper, 0 lower, NA) of responses given as the
// strings "upper" and "lower" (or NA); NULL where another string appears,
// for the R code to name it.
SEXP ddm_response(SEXP r) {
  if (TYPEOF(r) != STRSXP)
    return R_NilValue;
  const R_xlen_t n = XLENGTH(r);
  SEXP up = PROTECT(Rf_mkChar("upper"));
  SEXP lo = PROTECT(Rf_mkChar("lower"));
  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  double *x = REAL(out);
  const SEXP *c = STRING_PTR_RO(r);
  for (R_xlen_t i = 0; i < n; ++i) {
    // Strings are cached: equal ASCII strings are one object.
    if (c[i] == up)
      x[i] = 1;
    else if (c[i] == lo)
      x[i] = 0;
    else if (c[i] == NA_STRING)
      x[i] = NA_REAL;
    else {
      UNPROTECT(3);
      return R_NilValue;
    }
  }
  UNPROTECT(3);
  return out;
}

// n samples of the model, parameters a .. s recycled to n: a list of the
// response times and the response codes (1 upper, 2 lower; NA where a
// parameter is NA, and such a trial draws nothing). Per trial, in trial
// order, R's generator gives the response's uniform, the decision time's
// and, when st > 0, the non-decision time's.
SEXP ddm_sample(SEXP n_, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta, SEXP sz,
                SEXP st, SEXP s) {
  using namespace velkor::dist;
  const int n = Rf_asInteger(n_);
  if (n == NA_INTEGER || n < 0)
    Rf_error("internal: n must be a count");
  SEXP times = PROTECT(Rf_allocVector(REALSXP, n));
  SEXP zero = PROTECT(Rf_ScalarReal(0));
  const Args g = args_of(times, zero, a, v, z, Ter, eta, sz, st, s);
  double *u = reinterpret_cast<double *>(R_alloc(3 * size_t(n) + 1, sizeof(double)));
  bool *na = reinterpret_cast<bool *>(R_alloc(n > 0 ? n : 1, sizeof(bool)));
  mark_na(g, na);
  velkor::host::rng_load();
  for (int i = 0; i < n; ++i) {
    if (na[i])
      continue;
    u[3 * i] = unif_rand();
    u[3 * i + 1] = unif_rand();
    u[3 * i + 2] = at(g, 7, i) > 0 ? unif_rand() : 0;
  }
  velkor::host::rng_store();
  int *idx = reinterpret_cast<int *>(R_alloc(n > 0 ? n : 1, sizeof(int)));
  int *end = reinterpret_cast<int *>(R_alloc(n > 0 ? n : 1, sizeof(int)));
  Arena ar = {nullptr, nullptr};
  const int groups = group_positions(g, na, nullptr, idx, end, &ar, true);
  SEXP code = PROTECT(Rf_allocVector(INTSXP, n));
  double *rt = REAL(times);
  int *cd = INTEGER(code);
  for (int i = 0; i < n; ++i)
    if (na[i]) {
      rt[i] = NA_REAL;
      cd[i] = NA_INTEGER;
    }
  Table tab[2];
  Guide guide[2];
  for (int b = 0; b < 2; ++b) {
    tab[b].panel =
        reinterpret_cast<Panel *>(R_alloc(kMaxPanels, sizeof(Panel)));
    guide[b].u = reinterpret_cast<double *>(
        R_alloc(kGuideKnots + 1, sizeof(double)));
    guide[b].du = reinterpret_cast<double *>(
        R_alloc(kGuideKnots + 1, sizeof(double)));
    guide[b].fit =
        reinterpret_cast<bool *>(R_alloc(kGuideKnots, sizeof(bool)));
  }
  int flag = 0;
  for (int k = 0, begin = 0; k < groups; ++k) {
    flag |= sample_group(g, idx + begin, end[k] - begin, u, tab, guide, rt,
                         cd);
    velkor::host::poll();
    begin = end[k];
  }
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(out, 0, times);
  SET_VECTOR_ELT(out, 1, code);
  if (flag)
    Rf_setAttrib(out, Rf_install("flag"), Rf_ScalarInteger(flag));
  UNPROTECT(4);
  return out;
}

// The log densities of n trials and their gradient, for compiled code
// outside the package (inst/include/velkor.h); registered as a C-callable
// routine. Never calls R.
static int velkor_loglik_gradient(int n, const double *t, const int *response,
                                  const double *a, const double *v,
                                  const double *z, const double *Ter,
                                  const double *eta, const double *sz,
                                  const double *st, double s, int threads,
                                  double *logdens, double *grad) {
  const double *const par[7] = {a, v, z, Ter, eta, sz, st};
  return velkor::dist::loglik_gradient(n, t, response, par, s, threads,
                                       logdens, grad);
}

static const R_CallMethodDef kCallMethods[] = {
    {"ddm_sample", (DL_FUNC)&ddm_sample, 9},
    {"ddm_density", (DL_FUNC)&ddm_density, 13},
    {"ddm_cdf", (DL_FUNC)&ddm_cdf, 12},
    {"ddm_quantile", (DL_FUNC)&ddm_quantile, 11},
    {"ddm_loglik", (DL_FUNC)&ddm_loglik, 12},
    {"ddm_params_ok", (DL_FUNC)&ddm_params_ok, 10},
    {"ddm_response", (DL_FUNC)&ddm_response, 1},
    {nullptr, nullptr, 0}};

__attribute__((visibility("default"))) void R_init_ddmdist(DllInfo *dll) {
  R_registerRoutines(dll, nullptr, kCallMethods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
  R_RegisterCCallable("velkor", "velkor_loglik_gradient",
                      (DL_FUNC)&velkor_loglik_gradient);
}

} // extern "C"
