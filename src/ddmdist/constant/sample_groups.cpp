// Samples of the time-constant model: per group, the tables of both
// boundaries and their guides, inverted at the uniforms drawn for its
// trials.
#include "ddmdist/constant/constant.h"
#include "host/services.h"

#include <R.h>

#include <cmath>

namespace velkor {
namespace dist {
namespace {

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
      rt[i] = g.na;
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

} // namespace

// Per trial: the response's uniform, the decision time's and, when st > 0,
// the non-decision time's.
int sample_draws(const Args &g, int i) { return at(g, 7, i) > 0 ? 3 : 2; }

int sample_groups(const Args &g, const int *idx, const int *end, int groups,
                  const double *u, double *rt, int *code) {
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
                         code);
    host::poll();
    begin = end[k];
  }
  return flag;
}

} // namespace dist
} // namespace velkor
