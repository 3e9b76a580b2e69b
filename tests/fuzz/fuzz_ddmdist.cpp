// The ddmdist library on parameter sets the R functions accept, drawn to
// favour odd values (tiny, huge, on and next to their bounds), and times
// around the non-decision window, far past it, infinite and NaN. For each
// it checks that every call returns; that P(lower) + P(upper) = 1; and,
// where the table is not flagged, that the distribution function lies in
// [0, P], does not decrease, and reaches P at Inf; that log densities are
// NaN only at NaN times and never +Inf, and agree with and without the
// table; that the rules of a few times (P(boundary) by its drift rule,
// model_cdf_fast) agree with prob_lower and the table and keep their
// values within [0, P]; and that quantiles are NaN or times from lo on
// where the distribution function has reached p.
//
// With VELKOR_FUZZ_SKIP_KNOWN defined, the inputs of faults found and not
// yet mended are left out (each marked where it is), so that the target
// can look past them; each is to go when its fault is mended.
#include "ddmdist/density/density.h"
#include "ddmdist/sample/sample.h"
#include "input.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace velkor::dist;

// One of a few values of the order the R functions see (s = 0.1).
double ordinary(fuzz::Input &in, const double *vals, int n) {
  return vals[in.byte() % n];
}

// A value > 0 and finite: ordinary, or an odd one of that kind.
double positive(fuzz::Input &in, const double *vals, int n) {
  if (in.byte() < 128)
    return ordinary(in, vals, n);
  const double x = std::fabs(in.number());
  return std::isfinite(x) && x > 0 ? x : ordinary(in, vals, n);
}

double pick_z(fuzz::Input &in, double a) {
  switch (in.integer(0, 9)) {
  case 0: return 0.5 * a;
  case 1: return a * (in.byte() + 1) / 257.0;
  case 2: return std::nextafter(0.0, 1.0);
  case 3: return std::nextafter(a, 0.0);
  case 4: return a * 1e-7;
  case 5: return a * (1 - 1e-7);
  case 6: return a * 1e-300;
  case 7: return a - a * 1e-15;
  default: return std::fabs(in.number());
  }
}

double pick_sz(fuzz::Input &in, double lim) {
  switch (in.integer(0, 7)) {
  case 0: return 0;
  case 1: case 2: return lim; // at its limit: the range reaches a boundary
  case 3: return std::nextafter(lim, 0.0);
  case 4: return lim * in.byte() / 255.0;
  case 5: return lim * 1e-7;
  default: return std::fabs(in.number());
  }
}

double pick_Ter(fuzz::Input &in, double st) {
  static const double base[] = {0.2, 0.3, 0.4};
  switch (in.integer(0, 5)) {
  case 0: return 0.5 * st;
  case 1: return std::nextafter(0.5 * st, HUGE_VAL);
  case 2: return 0.5 * st + std::fabs(in.number());
  default: return 0.5 * st + ordinary(in, base, 3);
  }
}

// A time around the window [lo, hi] of model m (scale: a typical decision
// time in the model's own units).
double pick_time(fuzz::Input &in, const Model &m, double scale) {
  const double lo = m.lo, hi = m.hi;
  switch (in.integer(0, 19)) {
  case 0: return lo;
  case 1: return std::nextafter(lo, HUGE_VAL);
  case 2: return std::nextafter(lo, -HUGE_VAL);
  case 3: return hi;
  case 4: return std::nextafter(hi, HUGE_VAL);
  case 5: return hi + 1e-9;
  case 6: return lo + (hi - lo) * (in.byte() / 255.0);
  case 7: case 8: case 9: return hi + scale * (in.byte() / 32.0);
  case 10: return hi + scale * 1e3;
  case 11: return hi + 1e6;
  case 12: return hi * 1e10 + 1e10;
  case 13: return 1e300;
  case 14: return INFINITY;
  case 15: return -INFINITY;
  case 16: return NAN;
  case 17: return hi + in.number();
  default: return in.number();
  }
}

// Panels for the table, allocated once.
Panel *panels() {
  static Panel *p = new Panel[kMaxPanels];
  return p;
}
SlopePanel *slope_panels() {
  static SlopePanel *p = new SlopePanel[kMaxPanels];
  return p;
}

