// tv_grid_solve: one solve of the forward equation of the time-varying
// model in the coordinate y = (x - l(t)) / w(t), w = u - l, on n
// intervals of [0, 1], in steps of stride h to t_N (N / stride steps, each
// cut into the sub-steps of its block's mesh, tv_sub_steps).
//
// The density q(y, t) obeys q_t = -d/dy[b q] + (sigma^2 / 2) q_yy with
// b = ((mu - l') - y w') / w and sigma = s / w, q = 0 at y = 0 and 1.
// Over a (sub-)step from t_a to t_b, with w taken linear within it, the
// operator's integrals are
//   D = integral sigma^2 dt = s^2 dt / (w_a w_b),
//   beta = integral w'/w dt = log(w_b / w_a),
//   alpha = integral (mu - l')/w dt = ((M_b - M_a) - (l_b - l_a)) / dt
//           * integral dt / w,  integral dt / w = dt log(w_b/w_a)/(w_b - w_a),
// so that a drift enters only through M's increments (exact over a grid
// step for steps in drift and for drifts singular at 0; within a grid
// step M, upper and lower are cubics through the nearest grid values).
// Each step applies the compact fourth-order form of the integrated
// operator (take_step) in Crank-Nicolson form, a tridiagonal system solved
// by elimination from both ends at once (its factors kept while the
// step's coefficients repeat).
// The first step, and the first after a jump in a rate (rate_jump), is
// two implicit-Euler half steps, which damp the high frequencies that
// Crank-Nicolson alone would carry on undamped.
//
// The solve begins at t = 0 from the start's grid weights (start_weights)
// or, with pb.start_block >= 0, at that mesh point from the smooth density
// of the process not yet absorbed (smooth_start); the densities before are
// 0. The densities at each step's end are the probability fluxes through
// the boundaries, where q = 0 and the flux is diffusive only:
// g_l = (sigma^2 / 2) q_y(0), g_u = -(sigma^2 / 2) q_y(1), by the
// one-sided difference of fourth order
// (48 q_1 - 36 q_2 + 16 q_3 - 3 q_4) / (12 dy).
#include "ddmdist/varying/varying.h"

#include <cmath>

