// window_fast: log of the response-time density of one boundary with
// st > 0 at one time t, w p = G(r2) - G(r1) as model_log_density forms it
// (r2 = t - lo, r1 = max(0, t - hi), w the window's width), by fixed rules
// and without the model's start rule; with its partial derivatives. For
// densities of a parameter set asked at a few times, where neither a
// table nor the adaptive integrals pay for themselves.
//
// The window splits at rl = max(r1, kLargeTime a^2). Before rl, G(rl) -
// G(r1) comes from the closed form of small_time_cdf (G(r1) left out where
// its bound, G from the lower end of the start range, is below kLeaveOut
// of G(rl); the difference must keep kKeep of G(rl)), its start rule on
// parts halved until each G meets kPartTol (and where the difference needs
// more, the share of G it needs). From rl on, the
// integral of g is taken by the 15-point Kronrod rule in u = sqrt(r)
// (integrand 2u g(u^2)), its worst panel bisected until the estimates
// (gk15_rule) sum to at most kTimeTol of the window's integral, and those
// of each derivative's integral to kSlopeTol of the larger of it and the
// integral; at most kMaxPieces panels. The panels' half-widths come from
// the decision times, which a narrow window keeps the digits of.
//
// g at those times: the large-time series (kStartTerms terms at most,
// fewer once k^2 times the k-th decay is below kTermTol) averaged over the
// start range by an n-point Gauss rule, n chosen once per call from the
// bound of the error of Gauss rules on functions analytic in the
// Bernstein ellipse E_rho (Trefethen, Approximation Theory and
// Approximation Practice, Thm 19.3):
//   |I - I_n| <= (64/15) M rho^(-2n)/(rho^2 - 1),  M = max |f| on E_rho.
// With the start z = c + h x, on E_rho (|Re x| <= (rho + 1/rho)/2 = al,
// |Im x| <= (rho - 1/rho)/2 = be) the drift factor exp((eta^2 z^2 - 2vz)/
// (2D)), D = 1 + eta^2 r, is at most exp(qc + (|eta^2 c - v| h al +
// eta^2 h^2 al^2/2)/D) and |sin(k pi z/a)| <= exp(k pi h be/a) (for the
// derivatives the decays carry k^2, bounding their series' factors k and
// k^2). Both fall with r, so the bound at rl holds for the window; n is
// the fewest points that keep it below kStartTol of the rule's mean there
// (kStartSlopeTol for the derivatives, whose pass takes the values' rule
// where that is enough), over a few rho (kMaxGauss points at most: a
// range nearly as wide as a, as where sz nears its limit 2 min(z, a - z)
// with z near a/2, takes about 20 at rl). The points' sines come from
// sin(theta/2), theta = pi z/a from the nearer boundary, by Reinsch's
// recurrence; the rules depend on a, the range and n alone, and are kept
// in keep between calls (trials with drifts of their own share them).
// Without a range (sz = 0) the rule is the centre alone, exact. The
// values alone are summed with the drift factor's dependence on r taken
// by a Taylor series (large_times), so that the start points separate
// from the times.
//
// The value is formed first, alone, then the derivatives in a pass of
// their own, so that the value is the same with or without them; that
// pass takes from the values' what is the same for both (the start rule,
// and on the first panel the decays and the drift factor's series).
// Returns 0, leaving *ld unset, where the value's rules do not meet their
// tolerances or a value is not finite (the caller then takes
// model_log_density), 2 where the derivatives' do not (the caller takes
// window_gradient), 1 otherwise. The derivatives as window_slopes forms
// them: Ter and st from g at the window's ends, d log p/dTer = (g1 -
// g2)/(w p), d log p/dst = (g2 + g1)/(2 w p) - 1/w, g1 = g(r1) where t >
// hi, else 0; g at an end before rl from small_time_cdf's density where
// it is formed there, else start_small_time. Where the start range
// reaches the boundary (zlo = 0), the starts at it pass at decision time
// 0, a mass that window_slopes adds to g's integrals; here it is in
// small_time_cdf's derivatives (G(r) from start 0 is 1 for r > 0), which
// the window from decision time 0 takes, and it cancels where the window
// starts past 0.

#include "ddmdist/density/density.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kTimeTol = 1e-10;
constexpr double kSlopeTol = 1e-9;
constexpr double kStartTol = 1e-11;
// The derivatives' start rule: their bound (the decays carrying k^2)
// against the mean.
constexpr double kStartSlopeTol = 1e-11;
constexpr double kLogStartTol = -25.328436022934504;      // log(kStartTol)
constexpr double kLogStartSlopeTol = -25.328436022934504; // log(kStartSlopeTol)
constexpr double kTermTol = 1e-17;
constexpr double kNarrow = 0.01; // as start_log_density
constexpr double kKeep = 1e-6; // as model_log_density
constexpr double kLeaveOut = 1e-13; // G(r1) against G(rb), left out below
// The short part's start rule: its parts halved until their estimates are
// within these shares of the larger of G and the long part's integral (in
// the derivatives' pass, the window's; for a derivative, of the largest of
// it, G and that).
constexpr double kPartTol = kTimeTol / 2;
constexpr double kPartSlopeTol = kSlopeTol / 2;
constexpr double kLog64over15 = 1.4504407402749723; // log(64/15)
constexpr int kK = kStartTerms;
constexpr int kD = kStartSlopes; // derivatives a, v, z, eta, sz
constexpr int kMaxPieces = 6;
constexpr double kTaylorTol = 1e-13;
constexpr int kMaxTaylor = 12;
constexpr double kInverse[kMaxTaylor + 2] = {
    0,         1,         1.0 / 2,  1.0 / 3,  1.0 / 4,  1.0 / 5,  1.0 / 6,
    1.0 / 7,   1.0 / 8,   1.0 / 9,  1.0 / 10, 1.0 / 11, 1.0 / 12, 1.0 / 13};
