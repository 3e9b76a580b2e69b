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

#include "ddmdist/ddmdist.h"
#include "host/services.h"

#include <R.h>
#include <R_ext/Random.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace velkor {
namespace dist {
namespace {

constexpr int kCols = 9;       // x, a, v, z, Ter, eta, sz, st, s
constexpr int kTableMin = 16;  // densities of one model worth a table
constexpr int kDirectMax = 4;  // distribution values taken without one
constexpr int kGuideKnots = 4096; // most knots of a sampling guide
constexpr int kPollEvery = 1024;
constexpr int kPollHash = 1 << 16;
constexpr int kFewGroups = 8; // values of x grouped without the hash

enum Kind { kDensity, kLogDensity, kCdf, kQuantile };

// The times, and the columns recycled to their length n.
struct Args {
  int n;
  const double *t;
  const double *col[kCols];
  int len[kCols];
};

double at(const Args &g, int c, int i) {
  return g.col[c][g.len[c] == g.n ? i : i % g.len[c]];
}

bool has_na(const Args &g, int i) {
  for (int c = 0; c < kCols; ++c)
    if (std::isnan(at(g, c, i)))
      return true;
  return false;
}

bool same(const Args &g, int i, int j) {
  for (int c = 0; c < kCols; ++c)
    if (at(g, c, i) != at(g, c, j))
      return false;
  return true;
}

Model model_at(const Args &g, int i) {
  return make_model(at(g, 0, i), at(g, 1, i), at(g, 2, i), at(g, 3, i),
                    at(g, 4, i), at(g, 5, i), at(g, 6, i), at(g, 7, i),
                    at(g, 8, i));
}

// Whether P(T <= t) of a model asked at m times is taken without a
// table: a few times, each inside the window or less than one window past.
bool direct_cdf(const Model &mod, double t, int m) {
  return m <= kDirectMax && mod.st > 0 && t - mod.hi <= mod.st;
}

// The gradient's columns a, v, z, Ter, eta, sz, st, as the model's
// derivatives (s = 1, the boundary's own coordinates) are indexed.
constexpr int kGradColumn[kModelSlopes] = {kDa, kDv, kDz, kDTer, kDeta,
                                           kDsz, kDst};

// The derivatives of the model of boundary x (s = 1, lower boundary of the
// model or its mirror) as those in the parameters of the call, into row i
// of the n-row matrix out: a, v, z, eta, sz scale by 1/s, and the mirror
// has v -> -v, z -> a - z. A NaN among d makes the row NA.
void user_gradient(const double *d, double x, double s, int i, int n,
                   double *out) {
  double u[kModelSlopes];
  bool na = false;
  for (int c = 0; c < kModelSlopes; ++c) {
    u[c] = d[c];
    na = na || std::isnan(d[c]);
  }
  if (na) {
    for (int c = 0; c < kModelSlopes; ++c)
      out[i + size_t(n) * c] = NA_REAL;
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
};

// Values of one model at the positions idx[0..m-1]; with grad (log
// densities, distribution values), also the rows of their gradient, the
// causes of NA rows in *gflag.
int evaluate_group(Kind kind, const Args &g, const int *idx, int m,
                   Work *work, double *out, double *grad, int *gflag) {
  Table *tab = &work->tab;
  Model mod = model_at(g, idx[0]);
  if (grad)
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
      if (std::isfinite(t) && t > mod.lo && !direct_cdf(mod, t, m)) {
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
  // Without a table, P(boundary) is formed only for t = Inf; the values
  // taken directly are integrals of the density up to t, below it by
  // construction.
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
      const double ld =
          model_log_density(mod, use, t, &f, grad ? d : nullptr, &gf);
      value = f ? NA_REAL : kind == kLogDensity ? ld : std::exp(ld);
      flag |= f;
      if (grad) {
        // Rows of values that are not finite, or flagged, are NA.
        if (f || !std::isfinite(ld) || gf)
          d[0] = NA_REAL;
        if (!f && std::isfinite(ld))
          *gflag |= gf;
        user_gradient(d, at(g, 0, i), at(g, 8, i), i, g.n, grad);
      }
      break;
    }
    case kCdf:
      if (std::isnan(t))
        value = NA_REAL;
      else if (std::isinf(t))
        value = t < 0 ? 0 : flag ? NA_REAL : P;
      else if (!(t > mod.lo))
        value = 0;
      else if (direct_cdf(mod, t, m)) {
        int f = 0;
        value = model_cdf_direct(mod, t, std::isnan(P) ? 1 : P, &f);
        if (f)
          value = NA_REAL;
        flag |= f;
      } else
        value = use ? model_cdf(mod, *use, t) : NA_REAL;
      if (grad) {
        double d[kModelSlopes];
        if (std::isnan(value) || !(t > mod.lo)) {
          for (int c = 0; c < kModelSlopes; ++c)
            d[c] = std::isnan(value) ? NA_REAL : 0;
        } else if (std::isinf(t)) {
          if (finf < 0) {
            finf = 0;
            prob_lower_slopes(mod, dinf, &finf);
          }
          for (int c = 0; c < kModelSlopes; ++c)
            d[c] = c < kStartSlopes && !finf ? dinf[c] : 0;
          if (finf) {
            d[0] = NA_REAL;
            *gflag |= finf;
          }
        } else if (t - mod.lo <= reach)
          model_cdf_slopes(mod, *tab, work->sw, t, d, gflag);
        else {
          d[0] = NA_REAL;
          *gflag |= tab->flag ? tab->flag
                              : tab->slope_flag ? tab->slope_flag : kFlagTail;
        }
        user_gradient(d, at(g, 0, i), at(g, 8, i), i, g.n, grad);
      }
      break;
    case kQuantile:
      if (!use || std::isnan(t))
        value = NA_REAL;
      else if (t < 0 || t > 1)
        value = NAN;
      else {
        value = model_quantile(mod, *use, t);
        if (std::isnan(value))
          value = NA_REAL;
      }
      break;
    }
    out[i] = value;
    if ((k + 1) % kPollEvery == 0)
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
  for (int i = 0; i < g.n; ++i)
    na[i] = has_na(g, i);
}

// Groups the positions by their parameters through an open-addressing
// hash table (linear in n, polled as it goes): idx lists the positions
// group by group in order of first appearance, group k spanning
// idx[end[k-1] .. end[k]-1]; positions marked in na (by mark_na) are left
// out. Returns the number of groups.
int group_positions(const Args &g, const bool *na, int *idx, int *end) {
  const int n = g.n;
  int *group = reinterpret_cast<int *>(R_alloc(n > 0 ? n : 1, sizeof(int)));
  int *first = reinterpret_cast<int *>(R_alloc(n > 0 ? n : 1, sizeof(int)));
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
      if ((i + 1) % kPollHash == 0)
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
    size_t size = 16;
    while (size < 2 * size_t(n))
      size *= 2;
    int *slot = reinterpret_cast<int *>(R_alloc(size, sizeof(int)));
    for (size_t k = 0; k < size; ++k)
      slot[k] = -1;
    for (int i = 0; i < n; ++i) {
      if ((i + 1) % kPollHash == 0)
        host::poll();
      if (na[i]) {
        group[i] = -1;
        continue;
      }
      size_t k = key_hash(g, i) & (size - 1);
      while (slot[k] >= 0 && !same(g, first[slot[k]], i))
        k = (k + 1) & (size - 1);
      if (slot[k] < 0) {
        slot[k] = groups;
        first[groups++] = i;
      }
      group[i] = slot[k];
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

// Values at every position, model by model (with grad, the gradient's
// rows, NA at NA positions); returns the flags.
int evaluate(Kind kind, const Args &g, double *out, double *grad,
             int *gflag) {
  const int n = g.n;
  Work work;
  work.tab.panel = nullptr;
  work.slope = nullptr;
  int *idx = reinterpret_cast<int *>(R_alloc(n > 0 ? n : 1, sizeof(int)));
  int *end = reinterpret_cast<int *>(R_alloc(n > 0 ? n : 1, sizeof(int)));
  bool *na = reinterpret_cast<bool *>(R_alloc(n > 0 ? n : 1, sizeof(bool)));
  mark_na(g, na);
  const int groups = group_positions(g, na, idx, end);
  for (int i = 0; i < n; ++i)
    if (na[i]) {
      out[i] = NA_REAL;
      if (grad)
        for (int c = 0; c < kModelSlopes; ++c)
          grad[i + size_t(n) * c] = NA_REAL;
    }
  int flag = 0;
  for (int k = 0, begin = 0; k < groups; ++k) {
    flag |= evaluate_group(kind, g, idx + begin, end[k] - begin, &work, out,
                           grad, gflag);
    host::poll();
    begin = end[k];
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
  return g;
}

// Values of kind at the times; with gradient (not for quantiles), the
// attributes "gradient" and, where not 0, "gradient_flag".
SEXP run(Kind kind, SEXP t, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter,
         SEXP eta, SEXP sz, SEXP st, SEXP s, bool gradient = false) {
  if (TYPEOF(t) != REALSXP)
    Rf_error("internal: times must be a double vector");
  const Args g = args_of(t, x, a, v, z, Ter, eta, sz, st, s);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, g.n));
  SEXP grad = R_NilValue;
  if (gradient) {
    grad = PROTECT(Rf_allocMatrix(REALSXP, g.n, kModelSlopes));
    Rf_setAttrib(out, Rf_install("gradient"), grad);
    UNPROTECT(1); // held by out
  }
  int gflag = 0;
  const int flag = evaluate(kind, g, REAL(out),
                            gradient ? REAL(grad) : nullptr, &gflag);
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
SEXP ddm_density(SEXP t, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta,
                 SEXP sz, SEXP st, SEXP s, SEXP log, SEXP gradient) {
  using namespace velkor::dist;
  const bool lg = Rf_asLogical(log) == 1, gr = want_gradient(gradient);
  if (gr && !lg)
    Rf_error("internal: the gradient is that of log densities");
  return run(lg ? kLogDensity : kDensity, t, x, a, v, z, Ter, eta, sz, st,
             s, gr);
}

// Distribution values, which may carry their gradient (that of the
// values, not of their logs).
SEXP ddm_cdf(SEXP t, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta,
             SEXP sz, SEXP st, SEXP s, SEXP gradient) {
  using namespace velkor::dist;
  return run(kCdf, t, x, a, v, z, Ter, eta, sz, st, s,
             want_gradient(gradient));
}

SEXP ddm_quantile(SEXP p, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta,
                  SEXP sz, SEXP st, SEXP s) {
  return velkor::dist::run(velkor::dist::kQuantile, p, x, a, v, z, Ter, eta,
                           sz, st, s);
}

// Sum of the log densities: one number, with the flag attribute; with
// gradient, also the log densities' gradient (one row per trial) and its
// flag.
SEXP ddm_loglik(SEXP t, SEXP x, SEXP a, SEXP v, SEXP z, SEXP Ter, SEXP eta,
                SEXP sz, SEXP st, SEXP s, SEXP gradient) {
  using namespace velkor::dist;
  SEXP ld = PROTECT(run(kLogDensity, t, x, a, v, z, Ter, eta, sz, st, s,
                        want_gradient(gradient)));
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
  const int groups = group_positions(g, na, idx, end);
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

static const R_CallMethodDef kCallMethods[] = {
    {"ddm_sample", (DL_FUNC)&ddm_sample, 9},
    {"ddm_density", (DL_FUNC)&ddm_density, 12},
    {"ddm_cdf", (DL_FUNC)&ddm_cdf, 11},
    {"ddm_quantile", (DL_FUNC)&ddm_quantile, 10},
    {"ddm_loglik", (DL_FUNC)&ddm_loglik, 11},
    {nullptr, nullptr, 0}};

__attribute__((visibility("default"))) void R_init_ddmdist(DllInfo *dll) {
  R_registerRoutines(dll, nullptr, kCallMethods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}

} // extern "C"
