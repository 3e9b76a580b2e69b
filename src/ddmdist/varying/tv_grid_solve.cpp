// tv_grid_solve: one solve of the forward equation of the time-varying
// model in the coordinate y = (x - l(t)) / w(t), w = u - l, on n
// intervals of [0, 1], in steps of stride h from t = 0 to t_N (N / stride
// steps).
//
// The density q(y, t) obeys q_t = -d/dy[b q] + (sigma^2 / 2) q_yy with
// b = ((mu - l') - y w') / w and sigma = s / w, q = 0 at y = 0 and 1.
// Over a step from t_a to t_b, with w taken linear between its grid
// values, the operator's integrals are
//   D = integral sigma^2 dt = s^2 dt / (w_a w_b),
//   beta = integral w'/w dt = log(w_b / w_a),
//   alpha = integral (mu - l')/w dt = ((M_b - M_a) - (l_b - l_a)) / dt
//           * integral dt / w,  integral dt / w = dt log(w_b/w_a)/(w_b - w_a),
// so that a drift enters only through M's increments (exact for steps in
// drift and for drifts singular at 0). The step applies central
// differences of the integrated operator L in Crank-Nicolson form,
// (I - L/2) q_b = (I + L/2) q_a, a tridiagonal system solved by
// elimination (its factors kept while the step's coefficients repeat).
// The first step is two implicit-Euler half steps, (I - L) q_b = q_a,
// which damp the high frequencies of a point start that Crank-Nicolson
// alone would carry on undamped.
//
// The densities at each step's end are the probability fluxes through
// the boundaries, where q = 0 and the flux is diffusive only:
// g_l = (sigma^2 / 2) q_y(0), g_u = -(sigma^2 / 2) q_y(1), by the
// one-sided difference of third order (18 q_1 - 9 q_2 + 2 q_3) / (6 dy).
// At t = 0 a point start gives 0 (no mass at the boundaries).
#include "ddmdist/varying/varying.h"

#include <cmath>

