// late_sums: the drift average of T(s) = P(boundary) - G(s), the share of
// passages at the lower boundary after decision time s, at s = ra, or its
// integral over [ra, r2], for ra/a^2 >= kLargeTime; with the derivatives
// in a, v, z, eta, sz. model_cdf_fast forms the distribution function
// from them as P(boundary) less these, so that P(boundary) minus a value
// (the survival of a response deadline) is the sum to within the rounding
// of P(boundary), not the rules' absolute tolerance.
//
// For drift nu and start w the large-time series gives
//   T(s | nu, w) = (pi/a^2) sum_k k sin(kappa_k w) exp(-nu w) exp(-lambda_k s)/lambda_k,
// kappa_k = k pi/a, lambda_k = nu^2/2 + kappa_k^2/2, whose integral over
// [ra, r2] has exp(-lambda_k ra) (1 - exp(-lambda_k (r2 - ra)))/lambda_k^2
// in place of exp(-lambda_k s)/lambda_k (the difference formed from the
// expm1 of the drift's and the term's parts, whose signs agree, so that a
// narrow window keeps its digits). The average over the start range
// [zc - hz, zc + hz] is Im Z_k, Z_k = exp(zeta zc) sinh(zeta hz)/(zeta hz),
// zeta = -nu + i kappa_k, in closed form. Its derivatives: d/dzc Z = zeta
// Z, d/dhz Z = exp(zeta zc) (cosh q - sinh q/q)/hz (q = zeta hz; the
// bracket by its series q^2 (1/3 + q^2/30 + ...) for |q| < kSmallQ), and
// d/dnu Z = -(zc Z + (hz/zeta) d/dhz Z). The series runs over k = 1..K,
// K the first k with k^2 exp(-(k^2 - 1) pi^2 ra/(2 a^2)) <= kTermTol (the
// terms and their derivatives fall faster than that bound relative to
// the first term's envelope), at most kMaxTerms.
//
// Over the drift v + eta x the average is the trapezoidal rule of
// drift_rule. For complex nu = al + i be with |be| < kappa_1 each term is
// bounded by its envelope exp(-al w - (al^2 - be^2) s/2) exp(-kappa_k^2
// s/2) (2 pi k/a^2)/(kappa_k^2 - be^2) (|sin| <= 1 for real w, and
// |nu^2 + kappa^2| >= kappa^2 - be^2), and the Gaussian mean of exp(-al w
// - al^2 s/2) is the drift factor H(s, w) of the first term's scale: on
// the lines Im x = +-d the integral of |phi T| is at most
//   exp(d^2 (1 + eta^2 r2)/2) H (2/pi) exp(-kappa_1^2 ra/2)
//     sum_k k exp(-(k^2 - 1) pi^2 ra/(2 a^2))/(k^2 - (a eta d/pi)^2),
// the scale times a factor, for d < pi/(a eta). The derivatives' terms
// are the same times at most a + |nu| (s + 2/(kappa_1^2 - be^2)) (in nu),
// kappa_k + |nu| (in the start) and |x| (in eta); the rule's step meets
// kLateTol of the scale for the values and kLateSlopeTol for those
// bounds at once, so that it is the same with or without the
// derivatives. In x, exp(-x^2/2) exp(-nu w - nu^2 s/2) is a Gaussian of
// mean -eta (w + v s)/(1 + eta^2 s) and variance 1/(1 + eta^2 s): the
// nodes cover the means over the start range and the times, and kTails
// of the widest such Gaussian beyond them.
//
// The derivative in a from the model's scaling (T depends on nu a, w/a
// and s/a^2 alone): a dT/da = nu dT/dnu - w dT/dw + 2 s g(s) at each node
// (g the density), and for the integral of T over [ra, r2],
// 2 (ra T(ra) - r2 T(r2) + U) in place of 2 s g(s).
//
// Accuracy: against the table's values (prob_lower less the table's G)
// within 1e-13 absolute, and against the reference of the tests
// (tests/testthat/test-pddm-per-trial.R).