// Ellipses tried for the start rule's bound: rho, 2 log(rho) and
// log(rho^2 - 1).
constexpr int kRhos = 6;
constexpr double kRho[kRhos] = {2, 3, 4, 6, 10, 16};
constexpr double kLogRho2[kRhos] = {1.3862943611198906, 2.1972245773362196,
                                    2.772588722239781, 3.58351893845611,
                                    4.605170185988092, 5.545177444479562};
constexpr double kLogRhoSq1[kRhos] = {1.0986122886681098, 2.0794415416798357,
                                      2.70805020110221, 3.5553480614894135,
                                      4.59511985013459, 5.541263545158426};

double node(int j) { return j < 7 ? -kXgk[j] : j > 7 ? kXgk[14 - j] : 0; }

// The start rule: points z_j = c + h x_j, the weights of the mean over the
// range (half those on [-1, 1]), sin(k pi z_j/a) and cos(k pi z_j/a) (in
// *R: a rule kept between calls, or own), and the terms and times it is
// used for.
struct Points {
  int n, K;   // points, terms of the series used
  double rl;  // the large-time series from here on
  double vrl; // the rule's mean at rl on the scale of its exponent
  const FastRule *R;
  FastRule own;
};
static_assert(kMaxGauss == kFastPoints && kK == kStartTerms,
              "FastRule holds the rules of window_fast");

// The n-point Gauss rule over the model's start range, its sines from
// sin(theta_j/2), theta_j = pi z_j/a taken from the nearer boundary
// (sin(k pi w) = (-1)^(k+1) sin(k pi (1 - w)), cos(k pi w) = (-1)^k
// cos(k pi (1 - w))), by Reinsch's recurrence: differences of sin(k theta)
// and cos(k theta) carried with lambda = -4 sin^2(theta/2), which keeps its
// digits at small theta. All kK terms are formed (the first K are the same
// for any number), so that the rule kept in keep, where it is there,
// serves any K; else it is formed into keep (or P->own without).
void rule_points(const Model &m, int n, int K, Points *P, FastRules *keep) {
  P->n = n;
  P->K = K;
  if (keep)
    for (int i = 0; i < keep->used; ++i) {
      const FastRule &q = keep->rule[i];
      if (q.n == n && q.a == m.a && q.zlo == m.zlo && q.zhi == m.zhi) {
        P->R = &q;
        return;
      }
    }
  FastRule *R = &P->own;
  if (keep) {
    R = &keep->rule[keep->next];
    keep->next = (keep->next + 1) % kFastRules;
    keep->used = keep->used < kFastRules ? keep->used + 1 : kFastRules;
  }
  const double c = 0.5 * (m.zlo + m.zhi), h = 0.5 * (m.zhi - m.zlo);
  R->a = m.a;
  R->zlo = m.zlo;
  R->zhi = m.zhi;
  R->n = n;
  R->lc = kLnPi - 2 * std::log(m.a);
  bool far[kMaxGauss];
  double lam[kMaxGauss], s[kMaxGauss], co[kMaxGauss], ds[kMaxGauss],
      dc[kMaxGauss];
  for (int j = 0; j < n; ++j) {
    const int i = kGaussFirst[n - 1] + (j < n / 2 ? j : n - 1 - j);
    const double x = j < n / 2 ? -kGaussX[i] : kGaussX[i];
    R->x[j] = x;
    R->z[j] = c + h * x;
    R->wt[j] = 0.5 * kGaussW[i];
    far[j] = 2 * R->z[j] > m.a;
    const double d = (far[j] ? m.a - R->z[j] : R->z[j]) / m.a;
    const double sh = std::sin(0.5 * kPi * d);
    lam[j] = -4 * sh * sh;
    s[j] = ds[j] = 2 * sh * std::sqrt(1 - sh * sh);
    co[j] = 1 + 0.5 * lam[j];
    dc[j] = 0.5 * lam[j];
  }
  for (int k = 0; k < kK; ++k) {
    // k + 1 is odd for even k: cos changes sign far, sin for odd k.
    for (int j = 0; j < n; ++j) {
      R->snT[j][k] = far[j] && k % 2 == 1 ? -s[j] : s[j];
      R->csT[j][k] = far[j] && k % 2 == 0 ? -co[j] : co[j];
    }
    for (int j = 0; j < n; ++j) {
      ds[j] += lam[j] * s[j];
      dc[j] += lam[j] * co[j];
      s[j] += ds[j];
      co[j] += dc[j];
    }
  }
  P->R = R;
}

