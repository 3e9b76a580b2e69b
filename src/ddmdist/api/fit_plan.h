// Internal to api/: what the compiled parameter map of a fit
// (fit_map.cpp) and the chain rule of its gradient (fit_gradient.cpp)
// share: the reading of their plans (R lists made once per map by
// R/fit-map.R and R/fit-gradient.R), per-trial columns, the levels of a
// parameter and their minima, and R's test of a matrix product's
// operands. Their arithmetic is that of the plain R they replace,
// operation for operation, so that fits stay the same to the last bit.
#ifndef VELKOR_DDMDIST_API_FIT_PLAN_H
#define VELKOR_DDMDIST_API_FIT_PLAN_H

#include <Rinternals.h>

#include <cmath>
#include <cstring>

namespace velkor {
namespace dist {
namespace fit {

// A width's share sin(th)^2 is taken as 1 within this of it: an end of
// the start range that close to a boundary moves the log-likelihood by
// less than 1e-4, one closer than that but not on it costs the density
// hundreds of times the work (R/fit-map.R's coordinates).
constexpr double kShareFlat = 1 - 1e-5;

// A per-trial value, or one value for all trials (len 1).
struct Column {
  double *x;
  R_xlen_t len;
  double at(R_xlen_t i) const { return len == 1 ? x[0] : x[i]; }
};

// The levels of one parameter (R/fit-map.R's level_plan): k levels, each
// trial's level (1-based) and each level's first trial (1-based).
struct Levels {
  int k;
  const int *index;
  const int *first;
};

// The element of list named name, R_NilValue where there is none.
inline SEXP element(SEXP list, const char *name) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  if (Rf_isNull(names)) return R_NilValue;
  for (R_xlen_t i = 0; i < XLENGTH(list); i++)
    if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0)
      return VECTOR_ELT(list, i);
  return R_NilValue;
}

inline Levels levels_of(SEXP lp) {
  return {Rf_asInteger(element(lp, "k")), INTEGER(element(lp, "index")),
          INTEGER(element(lp, "first"))};
}

inline double *scratch(R_xlen_t n) {
  return reinterpret_cast<double *>(R_alloc(n, sizeof(double)));
}

// pmin(z, a - z) over the longer of the two.
inline Column start_room(const Column &z, const Column &a) {
  R_xlen_t len = z.len > a.len ? z.len : a.len;
  Column w = {scratch(len), len};
  for (R_xlen_t i = 0; i < len; i++) {
    double zi = z.at(i), up = a.at(i) - zi;
    w.x[i] = up < zi ? up : zi;
  }
  return w;
}

// scale times the smallest of x over each level's trials (R's min),
// into lim; scale 1 multiplies nothing.
inline void level_min(const Levels &lv, const Column &x, double scale,
                      double *lim) {
  if (x.len == 1) {
    for (int j = 0; j < lv.k; j++) lim[j] = x.x[0];
  } else {
    for (int j = 0; j < lv.k; j++) lim[j] = R_PosInf;
    for (R_xlen_t i = 0; i < x.len; i++) {
      int j = lv.k == 1 ? 0 : lv.index[i] - 1;
      if (x.x[i] < lim[j]) lim[j] = x.x[i];
    }
  }
  if (scale != 1)
    for (int j = 0; j < lv.k; j++) lim[j] = scale * lim[j];
}

// Whether x may hold a value that is not finite, as R's matrix products
// ask it before they call the BLAS (by pairs: a pair whose sum overflows
// counts).
inline bool may_have_nan_or_inf(const double *x, R_xlen_t n) {
  if ((n & 1) != 0 && !std::isfinite(x[0])) return true;
  for (R_xlen_t i = n & 1; i < n; i += 2)
    if (!std::isfinite(x[i] + x[i + 1])) return true;
  return false;
}

} // namespace fit
} // namespace dist
} // namespace velkor

#endif
