// The decision-time distribution of one model as a table of Chebyshev
// panels over u = sqrt(r) (build_table), its readings (G, W, h and their
// derivatives) and its inversion (table_invert_u). Uses passage (g at the
// panels' points), boundary (P(boundary)), model and quadrature.
#ifndef VELKOR_DDMDIST_TABLE_TABLE_H
#define VELKOR_DDMDIST_TABLE_TABLE_H

#include "ddmdist/boundary/boundary.h"
#include "ddmdist/passage/passage.h"

namespace velkor {
namespace dist {

// Decision-time distribution of one model as a table over u = sqrt(r):
// h(u) = 2 u g(u^2) on panels of Chebyshev series, with its integral G
// (the decision-time distribution function) and the integral W of G.
constexpr int kChebDegree = 16;
constexpr int kMaxPanels = 400;
static_assert(sizeof kChebCos == 2 * kChebDegree * sizeof(double),
              "kChebCos holds the panels' points");
struct Panel {
  double ua, ub;
  double Gb;                  // G at the panel's end
  double h[kChebDegree + 1];  // h(u)
  double G[kChebDegree + 2];  // G(u^2), from 0
  double W[kChebDegree + 4];  // integral of G over r from 0 to u^2
};
// The derivatives of h in the model's a, v, z, eta, sz on the same panel,
// and their integrals (those of G).
struct SlopePanel {
  double h[kStartSlopes][kChebDegree + 1];
  double G[kStartSlopes][kChebDegree + 2];
};
struct Table {
  int n;          // panels in use
  double U;       // end of the table in u; G is constant beyond
  double P;       // P(boundary) (NaN where not formed: build_table)
  double Gend, Wend;
  double hmax;    // largest |h| seen
  double gmax;    // largest decision-time density seen
  int flag;
  double tol;     // the tolerance it was built to
  Panel *panel;   // kMaxPanels panels, allocated by the caller
  SlopePanel *slope; // null, or kMaxPanels panels of the derivatives
  double slope_Gend[kStartSlopes];
  int slope_flag; // derivatives that could not be formed (then NaN)
  double slope_u; // derivatives formed on the panels starting at or below u
};

// Table tolerances: densities keep 1e-13 of the peak; log densities (the
// likelihood, where 1e-9 relative is far below any statistical effect),
// distribution values and quantiles 1e-11.
constexpr double kDensityTol = 1e-13;
constexpr double kCdfTol = 1e-11;
// With slope (kMaxPanels panels, on a model with slopes), the derivatives
// of h are tabulated on the panels of h alongside it, on those that start
// at or below u = sqrt(rmax) (the panels past it, which only the table's
// last doubling adds, carry NaN); h is the same. Without need_P (tables
// for densities alone), P is formed only where the table ends at its tail
// (to check G's end against it), else it is NaN; the panels are the same.
void build_table(const Model &m, double rmax, double tol, Table *tab,
                 SlopePanel *slope = nullptr, bool need_P = true);
// The same, grown on until it covers decision times up to rcover (or its
// tail), and in *alone the table for rmax alone (build_table's), a prefix
// of it on the same panels.
void build_table_beyond(const Model &m, double rmax, double rcover,
                        double tol, Table *tab, SlopePanel *slope,
                        Table *alone, bool need_P = true);
double table_G(const Table &tab, double r);
// The derivatives of G(r) in a, v, z, eta, sz, from a table with slopes,
// and h at u = sqrt(r) (NaN outside (0, U)).
void table_slopes(const Table &tab, double r, double *dG, double *h);
// G(r) as table_G gives it, with the derivatives of G and h as
// table_slopes gives them, in one pass (a table with slopes).
struct TableRead {
  double G, dG[kStartSlopes], h;
};
void table_read(const Table &tab, double r, TableRead *out);
double table_W(const Table &tab, double r);
// The panel of a table holding u (tab.n > 0, 0 <= u < tab.U), and u's
// place x in [-1, 1] on it.
const Panel &find_panel(const Table &tab, double u, double *x);
// The square root u of the decision time at which the table's G reaches
// q, 0 <= q < Gend.
double table_invert_u(const Table &tab, double q);
// G and h at u (0 <= u < U).
void table_G_h(const Table &tab, double u, double *G, double *h);

// The integrals over r of the derivatives of G in a, v, z, eta, sz (those
// of W) on the panels of a table with slopes, and their values at its end.
struct SlopeWPanel {
  double W[kStartSlopes][kChebDegree + 4];
};
struct SlopeW {
  SlopeWPanel *panel; // kMaxPanels panels, allocated by the caller
  double Wend[kStartSlopes];
};
void table_slope_W(const Table &tab, SlopeW *sw);

} // namespace dist
} // namespace velkor

#endif