// Decays relative to the first at decision time r, k exp(-(k^2 - 1) pi^2
// u/2), u = r/a^2, while k^2 times them is above kTermTol; returns their
// number.
int decays(double u, double *E) {
  const double q = std::exp(-kPi2 * u / 2), q2 = q * q;
  double Pk = 1, R3 = q * q2;
  int K = 1;
  E[0] = 1;
  for (int k = 2; k <= kK; ++k) {
    Pk *= R3; // q^(k^2 - 1)
    R3 *= q2;
    if (double(k) * k * Pk <= kTermTol)
      break;
    E[k - 1] = k * Pk;
    K = k;
  }
  return K;
}

// The fewest Gauss points whose error bound at decision time rl (rl/a^2
// >= kLargeTime) is below kStartTol of the mean there, the mean taken as
// twice the centre's value; the bound over the mean is then
// exp(*C - n *lr)/mean at the rho chosen, for the caller to confirm with
// the rule's own mean. With slopes the decays carry k^2. E: the K decays
// at rl. 0 where more than kMaxGauss points would be needed.
int bound_points(const Model &m, double rl, const double *E, int K,
                 bool slopes, double *C, double *lr) {
  const double a = m.a, v = m.v, eta2 = m.eta * m.eta;
  const double c = 0.5 * (m.zlo + m.zhi), h = 0.5 * (m.zhi - m.zlo);
  const double D = 1 + eta2 * rl;
  // sin(k th) by the recurrence s_(k+1) = 2 cos(th) s_k - s_(k-1): an
  // estimate, which the caller confirms.
  const bool far = 2 * c > a;
  const double th = kPi * (far ? a - c : c) / a, c2 = 2 * std::cos(th);
  double I = 0, s0 = 0, s1 = std::sin(th);
  for (int k = 0; k < K; ++k) {
    I += E[k] * (far && k % 2 == 1 ? -1 : 1) * s1;
    const double s2 = c2 * s1 - s0;
    s0 = s1;
    s1 = s2;
  }
  I *= 2;
  *C = INFINITY;
  *lr = 1;
  if (!(I > 0))
    return 0;
  const double slope = std::fabs(eta2 * c - v) * h, curve = eta2 * h * h / 2;
  const double lt = (slopes ? kLogStartSlopeTol : kLogStartTol) + std::log(I);
  int best = kMaxGauss + 1;
  for (int q = 0; q < kRhos; ++q) {
    const double rho = kRho[q];
    const double al = 0.5 * (rho + 1 / rho), be = 0.5 * (rho - 1 / rho);
    const double gk = std::exp(kPi * h * be / a);
    double S = 0, g = 1;
    for (int k = 0; k < K; ++k) {
      g *= gk;
      S += E[k] * (slopes ? double(k + 1) * (k + 1) : 1) * g;
    }
    const double Cr = kLog64over15 - kLogRhoSq1[q] +
                      (slope * al + curve * al * al) / D + std::log(S);
    const double l = kLogRho2[q];
    const int n = std::fmax(1.0, std::ceil((Cr - lt) / l));
    if (n < best || (n == best && Cr - n * l < *C - n * *lr)) {
      best = n;
      *C = Cr;
      *lr = l;
    }
  }
  return best <= kMaxGauss ? best : 0;
}

// The drift factor over a set of times as a Taylor series: at point j and
// time i, exp(dq_j y_i), dq_j = (eta^2 (z_j^2 - c^2) - 2v (z_j - c))/2,
// y_i = 1/D_i, is wt_j exp(dq_j y0) times the series of exp(dq_j (y_i -
// y0)) to the order M whose remainder is below kTaylorTol over the times
// (y0 the middle of their y); A[j][l] = wt_j exp(dq_j y0) dq_j^l/l!. False
// where M would exceed kMaxTaylor.
struct Drift {
  int M;
  double y0;
  double A[kMaxGauss][kMaxTaylor + 1];
};

bool drift_series(const Model &m, const Points &P, const double *r, int N,
                  Drift *F) {
  const double v = m.v, eta2 = m.eta * m.eta;
  const double c = 0.5 * (m.zlo + m.zhi);
  double ylo = INFINITY, yhi = -INFINITY;
  for (int i = 0; i < N; ++i) {
    const double y = 1 / (1 + eta2 * r[i]);
    ylo = y < ylo ? y : ylo;
    yhi = y > yhi ? y : yhi;
  }
  F->y0 = 0.5 * (ylo + yhi);
  double dq[kMaxGauss], qmax = 0;
  for (int j = 0; j < P.n; ++j) {
    const double zj = P.R->z[j];
    dq[j] = 0.5 * (eta2 * (zj * zj - c * c) - 2 * v * (zj - c));
    qmax = std::fabs(dq[j]) > qmax ? std::fabs(dq[j]) : qmax;
  }
  const double eps = qmax * 0.5 * (yhi - ylo);
  int M = 0;
  for (double term = eps; term > kTaylorTol; term *= eps / (M + 2))
    if (++M > kMaxTaylor)
      return false;
  F->M = M;
  for (int j = 0; j < P.n; ++j) {
    double A = P.R->wt[j] * (P.n == 1 ? 1 : std::exp(dq[j] * F->y0));
    for (int l = 0; l <= M; ++l) {
      F->A[j][l] = A;
      A *= dq[j] * kInverse[l + 1];
    }
  }
  return true;
}