#include "ddmdist/passage/passage.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kLateTol = 1e-13;
constexpr double kLateSlopeTol = 1e-11;
constexpr double kTermTol = 1e-17;
constexpr int kMaxTerms = 16;
constexpr double kSmallQ2 = 0.25; // |q|^2 below this: the series
constexpr double kSeriesTol = 1e-17;
constexpr double kTailFirst = 7, kTailStep = 0.25, kTailLast = 14;

// The bound's parts: K terms of the series at ra/a^2 = ua, the Gaussian's
// growth exp(d^2 D2/2), and for the derivatives' factors the largest
// |mean| of the drift's Gaussian (mu) and the times.
struct BoundCtx {
  double a, v, eta, ua, D2, mu, r2;
  int K;
};

double log_bound(double d, const void *p) {
  const BoundCtx &b = *static_cast<const BoundCtx *>(p);
  const double s = b.a * b.eta * d / kPi; // be/kappa_1
  if (!(s < 1))
    return NAN;
  // decay = exp(-(k^2 - 1) pi^2 ua/2) = q^(k^2 - 1), times q^(2k + 1)
  // from one k to the next.
  const double q = std::exp(-kPi2 * b.ua / 2), q2 = q * q;
  double sum = 0, decay = 1, step = q * q2;
  for (int k = 1; k <= b.K; ++k) {
    sum += k * decay / (double(k) * k - s * s);
    decay *= step;
    step *= q2;
  }
  const double k1 = kPi / b.a;
  const double V = std::fabs(b.v) + b.eta * (b.mu + 1 + d);
  const double Q = (1 + b.a + b.K * k1 + V * (1 + b.r2 + 2 / (k1 * k1 * (1 - s * s))) +
                    V * V / (k1 * k1)) *
                   (2 + b.mu + d);
  const double l = std::fmax(1 / kLateTol, Q / kLateSlopeTol);
  return kLn2 + 0.5 * d * d * b.D2 + std::log(sum) + std::log(l);
}

// The series' terms in k that do not depend on the drift.
struct Terms {
  int K;
  double pref;                   // pi/a^2
  double mu[kMaxTerms];          // kappa_k^2/2
  double kap[kMaxTerms];
  double Ea[kMaxTerms];          // exp(-mu_k ra)
  double Bw[kMaxTerms];          // expm1(-mu_k (r2 - ra))
  double cz[kMaxTerms], sn[kMaxTerms]; // cos, sin of kappa_k zc
  double ch[kMaxTerms], sh[kMaxTerms]; // cos, sin of kappa_k hz
  // For the values: k exp(-mu_k ra), 1 + Bw, and sn ch, kappa sn sh,
  // kappa cz ch, cz sh.
  double kEa[kMaxTerms], B1[kMaxTerms];
  double Q1[kMaxTerms], Q2[kMaxTerms], Q3[kMaxTerms], Q4[kMaxTerms];
};

// The sums at one drift node, each on the scale of that node's factor
// exp(-nu zc + |nu| hz - nu^2 ra/2): U, T(ra), T(r2), g(ra), and with
// slopes the derivatives of U and of T(ra) in nu, zc, hz.
struct NodeSums {
  double U, Ta, T2, g, Unu, Uzc, Uhz, Tnu, Tzc, Thz;
};