namespace velkor {
namespace dist {

namespace {

constexpr double kInvSqrt2Pi = 0.39894228040143267794;
constexpr double kSqrt2 = 1.41421356237309504880;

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

// The density's flux through y = 0 (lower) and y = 1 (upper) at width W,
// by the one-sided difference of fourth order.
void fluxes(const double *q, int n, double W, double s, double *gu,
            double *gl) {
  const double f = s * s / (2 * W * W) * n / 12;
  *gl = f * (48 * q[1] - 36 * q[2] + 16 * q[3] - 3 * q[4]);
  *gu = f * (48 * q[n - 1] - 36 * q[n - 2] + 16 * q[n - 3] - 3 * q[n - 4]);
}

// Steps whose coefficients differ by less than kSameStep relative (the
// rounding of M's increments) share their factors.
constexpr double kSameStep = 1e-12;
bool near(double x, double y) {
  return std::fabs(x - y) <= kSameStep * std::fmax(std::fabs(x), std::fabs(y));
}

// One step of (Mass - theta L) q_b = (Mass + (1 - theta) L) q_a in place,
// L and Mass the compact fourth-order form of the step's operator (below);
// the elimination's factors, rebuilt when the step differs from *last
// (f: 7 (n + 1) doubles).
//
// With phi(y) = (alpha y - beta y^2 / 2) / D and q = e^phi p the operator
// is e^phi [(D/2) p'' + V p], V = beta/2 - (alpha - beta y)^2 / (2 D): a
// heat operator with a potential, whose Numerov form is
//   Mass (p_b - p_a) = Mass V pbar + (D/2) delta^2 pbar,
// Mass = (1, 10, 1)/12, pbar = theta p_b + (1 - theta) p_a, fourth order in
// the spacing (p'' = 0 at the absorbing ends, where p = p_t = 0). Row j is
// taken times e^phi_j, so that q enters through the ratios e^(phi_j -
// phi_j+-1) of neighbours alone: rho_j = e^(phi_j+1 - phi_j) =
// exp(dy (alpha - beta (j + 1/2) dy) / D), each from the last by the factor
// exp(-beta dy^2 / D).
//
// The tridiagonal system is solved from both ends at once (rows 1..m-1
// eliminated downwards, n-1..m+1 upwards, m = n/2, row m from both, then
// the substitutions outwards): two independent chains in each loop, where
// one would wait on its own latency. Each row is kept over its pivot, so
// that every chain carries a multiply and an add a row.
void take_step(const Step &st, int n, double *q, double *f, Step *last,
               bool *fresh) {
  // r: the eliminated right side; w: the row's neighbour on the eliminated
  // side (over the pivot); c: that on the other side, in the
  // substitution; el, ed, eu: the right side's rows (over the pivots);
  // b: the rows' diagonals while the factors are built.
  double *r = f, *w = f + (n + 1), *c = f + 2 * (n + 1), *b = f + 3 * (n + 1),
         *el = f + 4 * (n + 1), *ed = f + 5 * (n + 1), *eu = f + 6 * (n + 1);
  const int m = n / 2;
  const bool same = !*fresh && last->theta == st.theta &&
                    near(last->alpha, st.alpha) && near(last->beta, st.beta) &&
                    near(last->D, st.D);
  double d_top = 0, d_bot = 0;
  if (!same) {
    const double dy = 1.0 / n, K = st.D * n * n / 2, th = st.theta,
                 ex = 1 - th;
    const double rstep = std::exp(-st.beta * dy * dy / st.D),
                 irstep = 1 / rstep;
    const double half_iD = 0.5 / st.D, twelfth = 1.0 / 12;
    auto V = [&](int j) {
      const double bb = st.alpha - st.beta * j * dy;
      return st.beta / 2 - bb * bb * half_iD;
    };
    // The rows: the left side's a_j, b_j, c_j into w, b, c; the right
    // side's into el, ed, eu (in q: the j-1 entry times rho_j-1, the j+1
    // entry over rho_j). rho_j-1 and rho_j along them.
    const double rho0 = std::exp(dy * (st.alpha - st.beta * 0.5 * dy) / st.D);
    double rho_prev, rho = rho0, irho = 1 / rho0;
    double Vm = V(0), Vj = V(1);
    for (int j = 1; j < n; ++j) {
      rho_prev = rho;
      rho *= rstep;
      irho *= irstep; // 1 / rho_j
      const double Vp = V(j + 1);
      const double Llo = (Vm * twelfth + K) * rho_prev,
                   Ldi = 10 * Vj * twelfth - 2 * K,
                   Lup = (Vp * twelfth + K) * irho;
      const double Mlo = rho_prev * twelfth, Mup = irho * twelfth;
      el[j] = Mlo + ex * Llo;
      ed[j] = 10.0 / 12 + ex * Ldi;
      eu[j] = Mup + ex * Lup;
      w[j] = Mlo - th * Llo;
      b[j] = 10.0 / 12 - th * Ldi;
      c[j] = Mup - th * Lup;
      Vm = Vj;
      Vj = Vp;
    }
    // The elimination from both ends, the right side with it: row j's
    // neighbour on the eliminated side goes into w, that on the other
    // into c, both over the pivot.
    double c_top = 0, c_bot = 0;
    for (int k = 0; k < m - 1 || n - 1 - k > m; ++k) {
      const int jt = 1 + k, jb = n - 1 - k;
      if (jt < m) {
        const double iv = 1 / (b[jt] - w[jt] * c_top);
        const double wt = w[jt] * iv, at = el[jt] * iv, dt = ed[jt] * iv,
                     ut = eu[jt] * iv;
        c_top = c[jt] * iv;
        w[jt] = wt;
        c[jt] = c_top;
        el[jt] = at;
        ed[jt] = dt;
        eu[jt] = ut;
        d_top = at * q[jt - 1] + dt * q[jt] + ut * q[jt + 1] - wt * d_top;
        r[jt] = d_top;
      }
      if (jb > m) {
        const double iv = 1 / (b[jb] - c[jb] * c_bot);
        const double wb = c[jb] * iv, ab = el[jb] * iv, db = ed[jb] * iv,
                     ub = eu[jb] * iv;
        c_bot = w[jb] * iv; // the lower neighbour, in the substitution
        c[jb] = c_bot;
        w[jb] = wb; // the upper, eliminated
        el[jb] = ab;
        ed[jb] = db;
        eu[jb] = ub;
        d_bot = ab * q[jb - 1] + db * q[jb] + ub * q[jb + 1] - wb * d_bot;
        r[jb] = d_bot;
      }
    }
    // Row m: x_m = (d_m - a_m d'_m-1 - c_m d'_m+1) / (b_m - a_m c_m-1 -
    // c_m c_m+1), its a_m into w and c_m into c over that pivot.
    const double iv = 1 / (b[m] - w[m] * c[m - 1] - c[m] * c[m + 1]);
    w[m] *= iv;
    c[m] *= iv;
    el[m] *= iv;
    ed[m] *= iv;
    eu[m] *= iv;
    *last = st;
    *fresh = false;
  } else {
    // The right sides eliminated from both ends.
    for (int k = 0; k < m - 1 || n - 1 - k > m; ++k) {
      const int jt = 1 + k, jb = n - 1 - k;
      if (jt < m) {
        d_top = el[jt] * q[jt - 1] + ed[jt] * q[jt] + eu[jt] * q[jt + 1] -
                w[jt] * d_top;
        r[jt] = d_top;
      }
      if (jb > m) {
        d_bot = el[jb] * q[jb - 1] + ed[jb] * q[jb] + eu[jb] * q[jb + 1] -
                w[jb] * d_bot;
        r[jb] = d_bot;
      }
    }
  }
  const double xm = el[m] * q[m - 1] + ed[m] * q[m] + eu[m] * q[m + 1] -
                    w[m] * r[m - 1] - c[m] * r[m + 1];
  // The substitutions outwards (q_0 = q_n = 0).
  q[m] = xm;
  double x_top = xm, x_bot = xm;
  for (int k = 1; m - k >= 1 || m + k <= n - 1; ++k) {
    const int jt = m - k, jb = m + k;
    if (jt >= 1) {
      x_top = r[jt] - c[jt] * x_top;
      q[jt] = x_top;
    }
    if (jb <= n - 1) {
      x_bot = r[jb] - c[jb] * x_bot;
      q[jb] = x_bot;
    }
  }
}

// The density at time t0 of the process not yet absorbed (the passages
// before t0 negligible): the start moved by M(t0) and spread by
// s sqrt(t0), a normal density (point) or the uniform's convolution with
// it (range), at the nodes y_j of the boundaries' width w and lower l.
void smooth_start(const TvProblem &pb, double t0, double w, double l,
                  double M0, int n, double *q) {
  const double sd = pb.s * std::sqrt(t0);
  q[0] = q[n] = 0;
  for (int j = 1; j < n; ++j) {
    const double x = l + w * j / n - M0;
    if (pb.kind == kStartPoint) {
      const double z = (x - pb.p1) / sd;
      q[j] = w * kInvSqrt2Pi / sd * std::exp(-z * z / 2);
    } else {
      const double lo = pb.p1 - pb.p2 / 2, hi = pb.p1 + pb.p2 / 2;
      q[j] = w / (hi - lo) * 0.5 *
             (std::erfc((lo - x) / (sd * kSqrt2)) -
              std::erfc((hi - x) / (sd * kSqrt2)));
    }
  }
}

// Whether the drift's or a boundary's rate jumps at the start of step i
// of the solve (a step in drift, a kink in a boundary): its change from
// step i - 1 is kJump times those of the neighbouring steps.
constexpr double kJump = 8;
bool rate_jump(const TvProblem &pb, int stride, int i) {
  const int K = pb.N / stride;
  if (i < 2 || i + 1 >= K)
    return false;
  const double *arr[3] = {pb.M, pb.upper, pb.lower};
  for (const double *x : arr) {
    double r[4];
    for (int k = 0; k < 4; ++k) {
      const int a = (i - 2 + k) * stride;
      r[k] = x[a + stride] - x[a];
    }
    const double d0 = r[1] - r[0], d1 = r[2] - r[1], d2 = r[3] - r[2];
    if (std::fabs(d1) > kJump * (std::fabs(d0) + std::fabs(d2)) &&
        std::fabs(d1) > 1e-9 * (std::fabs(r[1]) + std::fabs(r[2])))
      return true;
  }
  return false;
}

// A grid array (M, upper, lower) within the step from grid index a to a + stride at fraction f: the
// cubic through M at a - stride .. a + 2 stride (shifted inwards at the
// grid's ends), so that the sub-steps follow the drift's change within the
// step.
double within(const double *M, const TvProblem &pb, int a, int stride,
              double f) {
  const int N = pb.N;
  int i0 = a - stride;
  // (Not across a break: one-sided from a break at the step's start or
  // to one at its end.)
  for (int k = 0; k < pb.nbreaks; ++k) {
    if (pb.breaks[k] == a)
      i0 = a;
    else if (pb.breaks[k] == a + stride)
      i0 = a - 2 * stride;
  }
  if (i0 < 0)
    i0 = a;
  if (i0 + 3 * stride > N)
    i0 = a + stride - 2 * stride;
  if (i0 < 0 || i0 + 3 * stride > N)
    return M[a] + f * (M[a + stride] - M[a]);
  const double x = (a - i0) / double(stride) + f;
  const double m0 = M[i0], m1 = M[i0 + stride], m2 = M[i0 + 2 * stride],
               m3 = M[i0 + 3 * stride];
  return -m0 * (x - 1) * (x - 2) * (x - 3) / 6 + m1 * x * (x - 2) * (x - 3) / 2 -
         m2 * x * (x - 1) * (x - 3) / 2 + m3 * x * (x - 1) * (x - 2) / 6;
}

} // namespace

double tv_grid_solve(const TvProblem &pb, int stride, int n, double *gu,
                     double *gl, double *work) {
  double *q = work, *f = work + (n + 1);
  const double *M = pb.M, *U = pb.upper, *L = pb.lower;
  const double W0 = U[0] - L[0];
  const int K = pb.N / stride;
  const bool smooth = pb.start_block >= 0;
  gu[0] = gl[0] = 0;
  if (!smooth) {
    double p1 = pb.p1, p2 = pb.p2;
    if (pb.kind == kStartPoint) {
      p1 = (pb.p1 - L[0]) / W0;
    } else if (pb.kind == kStartUniform) {
      p1 = (pb.p1 - pb.p2 / 2 - L[0]) / W0;
      p2 = (pb.p1 + pb.p2 / 2 - L[0]) / W0;
    }
    start_weights(pb.kind, p1, p2, n, q);
    if (pb.kind == kStartUniform)
      fluxes(q, n, W0, pb.s, &gu[0], &gl[0]);
    if (pb.kind == kStartBeta) {
      // (the limits t -> 0+, not the fluxes of the grid weights)
      gl[0] = tv_beta_onset(pb.p1, pb.p2, W0, pb.s);
      gu[0] = tv_beta_onset(pb.p2, pb.p1, W0, pb.s);
    }
  }
  Step last = {0, 0, 0, 0};
  bool fresh = true, first = !smooth, started = !smooth;
  const double dt = pb.h * stride;
  for (int i = 0; i < K; ++i) {
    const int a = i * stride, b = a + stride, block = a / kTvBlock;
    if (!started && block < pb.start_block) {
      gu[i + 1] = gl[i + 1] = 0;
      continue;
    }
    const double Wa = U[a] - L[a], Wb = U[b] - L[b];
    const int m = tv_sub_steps(pb, block);
    if (started && rate_jump(pb, stride, i))
      first = true; // damp what the jump excites, as at the start
    const double tau = dt / m;
    for (int j = 0; j < m; ++j) {
      // M and the boundaries within the step by cubics (the sub-steps
      // follow their change within it; the grid values themselves at the
      // step's ends).
      const double fa = double(j) / m, fb = double(j + 1) / m;
      const bool end_a = j == 0, end_b = j + 1 == m;
      const double la = end_a ? L[a] : within(L, pb, a, stride, fa),
                   lb = end_b ? L[b] : within(L, pb, a, stride, fb);
      const double wa = end_a ? Wa : within(U, pb, a, stride, fa) - la,
                   wb = end_b ? Wb : within(U, pb, a, stride, fb) - lb;
      const double Ma = end_a ? M[a] : within(M, pb, a, stride, fa),
                   Mb = end_b ? M[b] : within(M, pb, a, stride, fb);
      if (!started) {
        // The smooth start at sub-step start_sub of the block's mesh of
        // kTvBlock m sub-steps: position a m + j stride in units of h / m.
        if (long(a) * m + long(j) * stride <
            long(pb.start_block) * kTvBlock * m + long(pb.start_sub) * kTvBlock)
          continue;
        smooth_start(pb, (a + fa * stride) * pb.h, wa, la, Ma, n, q);
        started = true;
      }
      if (first) {
        // Two implicit-Euler half steps.
        const double wm = (wa + wb) / 2, lm = (la + lb) / 2, Mm = (Ma + Mb) / 2;
        take_step(step_terms(1, tau / 2, wa, wm, la, lm, Ma, Mm, pb.s), n, q, f,
                  &last, &fresh);
        take_step(step_terms(1, tau / 2, wm, wb, lm, lb, Mm, Mb, pb.s), n, q, f,
                  &last, &fresh);
        first = false;
      } else {
        take_step(step_terms(0.5, tau, wa, wb, la, lb, Ma, Mb, pb.s), n, q, f,
                  &last, &fresh);
      }
    }
    if (started)
      fluxes(q, n, Wb, pb.s, &gu[i + 1], &gl[i + 1]);
    else
      gu[i + 1] = gl[i + 1] = 0;
  }
  double mass = 0;
  for (int j = 1; j < n; ++j)
    mass += q[j];
  return mass / n;
}

} // namespace dist
} // namespace velkor