// At decision time r (from P.rl on): g(r) = exp(*e) *val and, with d, the
// means of g times the derivatives of log g in a, v, z, eta, sz on the
// same scale; the drift factor from F where given (r among its times),
// the decays from Ek (Kk of them) where given (decays(r/a^2)).
void large_time(const Model &m, const Points &P, double r, double *e,
                double *val, double *d, const Drift *F = nullptr,
                const double *Ek = nullptr, int Kk = 0) {
  const double a = m.a, v = m.v, eta = m.eta, eta2 = eta * eta;
  const double u = r / (a * a), D = 1 + eta2 * r, iD = 1 / D;
  double Eu[kK];
  const int K = Ek ? Kk : decays(u, Eu);
  const double *E = Ek ? Ek : Eu;
  const double c = 0.5 * (m.zlo + m.zhi);
  const double qc = (eta2 * c * c - 2 * v * c) * 0.5 * iD;
  *e = qc - v * v * r * 0.5 * iD - kPi2 * u / 2 + P.R->lc;
  const int n = P.n;
  // The decays weighted for the derivatives in z (ew) and in u (eu).
  double ew[kK], eu[kK];
  if (d)
    for (int k = 0; k < K; ++k) {
      ew[k] = E[k] * (k + 1) * kPi;
      eu[k] = -E[k] * (double(k + 1) * (k + 1) - 1) * (kPi2 / 2);
    }
  const double sD = std::sqrt(iD), ia = 1 / a;
  const double ca = -2 * ia + kPi2 * u * ia, cu = -2 * u * ia;
  const double dy = F ? iD - F->y0 : 0;
  // The series at each point, and with d its derivatives' sums, two
  // points at a time (each summed over k in order).
  double Sj[kMaxGauss], Swj[kMaxGauss], Suj[kMaxGauss];
  for (int j = 0; j < n; j += 2) {
    const int i = j + 1 < n ? j + 1 : j;
    const double *s0 = P.R->snT[j], *s1 = P.R->snT[i];
    double S0 = 0, S1 = 0;
    if (!d) {
      for (int k = 0; k < K; ++k) {
        S0 += E[k] * s0[k];
        S1 += E[k] * s1[k];
      }
    } else {
      const double *c0 = P.R->csT[j], *c1 = P.R->csT[i];
      double W0 = 0, W1 = 0, U0 = 0, U1 = 0;
      for (int k = 0; k < K; ++k) {
        S0 += E[k] * s0[k];
        S1 += E[k] * s1[k];
        W0 += ew[k] * c0[k];
        W1 += ew[k] * c1[k];
        U0 += eu[k] * s0[k];
        U1 += eu[k] * s1[k];
      }
      Swj[j] = W0;
      Suj[j] = U0;
      Swj[i] = W1;
      Suj[i] = U1;
    }
    Sj[j] = S0;
    Sj[i] = S1;
  }
  // The means over the points of ef S, and with d of ef S times z, z^2,
  // x and x z, of ef Su, and of ef Sw times 1, z and x, from which the
  // derivatives are formed once.
  double acc = 0, Az = 0, Azz = 0, Ax = 0, Axz = 0, Au = 0, Bw = 0, Bz = 0,
         Bx = 0;
  for (int j = 0; j < n; ++j) {
    const double z = P.R->z[j];
    const double S = Sj[j];
    double ef;
    if (F) {
      ef = F->A[j][F->M];
      for (int l = F->M - 1; l >= 0; --l)
        ef = ef * dy + F->A[j][l];
      ef *= sD;
    } else
      ef = P.R->wt[j] * sD *
           (n == 1 ? 1 : std::exp((eta2 * z * z - 2 * v * z) * 0.5 * iD - qc));
    const double f = ef * S;
    acc += f;
    if (d) {
      const double x = P.R->x[j], fw = ef * Swj[j];
      Az += f * z;
      Azz += f * z * z;
      Ax += f * x;
      Axz += f * x * z;
      Au += ef * Suj[j];
      Bw += fw;
      Bz += fw * z;
      Bx += fw * x;
    }
  }
  *val = acc;
  if (d) {
    // d log g: in a, (ca S + cu Su - z Sw/a^2); in v, -(z + v r)/D; in
    // z, (eta^2 z - v) S/D + Sw/a; in eta, eta ((z^2 - r) - r (eta^2 z^2
    // - 2 v z - v^2 r)/D)/D; in sz, x/2 times that in z.
    d[kDa] = ca * acc + cu * Au - ia * ia * Bz;
    d[kDv] = -(Az + v * r * acc) * iD;
    d[kDz] = (eta2 * Az - v * acc) * iD + ia * Bw;
    d[kDeta] = eta * iD *
               ((1 - eta2 * r * iD) * Azz + 2 * v * r * iD * Az +
                (v * v * r * r * iD - r) * acc);
    d[kDsz] = 0.5 * ((eta2 * Axz - v * Ax) * iD + ia * Bx);
  }
}