void node_sums(const Terms &tm, double nu, double zc, double hz, double ra,
               double r2, bool point, bool slopes, double A, double em2,
               NodeSums *out) {
  // sinh(nu hz) and cosh(nu hz) times eh = exp(-|nu| hz), from em2 =
  // expm1(-2 |nu| hz), which keeps the digits of a narrow range.
  const double shb = (nu >= 0 ? -0.5 : 0.5) * em2, chb = 1 + 0.5 * em2;
  const double eh = std::sqrt(1 + em2);
  const double w = r2 - ra;
  const bool range = hz > 0;
  const double ihz = range ? 1 / hz : 0;
  // The values: Im Z_k 2 lambda_k hz = nu shb Q1 + chb Q2 + shb Q3 -
  // nu chb Q4 with a range (the factor 1/(2 hz) applied at the end), and
  // sin(kappa_k zc) without.
  double U = 0, Ta = 0, T2 = 0, g = 0;
  {
    const double a1 = nu * shb, a4 = nu * chb, nu2 = 0.5 * nu * nu;
    for (int i = 0; i < tm.K; ++i) {
      const double il = 1 / (nu2 + tm.mu[i]);
      const double zi = range ? (a1 * tm.Q1[i] + chb * tm.Q2[i] +
                                 shb * tm.Q3[i] - a4 * tm.Q4[i]) * il
                              : tm.sn[i];
      const double t = tm.kEa[i] * zi * il;
      Ta += t;
      g += tm.kEa[i] * zi;
      if (!point) {
        const double del = -A * tm.B1[i] - tm.Bw[i];
        T2 += t * (1 - del);
        U += t * il * del;
      }
    }
    const double f = range ? 0.5 * ihz : 1;
    Ta *= f;
    g *= f;
    T2 *= f;
    U = point ? Ta : U * f;
  }
  double Unu = 0, Uzc = 0, Uhz = 0, Tnu = 0, Tzc = 0, Thz = 0;
  for (int i = 0; i < tm.K && slopes; ++i) {
    const double k = i + 1, kap = tm.kap[i];
    const double lam = 0.5 * nu * nu + tm.mu[i], il = 1 / lam;
    // Z (scaled) = (cz + i sn) sinhc, sinhc = sinh(q)/q scaled.
    double Br = 1, Bi = 0;
    if (range) {
      const double Xs = -shb * tm.ch[i], Ys = chb * tm.sh[i];
      const double f = 0.5 * il * ihz;
      Br = (-nu * Xs + kap * Ys) * f;
      Bi = (-kap * Xs - nu * Ys) * f;
    }
    const double Zr = tm.cz[i] * Br - tm.sn[i] * Bi;
    const double Zi = tm.cz[i] * Bi + tm.sn[i] * Br;
    const double Ea = tm.Ea[i];
    // 1 - exp(-lambda w) from exp(-nu^2 w/2) - 1 (A) and exp(-mu w) - 1,
    // whose signs agree.
    const double del = point ? 0 : -A * tm.B1[i] - tm.Bw[i];
    const double ta = k * Ea * il; // k exp(-lambda ra)/lambda, scaled
    // d/dzc: Im(zeta Z); d/dhz: Im((cz + i sn) Ds), Ds = (cosh q - sinhc q)/hz.
    const double dzc = -nu * Zi + kap * Zr;
    double Dr = 0, Di = 0;
    if (range) {
      const double q2r = hz * hz * (nu * nu - kap * kap),
                   q2i = -2 * hz * hz * nu * kap;
      if (q2r * q2r + q2i * q2i < kSmallQ2 * kSmallQ2) {
        // cosh q - sinhc q = q^2 R(q^2), R = sum_m 2m/(2m+1)! q^(2(m-1)),
        // until a term falls below kSeriesTol (|q|^2 < kSmallQ2: 7 terms).
        double Rr = 1.0 / 3, Ri = 0, tr = Rr, ti = 0;
        for (int m = 2; m < 30; ++m) {
          const double c = double(m) / ((m - 1) * (2.0 * m) * (2 * m + 1));
          const double nr = (tr * q2r - ti * q2i) * c,
                       ni = (tr * q2i + ti * q2r) * c;
          tr = nr;
          ti = ni;
          Rr += tr;
          Ri += ti;
          if (std::fabs(tr) + std::fabs(ti) <= kSeriesTol)
            break;
        }
        // Ds = exp(-|nu| hz) zeta^2 hz R.
        const double z2r = nu * nu - kap * kap, z2i = -2 * nu * kap;
        Dr = eh * hz * (z2r * Rr - z2i * Ri);
        Di = eh * hz * (z2r * Ri + z2i * Rr);
      } else {
        const double Cr = chb * tm.ch[i], Ci = -shb * tm.sh[i];
        Dr = (Cr - Br) * ihz;
        Di = (Ci - Bi) * ihz;
      }
    }
    const double dhr = tm.cz[i] * Dr - tm.sn[i] * Di;
    const double dhz = tm.cz[i] * Di + tm.sn[i] * Dr;
    // d/dnu Z = -(zc Z + (hz/zeta) d/dhz Z), 1/zeta = (-nu - i kap)/(2 lam).
    double dn = -zc * Zi;
    if (range) {
      const double fr = -nu * 0.5 * il * hz, fi = -kap * 0.5 * il * hz;
      dn -= fr * dhz + fi * dhr;
    }
    Tnu += ta * (dn - nu * (ra + il) * Zi);
    Tzc += ta * dzc;
    Thz += ta * dhz;
    if (!point) {
      const double tw = ta * il;
      Unu += tw * (dn * del + nu * Zi * (w - r2 * del - 2 * del * il));
      Uzc += tw * del * dzc;
      Uhz += tw * del * dhz;
    }
  }
  if (point) {
    Unu = Tnu;
    Uzc = Tzc;
    Uhz = Thz;
  }
  out->U = U;
  out->Ta = Ta;
  out->T2 = point ? Ta : T2;
  out->g = g;
  out->Unu = Unu;
  out->Uzc = Uzc;
  out->Uhz = Uhz;
  out->Tnu = Tnu;
  out->Tzc = Tzc;
  out->Thz = Thz;
}

} // namespace