constexpr int kMaxTimes = 6;

// The arguments of the current input, printed when a check fails.
char context[512];

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond))                                                               \
      std::fprintf(stderr, "%s\n", context);                                  \
    FUZZ_CHECK(cond);                                                          \
  } while (0)

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Input in{data, size};
  static const double as[] = {0.05, 0.08, 0.1, 0.16, 0.25};
  static const double vs[] = {-0.4, -0.1, 0, 0.1, 0.25, 0.4};
  static const double etas[] = {0.05, 0.1, 0.2};
  static const double sts[] = {0.05, 0.1, 0.2};
  static const double ss[] = {0.1, 1};

  const double a = positive(in, as, 5);
  double v = in.byte() < 128 ? ordinary(in, vs, 6) : in.number();
  if (!std::isfinite(v))
    v = 0;
  const double z = pick_z(in, a);
  if (!(z > 0 && z < a))
    return 0; // no start inside (0, a) for this a
  const double sz = pick_sz(in, 2 * std::fmin(z, a - z));
  if (!(sz >= 0 && sz <= 2 * std::fmin(z, a - z)))
    return 0;
  const double eta = in.byte() < 96 ? 0 : positive(in, etas, 3);
  const double st = in.byte() < 96 ? 0 : positive(in, sts, 3);
  const double Ter = pick_Ter(in, st);
  if (!std::isfinite(Ter) || !(Ter >= 0.5 * st))
    return 0;
  const double s = positive(in, ss, 2);
  const double x = in.byte() & 1;
  const int n0 = std::snprintf(context, sizeof context,
                "x=%g a=%.17g v=%.17g z=%.17g Ter=%.17g eta=%.17g sz=%.17g "
                "st=%.17g s=%.17g",
                x, a, v, z, Ter, eta, sz, st, s);

  // Both boundaries: their probabilities add to 1.
  // With the slope terms, for the gradient (the values are the same).
  Model m = make_model(x, a, v, z, Ter, eta, sz, st, s);
  add_slope_terms(&m);
  const Model mirror = make_model(1 - x, a, v, z, Ter, eta, sz, st, s);
#ifdef VELKOR_FUZZ_SKIP_KNOWN
  // Drift or its spread overflowing in units of s: P(lower) is NaN.
  if (!(std::fabs(m.v) < 1e300) || !(m.eta < 1e300))
    return 0;
  // Boundaries so far apart in units of s that a table takes seconds.
  if (m.a > 1e4 || m.a * m.eta > 1e4)
    return 0;
  // A start nearer a boundary than a's rounding, with a drift that makes
  // the distance matter: the mirror puts the start on the boundary.
  const bool lost = (a - (a - z)) != z || (a - z) == a;
  if (lost && (std::fabs(m.v) + 10 * m.eta) * m.a > 1e3)
    return 0;
#endif
  int pflag = 0, qflag = 0;
  const double P = prob_lower(m, &pflag);
  const double Q = prob_lower(mirror, &qflag);
#ifdef VELKOR_FUZZ_SKIP_KNOWN
  // The drift average misses the step of width 1/(a eta) at drift 0; and
  // drifts so large that P turns on the last bits of z, which the
  // boundary and its mirror round differently.
  const bool steep = m.a * m.eta > 100 || std::fabs(m.v) * m.a > 1e5;
#else
  const bool steep = false;
#endif
  if (!pflag && !qflag && std::isfinite(P) && std::isfinite(Q) && !steep)
    CHECK(std::fabs(P + Q - 1) <= 1e-9);

  // Times, and the table's reach: up to the latest finite time past lo
  // (as the distribution function asks) or unbounded (as quantiles do).
  const double scale = (a / s) * (a / s);
  double t[kMaxTimes];
  const int nt = in.integer(1, kMaxTimes);
  for (int i = 0; i < nt; ++i)
    t[i] = pick_time(in, m, scale);
  double rmax = 0;
  if (in.byte() < 64) {
    rmax = INFINITY;
  } else {
    for (int i = 0; i < nt; ++i)
      if (std::isfinite(t[i]) && t[i] > m.lo)
        rmax = std::fmax(rmax, t[i] - m.lo);
  }
  Table tab;
  tab.panel = panels();
  static const bool show = std::getenv("FUZZ_DDMDIST_SHOW") != nullptr;
  if (show)
    std::fprintf(stderr, "%s rmax=%.17g\n", context, rmax);
  build_table(m, rmax, kDensityTol, &tab, slope_panels());
  if (show)
    std::fprintf(stderr, "table: n=%d flag=%d P=%.17g\n", tab.n, tab.flag,
                 tab.P);
  const bool ok = !tab.flag;
  // P out of [0, 1] must be flagged, by the quadrature or the table.