// g(r_i) = exp(e_i) val_i at N decision times (all r_i/a^2 >=
// kLargeTime), the values alone. The drift factor at point j and time i,
// exp(dq_j y_i), dq_j = (eta^2 (z_j^2 - c^2) - 2v (z_j - c))/2, y_i =
// 1/D_i, is written as exp(dq_j y0) times the Taylor series of
// exp(dq_j (y_i - y0)) to the order M whose remainder is below kTaylorTol
// over the times (y0 the middle of their y), so that the mean over the
// points separates: val_i = D_i^(-1/2) sum over k and m of E_ik
// (y_i - y0)^m B_km, B_km = sum over j of wt_j exp(dq_j y0) dq_j^m/m!
// sin(k pi z_j/a). False where M would exceed kMaxTaylor (the caller then
// takes the times one by one).
//
// With nd, what the derivatives' pass over the same 15 times takes again:
// the decays at each time and the drift factor's series on this rule.
struct Nodes {
  bool set; // formed (by a rule of n points)
  int n;
  int K[15];
  double E[15][kK];
  Drift F;
};

bool large_times(const Model &m, const Points &P, const double *r, int N,
                 double *e, double *val, Nodes *nd = nullptr) {
  const double a = m.a, v = m.v, eta2 = m.eta * m.eta;
  const double c = 0.5 * (m.zlo + m.zhi);
  const int n = P.n;
  Drift Fl;
  Drift &F = nd ? nd->F : Fl;
  if (nd)
    nd->set = false;
  if (!drift_series(m, P, r, N, &F))
    return false;
  const int M = F.M;
  const double y0 = F.y0;
  double y[15];
  for (int i = 0; i < N; ++i)
    y[i] = 1 / (1 + eta2 * r[i]);
  // B[k][l], l = 0..M (each summed over the points in order), and for
  // each time the sum over k of E_ik times the polynomial in y_i - y0 of
  // each k (Horner's rule).
  const int K = P.K;
  double B[kK][kMaxTaylor + 1];
  for (int k = 0; k < K; ++k)
    for (int l = 0; l <= M; ++l) {
      double b = 0;
      for (int j = 0; j < n; ++j)
        b += F.A[j][l] * P.R->snT[j][k];
      B[k][l] = b;
    }
  for (int i = 0; i < N; ++i) {
    const double u = r[i] / (a * a), D = 1 / y[i];
    double El[kK];
    double *E = nd ? nd->E[i] : El;
    const int Ki = decays(u, E); // at most K
    if (nd)
      nd->K[i] = Ki;
    const double dy = y[i] - y0;
    double s = 0;
    for (int k = 0; k < Ki; ++k) {
      const double *b = B[k];
      double hk = b[M];
      for (int l = M - 1; l >= 0; --l)
        hk = hk * dy + b[l];
      s += E[k] * hk;
    }
    val[i] = s * std::sqrt(y[i]);
    e[i] = (eta2 * c * c - 2 * v * c) / (2 * D) - v * v * r[i] / (2 * D) -
           kPi2 * u / 2 + P.R->lc;
    if (!(val[i] > 0) || !std::isfinite(val[i]) || !std::isfinite(e[i]))
      return false;
  }
  if (nd) {
    nd->set = true;
    nd->n = n;
  }
  return true;
}

// g(r) = exp(*e) *val (any r > 0) and, with d, g times the derivatives of
// log g on the same scale: from the rule P from P.rl on, else in closed
// form. False where the closed form would cancel or a value is not
// finite.
bool node_g(const Model &m, const Points &P, double r, double *e,
            double *val, double *d, const Drift *F = nullptr,
            const double *Ek = nullptr, int Kk = 0) {
  if (P.n > 0 && r >= P.rl) {
    large_time(m, P, r, e, val, d, F, Ek, Kk);
    return *val > 0 && std::isfinite(*val) && std::isfinite(*e);
  }
  double dl[kTimeSlopes];
  if (!(m.sz > 0))
    *e = fpt_log_density(r, m.v, m.eta, m.a, m.z, d ? dl : nullptr);
  else if (m.zhi - m.zlo >
           kNarrow * std::sqrt(r * (1 + m.eta * m.eta * r)))
    *e = start_small_time(r, m, -INFINITY, d ? dl : nullptr);
  else
    return false;
  *val = 1;
  if (d)
    for (int i = 0; i < kD; ++i)
      d[i] = dl[i];
  return !std::isnan(*e);
}

// The integrals over [ua, ub] of h(u) = 2u g(u^2) and, with slopes, of h
// times the derivatives of log g, by the 15-point Kronrod rule, scaled
// by exp(-L) (L the largest exponent at its points), with their error
// estimates. With nd, the values' pass keeps there what the derivatives'
// pass over the same panel takes again.
struct Piece {
  double ra, rb, ua, ub, L, I, err;
  double Id[kD], errd[kD];
};