namespace velkor {
namespace dist {

namespace {

// The grading of the steps: blocks of kBlock grid steps (the steps of the
// solve on 4h) share their sub-steps, so that the solves on h, 2h and 4h
// are the same graded mesh at three scales; the grading reaches over
// kGradeSpan times the start's time scale, from kGradeFloor below it.
constexpr int kBlock = 4;
constexpr double kGradeSpan = 0.5;
constexpr double kGradeFloor = 100;
constexpr int kMaxSub = 64;
constexpr double kBetaDistance = 0.25;

// Below this relative change of w in a step, integral dt / w by its series.
constexpr double kSeriesChange = 1e-5;

struct Step {
  double theta, alpha, beta, D;
};

Step step_terms(double theta, double dt, double Wa, double Wb, double la,
                double lb, double Ma, double Mb, double s) {
  const double r = (Wb - Wa) / Wa;
  const double lr = std::log1p(r);
  const double ratio =
      std::fabs(r) < kSeriesChange ? 1 - r / 2 + r * r / 3 : lr / r;
  const double inv_w = dt / Wa * ratio;
  return {theta, ((Mb - Ma) - (lb - la)) / dt * inv_w, lr,
          s * s * dt / (Wa * Wb)};
}

// The density's flux through y = 0 (lower) and y = 1 (upper) at width W.
void fluxes(const double *q, int n, double W, double s, double *gu,
            double *gl) {
  const double f = s * s / (2 * W * W) * n / 6;
  *gl = f * (18 * q[1] - 9 * q[2] + 2 * q[3]);
  *gu = f * (18 * q[n - 1] - 9 * q[n - 2] + 2 * q[n - 3]);
}

// One step of (I - theta L) q_b = (I + (1 - theta) L) q_a in place; cp and
// inv the elimination's factors, rebuilt when the step differs from *last.
void take_step(const Step &st, int n, double *q, double *r, double *cp,
               double *inv, Step *last, bool *fresh) {
  const double n2 = double(n) * n, hd = st.D * n2 / 2, ha = double(n) / 2;
  const double th = st.theta, ex = 1 - th;
  // L's rows: lo_j q_j-1 + di q_j + up_j q_j+1.
  // lo_j = hd + (alpha - beta y_j-1) ha, up_j = hd - (alpha - beta y_j+1) ha.
  const double di = -st.D * n2;
  for (int j = 1; j < n; ++j) {
    const double lo = hd + (st.alpha - st.beta * (j - 1) / n) * ha;
    const double up = hd - (st.alpha - st.beta * (j + 1) / n) * ha;
    r[j] = q[j] + ex * (lo * q[j - 1] + di * q[j] + up * q[j + 1]);
  }
  const bool same = !*fresh && last->theta == st.theta &&
                    last->alpha == st.alpha && last->beta == st.beta &&
                    last->D == st.D;
  if (!same) {
    const double b = 1 - th * di;
    for (int j = 1; j < n; ++j) {
      const double a = -th * (hd + (st.alpha - st.beta * (j - 1) / n) * ha);
      const double c = -th * (hd - (st.alpha - st.beta * (j + 1) / n) * ha);
      const double den = j == 1 ? b : b - a * cp[j - 1];
      inv[j] = 1 / den;
      cp[j] = c * inv[j];
    }
    *last = st;
    *fresh = false;
  }
  // Forward sweep (r becomes d), then back substitution.
  double dprev = 0;
  for (int j = 1; j < n; ++j) {
    const double a =
        j == 1 ? 0 : -th * (hd + (st.alpha - st.beta * (j - 1) / n) * ha);
    dprev = (r[j] - a * dprev) * inv[j];
    r[j] = dprev;
  }
  q[n - 1] = r[n - 1];
  for (int j = n - 2; j >= 1; --j)
    q[j] = r[j] - cp[j] * q[j + 1];
}

// The start's time scale (d / s)^2, d its distance to the nearest
// boundary at t = 0 (a range's nearest end; kBetaDistance of the width for
// a beta start).
double start_time_scale(const TvProblem &pb) {
  const double W0 = pb.upper[0] - pb.lower[0];
  double d = kBetaDistance * W0;
  if (pb.kind == kStartPoint)
    d = std::fmin(pb.p1 - pb.lower[0], pb.upper[0] - pb.p1);
  else if (pb.kind == kStartUniform)
    d = std::fmin(pb.p1 - pb.p2 / 2 - pb.lower[0],
                  pb.upper[0] - pb.p1 - pb.p2 / 2);
  return d * d / (pb.s * pb.s);
}

// Sub-steps of each step in block b (grid steps 4b to 4b + 3): about
// Tg / t at the block's start t (at least Tg / kGradeFloor of it), so that
// the sub-steps are near h t / Tg in the rise of the density, where the
// passages of a start at distance d grow as exp(-d^2 / (2 s^2 t)).
int sub_steps(double Tg, double h, int b) {
  const double t = std::fmax(b * kBlock * h, Tg / kGradeFloor);
  const double m = std::ceil(Tg / t);
  return m < 1 ? 1 : m > kMaxSub ? kMaxSub : int(m);
}

} // namespace

double tv_grid_solve(const TvProblem &pb, int stride, int n, double *gu,
                     double *gl, double *work) {
  double *q = work, *r = work + (n + 1), *cp = work + 2 * (n + 1),
         *inv = work + 3 * (n + 1);
  const double *M = pb.M, *U = pb.upper, *L = pb.lower;
  const double W0 = U[0] - L[0];
  double p1 = pb.p1, p2 = pb.p2;
  if (pb.kind == kStartPoint) {
    p1 = (pb.p1 - L[0]) / W0;
  } else if (pb.kind == kStartUniform) {
    p1 = (pb.p1 - pb.p2 / 2 - L[0]) / W0;
    p2 = (pb.p1 + pb.p2 / 2 - L[0]) / W0;
  }
  start_weights(pb.kind, p1, p2, n, q);
  const int K = pb.N / stride;
  if (pb.kind == kStartPoint) {
    gu[0] = gl[0] = 0;
  } else {
    fluxes(q, n, W0, pb.s, &gu[0], &gl[0]);
  }
  Step last = {0, 0, 0, 0};
  bool fresh = true, first = true;
  const double dt = pb.h * stride;
  const double Tg = start_time_scale(pb) * kGradeSpan;
  for (int i = 0; i < K; ++i) {
    const int a = i * stride, b = a + stride;
    const double Wa = U[a] - L[a], Wb = U[b] - L[b];
    // Sub-steps of the block of four grid steps the step begins in.
    const int m = sub_steps(Tg, pb.h, a / kBlock);
    const double tau = dt / m;
    for (int j = 0; j < m; ++j) {
      // w, l and M linear within the step (the drift its average).
      const double fa = double(j) / m, fb = double(j + 1) / m;
      const double wa = Wa + fa * (Wb - Wa), wb = Wa + fb * (Wb - Wa);
      const double la = L[a] + fa * (L[b] - L[a]), lb = L[a] + fb * (L[b] - L[a]);
      const double Ma = M[a] + fa * (M[b] - M[a]), Mb = M[a] + fb * (M[b] - M[a]);
      if (first) {
        // Two implicit-Euler half steps.
        const double wm = (wa + wb) / 2, lm = (la + lb) / 2, Mm = (Ma + Mb) / 2;
        take_step(step_terms(1, tau / 2, wa, wm, la, lm, Ma, Mm, pb.s), n, q, r,
                  cp, inv, &last, &fresh);
        take_step(step_terms(1, tau / 2, wm, wb, lm, lb, Mm, Mb, pb.s), n, q, r,
                  cp, inv, &last, &fresh);
        first = false;
      } else {
        take_step(step_terms(0.5, tau, wa, wb, la, lb, Ma, Mb, pb.s), n, q, r,
                  cp, inv, &last, &fresh);
      }
    }
    fluxes(q, n, Wb, pb.s, &gu[i + 1], &gl[i + 1]);
  }
  double mass = 0;
  for (int j = 1; j < n; ++j)
    mass += q[j];
  return mass / n;
}

} // namespace dist
} // namespace velkor