#ifdef VELKOR_FUZZ_SKIP_KNOWN
  const double Pmax = 1 + 1e-15; // P may exceed 1 by a rounding error
#else
  const double Pmax = 1;
#endif
  CHECK((P >= 0 && P <= Pmax) || pflag || !ok);
  if (ok) {
    CHECK(tab.P >= 0 && tab.P <= Pmax);
    CHECK(tab.n > 0 && tab.n <= kMaxPanels);
  }

  // Log densities, with the table where it may be used, and without.
  for (int i = 0; i < nt; ++i) {
    int f1 = 0, f2 = 0;
    std::snprintf(context + n0, sizeof context - n0, " t=%.17g rmax=%.17g",
                  t[i], rmax);
#ifdef VELKOR_FUZZ_SKIP_KNOWN
    // Far tails with st > 0 and sz > 0: a density by nested quadrature
    // takes seconds (and ends flagged).
    if (m.st > 0 && m.sz > 0 && t[i] - m.hi > 100 * m.a * m.a)
      continue;
#endif
    const double l1 = model_log_density(m, ok ? &tab : nullptr, t[i], &f1);
    const double l2 = model_log_density(m, nullptr, t[i], &f2);
    if (std::isnan(t[i])) {
      CHECK(std::isnan(l1) && std::isnan(l2));
      continue;
    }
#ifdef VELKOR_FUZZ_SKIP_KNOWN
    // Decision times whose ratio to a^2 underflows: the density is NaN.
    const double r = t[i] - m.Ter;
    if (r > 0 && r / (m.a * m.a) < 1e-300)
      continue;
    // Start ranges over which exp(-v z) overflows: the density is +Inf.
    if (std::fabs(m.v) * m.sz > 700)
      continue;
#endif
    if (!f1) {
      CHECK(!std::isnan(l1));
      CHECK(std::isfinite(std::exp(l1)) && std::exp(l1) >= 0);
    }
    if (!f2) {
      CHECK(!std::isnan(l2));
      CHECK(std::isfinite(std::exp(l2)) && std::exp(l2) >= 0);
    }
    if (!f1 && !f2 && std::isfinite(l1) && std::isfinite(l2))
      CHECK(std::fabs(l1 - l2) <= 1e-6 * std::fmax(1.0, std::fabs(l2)));
    // The gradient leaves the value as it is; its entries are numbers or,
    // where they could not be formed, NaN with the gradient's flag.
    int f3 = 0, g3 = 0;
    double grad[kModelSlopes];
    const double l3 =
        model_log_density(m, ok ? &tab : nullptr, t[i], &f3, grad, &g3);
    CHECK(f3 == f1);
    CHECK((std::isnan(l3) && std::isnan(l1)) || l3 == l1);
    if (!f1 && std::isfinite(l1))
      for (int k = 0; k < kModelSlopes; ++k)
        CHECK(std::isfinite(grad[k]) || (std::isnan(grad[k]) && g3));
    // The fixed rules of a few trials (st > 0): a value they keep agrees
    // with the adaptive quadrature's, the same with or without the
    // derivatives, which are numbers or flagged.
    if (m.st > 0) {
      double l4 = NAN, l5 = NAN, g4[kModelSlopes];
      int gf4 = 0, gf5 = 0;
      const int fw = window_fast(m, t[i], &l4, g4, &gf4);
      const int fv = window_fast(m, t[i], &l5, nullptr, &gf5);
      CHECK((fw == 0) == (fv == 0));
      if (fw != 0) {
        CHECK(l4 == l5 || (std::isnan(l4) && std::isnan(l5)));
        if (!f2 && std::isfinite(l2))
          CHECK(std::fabs(l4 - l2) <= 1e-6 * std::fmax(1.0, std::fabs(l2)));
        else if (!f2 && !std::isnan(l2))
          CHECK(l4 == l2);
      }
      if (fw == 1 && std::isfinite(l4))
        for (int k = 0; k < kModelSlopes; ++k)
          CHECK(std::isfinite(g4[k]) || (std::isnan(g4[k]) && gf4));
    }
  }
  context[n0] = 0;
  if (!ok)
    return 0;

  // The distribution function over the sorted times.
  std::sort(t, t + nt, [](double p, double q) {
    return std::isnan(q) ? !std::isnan(p) : p < q;
  });
  double last = 0;
  for (int i = 0; i < nt && !std::isnan(t[i]); ++i) {
    const double F = model_cdf(m, tab, t[i]);
    std::snprintf(context + n0, sizeof context - n0,
                  " rmax=%.17g t=%.17g F=%.17g before=%.17g", rmax, t[i], F,
                  last);
    CHECK(F >= 0 && F <= tab.P);
    // Non-decreasing up to the table's rounding.
    CHECK(F >= last - 1e-13 * tab.P);
    last = std::fmax(last, F);
  }
  CHECK(model_cdf(m, tab, INFINITY) == tab.P);
  CHECK(model_cdf(m, tab, -INFINITY) == 0);

  // The rules of a parameter set asked at a few times (no table, no
  // start rule): P(boundary) is the same with or without its derivatives,
  // lies in [0, 1] and agrees with prob_lower's; a value they form is the
  // same with or without its derivatives, lies in [0, P] and agrees with
  // the table's; the derivatives are numbers.
  {
    const Model f = make_model(x, a, v, z, Ter, eta, sz, st, s, false);
    double Pr = NAN, Pv = NAN, dP[kStartSlopes];
    int pf = 0, df = 0, pf2 = 0, df2 = 0;
    const bool rule = prob_lower_rule(f, &Pr, dP, &pf, &df);
    CHECK(rule == prob_lower_rule(f, &Pv, nullptr, &pf2, &df2));
    if (rule) {
      CHECK(Pr == Pv && pf == pf2);
      if (!pf) {
        CHECK(Pr >= 0 && Pr <= 1);
        if (!pflag && !steep)
          CHECK(std::fabs(Pr - P) <= 1e-10);
      }
      for (int i = 0; i < nt && !std::isnan(t[i]) && !pf; ++i) {
        if (!std::isfinite(t[i]) || !(t[i] > f.lo))
          continue;
        double F1 = NAN, F2 = NAN, g[kModelSlopes];
        const int c1 = model_cdf_fast(f, t[i], Pr, dP, &F1, g);
        const int c2 = model_cdf_fast(f, t[i], Pr, nullptr, &F2, nullptr);
        std::snprintf(context + n0, sizeof context - n0,
                      " t=%.17g fast F=%.17g P=%.17g", t[i], F1, Pr);
        CHECK((c1 == 0) == (c2 == 0));
        if (c1 != 0) {
          CHECK(F1 == F2);
          CHECK(F1 >= 0 && F1 <= Pr);
          CHECK(std::fabs(F1 - model_cdf(m, tab, t[i])) <= 1e-8);
        }
        if (c1 == 1 && !df)
          for (int k = 0; k < kModelSlopes; ++k)
            CHECK(std::isfinite(g[k]));
      }
    }
  }

  // Quantiles for p in [0, P).
  double p;
  switch (in.integer(0, 5)) {
  case 0: p = 0; break;
  case 1: p = std::nextafter(tab.P, 0.0); break;
  case 2: p = 1e-300; break;
  case 3: p = tab.P * 1e-7; break;
  default: p = tab.P * in.byte() / 256.0; break;
  }
  if (p >= 0 && p < tab.P) {
    const double q = model_quantile(m, tab, p);
    if (!std::isnan(q)) {
      CHECK(q >= m.lo);
      CHECK(model_cdf(m, tab, q) >= p);
    }
  }
  return 0;
}