bool panel_rule(const Model &m, const Points &P, bool slopes, Piece *p,
                Nodes *nd = nullptr) {
  // The half-width from the decision times, which a narrow window keeps
  // the digits of: (ub - ua)/2 = (rb - ra)/(2 (ua + ub)).
  const double cu = 0.5 * (p->ua + p->ub);
  const double hu = 0.5 * (p->rb - p->ra) / (p->ua + p->ub);
  double e[15], val[15], dl[15][kD], r[15];
  for (int j = 0; j < 15; ++j) {
    const double uj = cu + hu * node(j);
    r[j] = uj * uj;
  }
  const bool batch = !slopes && r[0] >= P.rl &&
                     large_times(m, P, r, 15, e, val, nd);
  // With slopes, the drift factor by its Taylor series over the panel
  // (the values' where their rule is this one).
  const bool kept = slopes && nd && nd->set && r[0] >= P.rl;
  Drift dr;
  const Drift *Fd = kept && P.n > 1 && nd->n == P.n ? &nd->F : nullptr;
  if (!Fd && slopes && P.n > 1 && r[0] >= P.rl &&
      drift_series(m, P, r, 15, &dr))
    Fd = &dr;
  double L = -INFINITY;
  for (int j = 0; j < 15; ++j) {
    const double uj = cu + hu * node(j);
    if (!batch &&
        !node_g(m, P, r[j], &e[j], &val[j], slopes ? dl[j] : nullptr, Fd,
                kept ? nd->E[j] : nullptr, kept ? nd->K[j] : 0))
      return false;

    val[j] *= 2 * uj;
    if (slopes)
      for (int i = 0; i < kD; ++i)
        dl[j][i] *= 2 * uj;
    L = e[j] > L ? e[j] : L;
  }
  if (!std::isfinite(L))
    return false;
  double H[15], F[kD][15];
  for (int j = 0; j < 15; ++j) {
    const double sc = std::exp(e[j] - L);
    H[j] = sc * val[j];
    if (slopes)
      for (int i = 0; i < kD; ++i)
        F[i][j] = sc * dl[j][i];
  }
  p->L = L;
  p->I = hu * gk15_rule(H, &p->err);
  p->err *= hu;
  if (slopes)
    for (int i = 0; i < kD; ++i) {
      p->Id[i] = hu * gk15_rule(F[i], &p->errd[i]);
      p->errd[i] *= hu;
    }
  return p->I > 0 && std::isfinite(p->I);
}

// The sums over the panels, on the scale exp(L) of the largest, and the
// share of its tolerance that the worst panel's error takes (*worst the
// panel); at most 1 when the sums are accepted.
double panel_sums(const Piece *p, int n, bool slopes, double *L, double *I,
                  double *Id, int *worst) {
  *L = -INFINITY;
  for (int k = 0; k < n; ++k)
    *L = std::fmax(*L, p[k].L);
  double err = 0, errd[kD] = {0, 0, 0, 0, 0};
  *I = 0;
  for (int i = 0; i < kD; ++i)
    Id[i] = 0;
  double sc[kMaxPieces];
  for (int k = 0; k < n; ++k) {
    sc[k] = std::exp(p[k].L - *L);
    *I += sc[k] * p[k].I;
    err += sc[k] * p[k].err;
    for (int i = 0; i < kD && slopes; ++i) {
      Id[i] += sc[k] * p[k].Id[i];
      errd[i] += sc[k] * p[k].errd[i];
    }
  }
  double share = err / (kTimeTol * *I), most = -1;
  for (int i = 0; i < kD && slopes; ++i)
    share = std::fmax(share,
                      errd[i] / (kSlopeTol * std::fmax(std::fabs(Id[i]), *I)));
  *worst = 0;
  for (int k = 0; k < n; ++k) {
    double s = p[k].err * sc[k] / (kTimeTol * *I);
    for (int i = 0; i < kD && slopes; ++i)
      s = std::fmax(s, p[k].errd[i] * sc[k] /
                           (kSlopeTol * std::fmax(std::fabs(Id[i]), *I)));
    if (s > most) {
      most = s;
      *worst = k;
    }
  }
  return share;
}

// The short times [r1, rb] of a window, G(rb) - G(r1) on the scale
// exp(L), and their error estimates; with slopes also their derivatives
// and, where rb = r2 (last) and where G(r1) is formed, g at those ends (g2,
// g1 on the scales exp(lg2), exp(lg1); NaN otherwise).
struct Short {
  double L, G, E, dG[kD], dE[kD];
  double A, dA[kD]; // what the estimates are relative to, summed over the G
  double g2, lg2, g1, lg1;
};