bool late_sums(const Model &m, double ra, double r2, bool slopes,
               LateSums *L) {
  const double a = m.a, v = m.v, eta = m.eta;
  const double zc = 0.5 * (m.zlo + m.zhi), hz = 0.5 * (m.zhi - m.zlo);
  const bool point = !(r2 > ra);
  const double ua = ra / (a * a);
  if (!(ra >= kLargeTime * a * a) || !std::isfinite(r2))
    return false;
  Terms tm;
  tm.pref = kPi / (a * a);
  // K: the first k with k^2 exp(-(k^2 - 1) pi^2 ua/2) <= kTermTol.
  tm.K = kMaxTerms;
  for (int k = 2; k <= kMaxTerms; ++k)
    if (double(k) * k * std::exp(-(double(k) * k - 1) * kPi2 * ua / 2) <=
        kTermTol) {
      tm.K = k - 1;
      break;
    }
  {
    const double thc = kPi * zc / a, thh = kPi * hz / a;
    const double c1 = std::cos(thc), s1 = std::sin(thc);
    const double h1 = std::cos(thh), g1 = std::sin(thh);
    double c = c1, s = s1, hc = h1, hs = g1;
    // exp(-mu_k ra) = q^(k^2), q = exp(-mu_1 ra), times q^(2k + 1) from
    // one k to the next.
    const double q = std::exp(-kPi2 * ua / 2), q2 = q * q;
    double Ek = q, step = q * q2;
    for (int i = 0; i < tm.K; ++i) {
      const double k = i + 1;
      tm.kap[i] = k * kPi / a;
      tm.mu[i] = 0.5 * tm.kap[i] * tm.kap[i];
      tm.Ea[i] = Ek;
      Ek *= step;
      step *= q2;
      tm.Bw[i] = point ? 0 : expm1_quick(-tm.mu[i] * (r2 - ra));
      tm.cz[i] = c;
      tm.sn[i] = s;
      tm.ch[i] = hc;
      tm.sh[i] = hs;
      tm.kEa[i] = k * tm.Ea[i];
      tm.B1[i] = 1 + tm.Bw[i];
      tm.Q1[i] = s * hc;
      tm.Q2[i] = tm.kap[i] * s * hs;
      tm.Q3[i] = tm.kap[i] * c * hc;
      tm.Q4[i] = c * hs;
      // exp(i (k + 1) theta) = exp(i k theta) exp(i theta).
      const double cn = c * c1 - s * s1, sn = s * c1 + c * s1;
      c = cn;
      s = sn;
      const double hn = hc * h1 - hs * g1, gn = hs * h1 + hc * g1;
      hc = hn;
      hs = gn;
    }
  }
  // The sums over the nodes: the values, then for U and T(ra) the means
  // of dnu, x dnu, nu dnu, dzc, dhz.
  double U = 0, Ta = 0, T2 = 0, g = 0, S[2][5] = {};
  // At node x with the rule's weight exp(lw).
  auto add = [&](double x, double lw) {
    const double nu = v + eta * x;
    const double em2 = hz > 0 ? expm1_quick(-2 * std::fabs(nu) * hz) : 0;
    const double lscale = -nu * zc + std::fabs(nu) * hz - 0.5 * nu * nu * ra;
    const double A = point ? 0 : expm1_quick(-0.5 * nu * nu * (r2 - ra));
    NodeSums n;
    node_sums(tm, nu, zc, hz, ra, r2, point, slopes, A, em2, &n);
    const double f = tm.pref * std::exp(lw + lscale);
    U += f * n.U;
    Ta += f * n.Ta;
    T2 += f * n.T2;
    g += f * n.g;
    if (slopes) {
      const double dn[2] = {n.Unu, n.Tnu}, dz[2] = {n.Uzc, n.Tzc},
                   dh[2] = {n.Uhz, n.Thz};
      for (int q = 0; q < 2; ++q) {
        S[q][0] += f * dn[q];
        S[q][1] += f * x * dn[q];
        S[q][2] += f * nu * dn[q];
        S[q][3] += f * dz[q];
        S[q][4] += f * dh[q];
      }
    }
  };
  if (!(eta > 0)) {
    add(0, 0);
  } else {
    // The means of the drift's Gaussian over the range's ends and the
    // times, and the widest spread.
    double mlo = INFINITY, mhi = -INFINITY;
    const double ends[2] = {m.zlo, m.zhi}, times[2] = {ra, r2};
    for (int i = 0; i < 4; ++i) {
      const double w = ends[i / 2], s = times[i % 2];
      const double mu = -eta * (w + v * s) / (1 + eta * eta * s);
      mlo = std::fmin(mlo, mu);
      mhi = std::fmax(mhi, mu);
    }
    const double sd = 1 / std::sqrt(1 + eta * eta * ra);
    const double mu = std::fmax(std::fabs(mlo), std::fabs(mhi));
    const BoundCtx bc = {a, v, eta, ua, 1 + eta * eta * r2, mu, r2, tm.K};
    // The tails: 2 Phi(-X0) <= 2 phi(X0)/X0 of the values and 2 (X0 + 1)
    // phi(X0) times the derivatives' factors below their tolerances.
    double X0 = kTailFirst;
    const double fac = 1 + std::fabs(v) * a + eta * a * (mu + kTailLast) +
                       tm.K * kPi;
    for (; X0 < kTailLast; X0 += kTailStep) {
      const double phi = kInvSqrt2Pi * std::exp(-0.5 * X0 * X0);
      if (2 * phi / X0 <= kLateTol &&
          2 * (X0 + 1 + mu) * phi * fac <= kLateSlopeTol)
        break;
    }
    DriftRule rule;
    const double dgauss =
        std::sqrt(2 * std::log(2 / kLateTol) / (1 + eta * eta * r2));
    if (!drift_rule(log_bound, &bc, kPi / (a * eta), dgauss,
                    0.5 * (mlo + mhi), 0.5 * (mhi - mlo) + X0 * sd, &rule))
      return false;
    const double lh = std::log(rule.h * kInvSqrt2Pi);
    for (int j = -rule.J; j <= rule.J; ++j) {
      const double x = rule.c + j * rule.h;
      add(x, lh - 0.5 * x * x);
    }
  }
  if (!std::isfinite(U + Ta + T2 + g))
    return false;
  L->U = U;
  L->Ta = Ta;
  L->T2 = T2;
  L->g = g;
  if (slopes) {
    // The times' part of a d/da: 2 s g(s) at ra for T(ra), and for the
    // integral of T over [ra, r2] 2 (ra T(ra) - r2 T(r2) + U).
    const double time[2] = {point ? 2 * ra * g : 2 * (ra * Ta - r2 * T2 + U),
                            2 * ra * g};
    double *out[2] = {L->dU, L->dTa};
    for (int q = 0; q < 2; ++q) {
      double *d = out[q];
      d[kDv] = S[q][0];
      d[kDeta] = S[q][1];
      d[kDz] = S[q][3];
      d[kDsz] = 0.5 * S[q][4];
      d[kDa] = (S[q][2] - zc * S[q][3] - hz * S[q][4] + time[q]) / a;
      for (int i = 0; i < kStartSlopes; ++i)
        if (!std::isfinite(d[i]))
          d[i] = NAN; // left to the caller
    }
  }
  return true;
}

} // namespace dist
} // namespace velkor