bool short_part(const Model &m, double r1, double rb, bool last,
                bool slopes, Short *S, double tol, double lref, double dtol) {
  S->g2 = S->g1 = NAN;
  S->G = small_time_cdf(m, rb, kStartParts, tol, lref, &S->L, &S->E,
                        slopes ? S->dG : nullptr, S->dE,
                        slopes && last ? &S->g2 : nullptr, dtol);
  S->lg2 = S->L;
  if (!std::isfinite(S->G) || !std::isfinite(S->L))
    return false;
  S->A = std::fabs(S->G);
  for (int i = 0; i < kD && slopes; ++i)
    S->dA[i] = std::fmax(std::fabs(S->dG[i]), S->A);
  if (r1 > 0) {
    // G(r1) is at most the distribution function from the lower end of
    // the range (the nearer the boundary, the earlier the passage): where
    // that is negligible against G(rb), it is left out, and taken as its
    // error.
    Model lo = m;
    lo.z = lo.zhi = m.zlo;
    lo.sz = 0;
    double Lz, Ez;
    const double Fz = small_time_cdf(lo, r1, 1, tol, lref, &Lz, &Ez);
    if (!std::isfinite(Fz))
      return false;
    if (Fz * std::exp(Lz - S->L) <= kLeaveOut * S->G) {
      S->E += std::fmax(Fz, 0.0) * std::exp(Lz - S->L);
      return true;
    }
    double La, Ea, dGa[kD], dEa[kD];
    const double Ga = small_time_cdf(m, r1, kStartParts, tol, lref, &La, &Ea,
                                     slopes ? dGa : nullptr, dEa,
                                     slopes ? &S->g1 : nullptr, dtol);
    S->lg1 = La;
    if (!std::isfinite(Ga))
      return false;
    const double sc = std::isfinite(La) ? std::exp(La - S->L) : 0;
    // The difference must keep its digits (windows far shorter than the
    // decision times take the adaptive path).
    if (!(S->G - Ga * sc > kKeep * S->G))
      return false;
    S->G -= Ga * sc;
    S->E += Ea * sc;
    S->A += std::fabs(Ga) * sc;
    for (int i = 0; i < kD && slopes; ++i) {
      S->dG[i] -= dGa[i] * sc;
      S->dE[i] += dEa[i] * sc;
      S->dA[i] += std::fmax(std::fabs(dGa[i]), std::fabs(Ga)) * sc;
    }
  }
  return true;
}

// The long times [rl, r2]: the start rule bounded at rl (into *P; the
// rule already there where it has the points and terms the bound asks),
// then Kronrod panels in u, the worst bisected until the estimates are
// small enough; the integrals on the scale exp(*L). False where the bound
// needs more than kMaxGauss points or the panels do not converge.
bool long_part(const Model &m, double rl, double r2, bool slopes, Points *P,
               Nodes *nd, FastRules *keep, double *L, double *I, double *Id) {
  int n = 1;
  double E[kK];
  const int K = decays(rl / (m.a * m.a), E); // the most terms needed
  if (m.sz > 0) {
    double C, lr;
    n = bound_points(m, rl, E, K, slopes, &C, &lr);
    for (;; ++n) { // confirmed with the rule's own mean
      if (!n || n > kMaxGauss)
        return false;
      if (P->n != n || P->K != K || P->rl != rl) {
        rule_points(m, n, K, P, keep);
        double e;
        large_time(m, *P, rl, &e, &P->vrl, nullptr, nullptr, E, K);
        P->rl = rl;
      }
      const double val = P->vrl;
      if (C - n * lr - std::log(2 * val * std::sqrt(1 + m.eta * m.eta * rl)) <=
          (slopes ? kLogStartSlopeTol : kLogStartTol))
        break;
    }
  } else if (P->n != 1 || P->K != K)
    rule_points(m, 1, K, P, keep);
  P->rl = rl;
  Piece pan[kMaxPieces];
  pan[0].ra = rl;
  pan[0].rb = r2;
  pan[0].ua = std::sqrt(rl);
  pan[0].ub = std::sqrt(r2);
  if (!panel_rule(m, *P, slopes, &pan[0], nd))
    return false;
  int np = 1, worst;
  while (panel_sums(pan, np, slopes, L, I, Id, &worst) > 1) {
    if (np == kMaxPieces)
      return false;
    Piece &p = pan[worst], &q = pan[np++];
    const double mid = 0.5 * (p.ua + p.ub);
    q.ua = mid;
    q.ub = p.ub;
    q.ra = mid * mid;
    q.rb = p.rb;
    p.ub = mid;
    p.rb = q.ra;
    if (!panel_rule(m, *P, slopes, &p) || !panel_rule(m, *P, slopes, &q))
      return false;
  }
  return true;
}

// The window's integral of g, w p = exp(L) I, split at rl: the long
// times by long_part (the values alone), the short times by short_part
// (to kPartTol; where the difference G(rb) - G(r1) leaves that short of
// kTimeTol of the window, once more, each G to the share of itself that
// the window needs), with slopes its derivatives too, which leave its
// value as it is. False where the rules do not meet their tolerances.
struct Sums {
  double L, I;
  Short S;
  Points P; // the long part's start rule (P.n = 0 without one)
  Nodes N0; // what its first panel formed for the derivatives' pass
};

bool window_sums(const Model &m, double r1, double rl, double r2,
                 bool slopes, FastRules *keep, Sums *W) {
  double L = -INFINITY, I = 0, Id[kD];
  Points &P = W->P;
  P.n = 0;
  W->N0.set = false;
  if (rl < r2 &&
      !long_part(m, rl, r2, false, &P, &W->N0, keep, &L, &I, Id))
    return false;
  Short &S = W->S;
  S.L = -INFINITY;
  S.G = S.E = S.A = 0;
  S.g1 = S.g2 = NAN;
  S.lg1 = S.lg2 = 0;
  for (int i = 0; i < kD; ++i)
    S.dG[i] = S.dE[i] = S.dA[i] = 0;
  double lref = std::isfinite(L) ? L + std::log(I) : -INFINITY;
  double tol = kPartTol;
  for (int pass = 0;; ++pass) {
    if (r1 < rl && !short_part(m, r1, std::fmin(r2, rl), r2 <= rl, slopes,
                               &S, tol, lref, 0))
      return false;
    // Both parts on the scale of the larger.
    W->L = std::fmax(L, S.L);
    const double sl = std::isfinite(L) ? std::exp(L - W->L) : 0;
    const double ss = std::isfinite(S.L) ? std::exp(S.L - W->L) : 0;
    W->I = sl * I + ss * S.G;
    if (!(W->I > 0) || !std::isfinite(W->I))
      return false;
    if (ss * S.E <= kTimeTol * W->I)
      return true;
    if (pass == 1 || !(r1 < rl))
      return false;
    tol = std::fmin(tol, 0.5 * kTimeTol * W->I / (ss * S.A));
    lref = -INFINITY;
  }
}

// The integrals of g times the derivatives of log g over the window whose
// integral W has formed, on its scale (Id): the long times by long_part
// with slopes (on W's start rule where it meets their bound, else into
// W->P), the short times from W's short part where its
// derivatives meet kSlopeTol, else from the short part whose parts are
// halved for its derivatives too, to kPartSlopeTol and, where that leaves
// them short, once more, each to the share of itself that the window
// needs (into W).
bool slope_sums(const Model &m, double r1, double rl, double r2,
                FastRules *keep, Sums *W, double *Id) {
  double L = -INFINITY, I = 0, Il[kD] = {0, 0, 0, 0, 0};
  Points *P = &W->P;
  P->rl = rl;
  if (rl < r2 && !long_part(m, rl, r2, true, P, &W->N0, keep, &L, &I, Il))
    return false;
  const double sl = std::isfinite(L) ? std::exp(L - W->L) : 0;
  double lref = W->L + std::log(W->I); // the window's integral
  double dtol = kPartSlopeTol;
  for (int pass = 0;; ++pass) {
    const Short &S = W->S;
    const double ss = std::isfinite(S.L) ? std::exp(S.L - W->L) : 0;
    bool ok = true;
    double need = dtol; // the share of the G's that meets each tolerance
    for (int i = 0; i < kD; ++i) {
      Id[i] = sl * Il[i] + ss * S.dG[i];
      const double T = kSlopeTol * std::fmax(std::fabs(Id[i]), W->I);
      ok = ok && ss * S.dE[i] <= T;
      if (r1 < rl)
        need = std::fmin(need, 0.5 * T / (ss * S.dA[i]));
    }
    if (ok)
      return true;
    if (pass == 2 || !(r1 < rl))
      return false;
    if (pass == 1) {
      dtol = need;
      lref = -INFINITY;
    }
    if (!short_part(m, r1, std::fmin(r2, rl), r2 <= rl, true, &W->S,
                    kPartTol, lref, dtol))
      return false;
  }
}

} // namespace

int window_fast(const Model &m, double t, double *ld, double *grad,
                int *gflag, FastRules *keep) {
  const double r2 = t - m.lo;
  if (!(r2 > 0) || !std::isfinite(t) || !(m.st > 0))
    return 0;
  const double r1 = std::fmax(0.0, t - m.hi);
  const double w = r2 - (t - m.hi);
  // The window splits at rl = max(r1, kLargeTime a^2): the large-time
  // series from there on, the short times' distribution function before.
  // The value is formed alone, then the derivatives in a pass of their
  // own, so that it is the same with or without them.
  const double rl = std::fmax(r1, kLargeTime * m.a * m.a);
  // A range that reaches the boundary needs nothing of its own (above).
  const bool slopes = grad;
  Sums V;
  if (!window_sums(m, r1, rl, r2, slopes, keep, &V))
    return 0;
  const double lwp = V.L + std::log(V.I);
  *ld = lwp - std::log(w);
  if (!std::isfinite(*ld))
    return 0;
  if (!grad)
    return 1;
  double Id[kD];
  if (!slopes || !slope_sums(m, r1, rl, r2, keep, &V, Id))
    return 2;
  for (int i = 0; i < kD; ++i)
    grad[i] = Id[i] / V.I;
  // g at the window's ends over w p: from the short times' distribution
  // function where it gives it, else at the end itself.
  double lg[2] = {V.S.lg2, V.S.lg1}, g[2] = {V.S.g2, V.S.g1};
  const double rr[2] = {r2, r1};
  for (int k = 0; k < 2; ++k) {
    if (k == 1 && !(t > m.hi)) {
      g[k] = 0;
      continue;
    }
    double e, val;
    if (std::isnan(g[k])) {
      if (!node_g(m, V.P, rr[k], &e, &val, nullptr))
        return 2;
      lg[k] = e;
      g[k] = val;
    }
    g[k] = std::fmax(g[k], 0.0) * std::exp(lg[k] - lwp);
  }
  grad[kDTer] = g[1] - g[0];
  grad[kDst] = 0.5 * (g[0] + g[1]) - 1 / w;
  for (int i = 0; i < kModelSlopes; ++i)
    if (!std::isfinite(grad[i])) {
      *gflag |= kFlagAccuracy;
      grad[i] = NAN;
    }
  return 1;
}

} // namespace dist
} // namespace velkor
