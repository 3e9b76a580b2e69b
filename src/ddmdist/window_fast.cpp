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
// of G(rl); the difference must keep kKeep of G(rl)). From rl on, the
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
// the fewest points that keep it below kStartTol of the rule's mean there,
// over a few rho. The points' sines come from sin(theta/2), theta = pi z/a
// from the nearer boundary, by Reinsch's recurrence. Without a range (sz =
// 0) the rule is the centre alone, exact. The values alone are summed with
// the drift factor's dependence on r taken by a Taylor series
// (large_times), so that the start points separate from the times.
//
// The value is formed first, alone, then the derivatives in a pass of
// their own, so that the value is the same with or without them. Returns
// 0, leaving *ld unset, where the value's rules do not meet their
// tolerances or a value is not finite (the caller then takes
// model_log_density), 2 where the derivatives' do not (the caller takes
// window_gradient), 1 otherwise. The derivatives as window_slopes forms
// them: Ter and st from g at the window's ends, d log p/dTer = (g1 -
// g2)/(w p), d log p/dst = (g2 + g1)/(2 w p) - 1/w, g1 = g(r1) where t >
// hi, else 0; g at an end before rl from small_time_cdf's density where
// it is formed there, else start_small_time. Where the start range
// reaches a boundary, the derivatives are left to window_gradient (2).

#include "ddmdist/ddmdist.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kTimeTol = 1e-10;
constexpr double kSlopeTol = 1e-9;
constexpr double kStartTol = 1e-11;
constexpr double kTermTol = 1e-17;
constexpr double kNarrow = 0.01; // as start_log_density
constexpr double kKeep = 1e-6; // as model_log_density
constexpr double kLeaveOut = 1e-13; // G(r1) against G(rb), left out below
constexpr double kPi2 = 9.869604401089358; // pi^2
constexpr double kLog64over15 = 1.4504407402749723; // log(64/15)
constexpr int kK = kStartTerms;
constexpr int kD = kStartSlopes; // derivatives a, v, z, eta, sz
constexpr int kMaxPieces = 6;
constexpr double kTaylorTol = 1e-13;
constexpr int kMaxTaylor = 12;
constexpr double kInverse[kMaxTaylor + 2] = {
    0,         1,         1.0 / 2,  1.0 / 3,  1.0 / 4,  1.0 / 5,  1.0 / 6,
    1.0 / 7,   1.0 / 8,   1.0 / 9,  1.0 / 10, 1.0 / 11, 1.0 / 12, 1.0 / 13};
constexpr int kMaxGauss = 12;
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

// Gauss-Legendre rules of n = 1..kMaxGauss points on [-1, 1]: the
// non-negative nodes (descending) and their weights, rule n from
// kGaussFirst[n - 1], (n + 1)/2 of them.
inline constexpr int kGaussFirst[kMaxGauss + 1] = {0,  1,  2,  4,  6,  9, 12,
                                                   16, 20, 25, 30, 36, 42};
inline constexpr double kGaussX[42] = {
    0.0,
    0.577350269189625764507,
    0.77459666924148337701, 0.0,
    0.861136311594052575194, 0.339981043584856264792,
    0.906179845938663992757, 0.538469310105683091018, 0.0,
    0.932469514203152027832, 0.661209386466264513688, 0.23861918608319690863,
    0.949107912342758524486, 0.741531185599394439864, 0.405845151377397166917,
    0.0,
    0.960289856497536231661, 0.796666477413626739621, 0.52553240991632898583,
    0.18343464249564980495,
    0.968160239507626089865, 0.836031107326635794313, 0.613371432700590397339,
    0.324253423403808929042, 0.0,
    0.973906528517171720066, 0.865063366688984510704, 0.679409568299024406262,
    0.433395394129247190794, 0.148874338981631210881,
    0.978228658146056992775, 0.887062599768095299082, 0.730152005574049324077,
    0.519096129206811815926, 0.269543155952344972321, 0.0,
    0.981560634246719250712, 0.904117256370474856682, 0.769902674194304687059,
    0.587317954286617447312, 0.367831498998180193757, 0.125233408511468915478};
inline constexpr double kGaussW[42] = {
    2.0,
    1.0,
    0.555555555555555555562, 0.888888888888888888877,
    0.347854845137453857438, 0.652145154862546142698,
    0.236926885056189087705, 0.478628670499366468111, 0.568888888888888888883,
    0.171324492379170344907, 0.360761573048138607542, 0.467913934572691047389,
    0.129484966168869693409, 0.27970539148927666789, 0.381830050505118944826,
    0.417959183673469387749,
    0.101228536290376259222, 0.222381034453374470532, 0.313706645877887287284,
    0.362683783378361982949,
    0.0812743883615744118449, 0.180648160694857404059, 0.260610696402935462259,
    0.312347077040002840003, 0.330239355001259763154,
    0.0666713443086881376191, 0.149451349150580593082, 0.219086362515982043919,
    0.26926671930999635505, 0.295524224714752870079,
    0.0556685671161736666075, 0.125580369464904624603, 0.186290210927734251425,
    0.233193764591990480002, 0.262804544510246662257, 0.272925086777900630721,
    0.0471753363865118272121, 0.106939325995318430926, 0.160078328543346226244,
    0.203167426723065921729, 0.233492536538354808758, 0.249147045813402784992};

double node(int j) { return j < 7 ? -kXgk[j] : j > 7 ? kXgk[14 - j] : 0; }

// The start rule: points z_j = c + h x_j, the weights of the mean over the
// range (half those on [-1, 1]), sin(k pi z_j/a) and cos(k pi z_j/a).
struct Points {
  int n, K;  // points, terms of the series formed
  double rl; // the large-time series from here on
  double lc; // log(pi/a^2)
  double z[kMaxGauss], x[kMaxGauss], wt[kMaxGauss];
  double sn[kK][kMaxGauss], cs[kK][kMaxGauss];
  double snT[kMaxGauss][kK]; // sn transposed
};

// The n-point Gauss rule over the model's start range, its sines from
// sin(theta_j/2), theta_j = pi z_j/a taken from the nearer boundary
// (sin(k pi w) = (-1)^(k+1) sin(k pi (1 - w)), cos(k pi w) = (-1)^k
// cos(k pi (1 - w))), by Reinsch's recurrence: differences of sin(k theta)
// and cos(k theta) carried with lambda = -4 sin^2(theta/2), which keeps its
// digits at small theta.
void rule_points(const Model &m, int n, int K, Points *P) {
  const double c = 0.5 * (m.zlo + m.zhi), h = 0.5 * (m.zhi - m.zlo);
  P->n = n;
  P->K = K;
  P->lc = kLnPi - 2 * std::log(m.a);
  bool far[kMaxGauss];
  double lam[kMaxGauss], s[kMaxGauss], co[kMaxGauss], ds[kMaxGauss],
      dc[kMaxGauss];
  for (int j = 0; j < n; ++j) {
    const int i = kGaussFirst[n - 1] + (j < n / 2 ? j : n - 1 - j);
    const double x = j < n / 2 ? -kGaussX[i] : kGaussX[i];
    P->x[j] = x;
    P->z[j] = c + h * x;
    P->wt[j] = 0.5 * kGaussW[i];
    far[j] = 2 * P->z[j] > m.a;
    const double d = (far[j] ? m.a - P->z[j] : P->z[j]) / m.a;
    const double sh = std::sin(0.5 * kPi * d);
    lam[j] = -4 * sh * sh;
    s[j] = ds[j] = 2 * sh * std::sqrt(1 - sh * sh);
    co[j] = 1 + 0.5 * lam[j];
    dc[j] = 0.5 * lam[j];
  }
  for (int k = 0; k < K; ++k) {
    // k + 1 is odd for even k: cos changes sign far, sin for odd k.
    for (int j = 0; j < n; ++j) {
      P->sn[k][j] = P->snT[j][k] = far[j] && k % 2 == 1 ? -s[j] : s[j];
      P->cs[k][j] = far[j] && k % 2 == 0 ? -co[j] : co[j];
    }
    for (int j = 0; j < n; ++j) {
      ds[j] += lam[j] * s[j];
      dc[j] += lam[j] * co[j];
      s[j] += ds[j];
      co[j] += dc[j];
    }
  }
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
// the rule's own mean. With slopes the decays carry k^2. 0 where more
// than kMaxGauss points would be needed.
int bound_points(const Model &m, double rl, bool slopes, double *C,
                 double *lr) {
  const double a = m.a, v = m.v, eta2 = m.eta * m.eta;
  const double c = 0.5 * (m.zlo + m.zhi), h = 0.5 * (m.zhi - m.zlo);
  const double D = 1 + eta2 * rl;
  double E[kK];
  const int K = decays(rl / (a * a), E);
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
  const double lt = std::log(kStartTol) + std::log(I);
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
    ylo = std::fmin(ylo, y);
    yhi = std::fmax(yhi, y);
  }
  F->y0 = 0.5 * (ylo + yhi);
  double dq[kMaxGauss], qmax = 0;
  for (int j = 0; j < P.n; ++j) {
    dq[j] = 0.5 * (eta2 * (P.z[j] * P.z[j] - c * c) - 2 * v * (P.z[j] - c));
    qmax = std::fmax(qmax, std::fabs(dq[j]));
  }
  const double eps = qmax * 0.5 * (yhi - ylo);
  int M = 0;
  for (double term = eps; term > kTaylorTol; term *= eps / (M + 2))
    if (++M > kMaxTaylor)
      return false;
  F->M = M;
  for (int j = 0; j < P.n; ++j) {
    double A = P.wt[j] * (P.n == 1 ? 1 : std::exp(dq[j] * F->y0));
    for (int l = 0; l <= M; ++l) {
      F->A[j][l] = A;
      A *= dq[j] * kInverse[l + 1];
    }
  }
  return true;
}

// At decision time r (from P.rl on): g(r) = exp(*e) *val and, with d, the
// means of g times the derivatives of log g in a, v, z, eta, sz on the
// same scale; the drift factor from F where given (r among its times).
void large_time(const Model &m, const Points &P, double r, double *e,
                double *val, double *d, const Drift *F = nullptr) {
  const double a = m.a, v = m.v, eta = m.eta, eta2 = eta * eta;
  const double u = r / (a * a), D = 1 + eta2 * r, iD = 1 / D;
  double E[kK];
  const int K = decays(u, E);
  const double c = 0.5 * (m.zlo + m.zhi);
  const double qc = (eta2 * c * c - 2 * v * c) * 0.5 * iD;
  *e = qc - v * v * r * 0.5 * iD - kPi2 * u / 2 + P.lc;
  const int n = P.n;
  double S[kMaxGauss] = {}, Sw[kMaxGauss] = {}, Su[kMaxGauss] = {};
  for (int k = 0; k < K; ++k)
    for (int j = 0; j < n; ++j)
      S[j] += E[k] * P.sn[k][j];
  if (d)
    for (int k = 0; k < K; ++k) {
      const double ew = E[k] * (k + 1) * kPi;
      const double eu = -E[k] * (double(k + 1) * (k + 1) - 1) * (kPi2 / 2);
      for (int j = 0; j < n; ++j) {
        Sw[j] += ew * P.cs[k][j];
        Su[j] += eu * P.sn[k][j];
      }
    }
  const double sD = std::sqrt(iD), ia = 1 / a;
  const double ca = -2 * ia + kPi2 * u * ia, cu = -2 * u * ia;
  const double dy = F ? iD - F->y0 : 0;
  double acc = 0, ad[kD] = {0, 0, 0, 0, 0};
  for (int j = 0; j < n; ++j) {
    const double z = P.z[j];
    double ef;
    if (F) {
      ef = F->A[j][F->M];
      for (int l = F->M - 1; l >= 0; --l)
        ef = ef * dy + F->A[j][l];
      ef *= sD;
    } else
      ef = P.wt[j] * sD *
           (n == 1 ? 1 : std::exp((eta2 * z * z - 2 * v * z) * 0.5 * iD - qc));
    const double f = ef * S[j];
    acc += f;
    if (d) {
      const double N = eta2 * z * z - 2 * v * z - v * v * r;
      const double fz = ef * (S[j] * (eta2 * z - v) * iD + Sw[j] * ia);
      ad[kDa] += ef * (ca * S[j] + cu * Su[j] - z * ia * ia * Sw[j]);
      ad[kDv] -= f * (z + v * r) * iD;
      ad[kDz] += fz;
      ad[kDeta] += f * eta * ((z * z - r) - r * N * iD) * iD;
      ad[kDsz] += fz * 0.5 * P.x[j];
    }
  }
  *val = acc;
  if (d)
    for (int i = 0; i < kD; ++i)
      d[i] = ad[i];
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
bool large_times(const Model &m, const Points &P, const double *r, int N,
                 double *e, double *val) {
  const double a = m.a, v = m.v, eta2 = m.eta * m.eta;
  const double c = 0.5 * (m.zlo + m.zhi);
  const int n = P.n;
  Drift F;
  if (!drift_series(m, P, r, N, &F))
    return false;
  const int M = F.M;
  const double y0 = F.y0;
  double y[15];
  for (int i = 0; i < N; ++i)
    y[i] = 1 / (1 + eta2 * r[i]);
  // B[l][k], l = 0..M, and for each time the sum over k of E_ik times
  // the polynomial in y_i - y0 of each k (Horner's rule, over all k at once).
  const int K = P.K;
  double B[kMaxTaylor + 1][kK];
  for (int l = 0; l <= M; ++l)
    for (int k = 0; k < K; ++k)
      B[l][k] = 0;
  for (int j = 0; j < n; ++j)
    for (int l = 0; l <= M; ++l)
      for (int k = 0; k < K; ++k)
        B[l][k] += F.A[j][l] * P.snT[j][k];
  for (int i = 0; i < N; ++i) {
    const double u = r[i] / (a * a), D = 1 / y[i];
    double E[kK];
    const int Ki = decays(u, E); // at most K
    const double dy = y[i] - y0;
    double hk[kK];
    for (int k = 0; k < Ki; ++k)
      hk[k] = B[M][k];
    for (int l = M - 1; l >= 0; --l)
      for (int k = 0; k < Ki; ++k)
        hk[k] = hk[k] * dy + B[l][k];
    double s = 0;
    for (int k = 0; k < Ki; ++k)
      s += E[k] * hk[k];
    val[i] = s * std::sqrt(y[i]);
    e[i] = (eta2 * c * c - 2 * v * c) / (2 * D) - v * v * r[i] / (2 * D) -
           kPi2 * u / 2 + P.lc;
    if (!(val[i] > 0) || !std::isfinite(val[i]) || !std::isfinite(e[i]))
      return false;
  }
  return true;
}

// g(r) = exp(*e) *val (any r > 0) and, with d, g times the derivatives of
// log g on the same scale: from the rule P from P.rl on, else in closed
// form. False where the closed form would cancel or a value is not
// finite.
bool node_g(const Model &m, const Points &P, double r, double *e,
            double *val, double *d, const Drift *F = nullptr) {
  if (P.n > 0 && r >= P.rl) {
    large_time(m, P, r, e, val, d, F);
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
// estimates.
struct Piece {
  double ra, rb, ua, ub, L, I, err;
  double Id[kD], errd[kD];
};

bool panel_rule(const Model &m, const Points &P, bool slopes, Piece *p) {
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
                     large_times(m, P, r, 15, e, val);
  // With slopes, the drift factor by its Taylor series over the panel.
  Drift dr;
  const bool series = slopes && P.n > 1 && r[0] >= P.rl &&
                      drift_series(m, P, r, 15, &dr);
  double L = -INFINITY;
  for (int j = 0; j < 15; ++j) {
    const double uj = cu + hu * node(j);
    if (!batch &&
        !node_g(m, P, r[j], &e[j], &val[j], slopes ? dl[j] : nullptr,
                series ? &dr : nullptr))
      return false;
    val[j] *= 2 * uj;
    if (slopes)
      for (int i = 0; i < kD; ++i)
        dl[j][i] *= 2 * uj;
    L = std::fmax(L, e[j]);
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
  double g2, lg2, g1, lg1;
};

bool short_part(const Model &m, double r1, double rb, bool last, int parts,
                bool slopes, Short *S) {
  S->g2 = S->g1 = NAN;
  S->G = small_time_cdf(m, rb, parts, &S->L, &S->E, slopes ? S->dG : nullptr,
                        S->dE, slopes && last ? &S->g2 : nullptr);
  S->lg2 = S->L;
  if (!std::isfinite(S->G) || !std::isfinite(S->L))
    return false;
  if (r1 > 0) {
    // G(r1) is at most the distribution function from the lower end of
    // the range (the nearer the boundary, the earlier the passage): where
    // that is negligible against G(rb), it is left out, and taken as its
    // error.
    Model lo = m;
    lo.z = lo.zhi = m.zlo;
    lo.sz = 0;
    double Lz, Ez;
    const double Fz = small_time_cdf(lo, r1, 1, &Lz, &Ez);
    if (!std::isfinite(Fz))
      return false;
    if (Fz * std::exp(Lz - S->L) <= kLeaveOut * S->G) {
      S->E += std::fmax(Fz, 0.0) * std::exp(Lz - S->L);
      return true;
    }
    double La, Ea, dGa[kD], dEa[kD];
    const double Ga = small_time_cdf(m, r1, parts, &La, &Ea,
                                     slopes ? dGa : nullptr, dEa,
                                     slopes ? &S->g1 : nullptr);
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
    for (int i = 0; i < kD && slopes; ++i) {
      S->dG[i] -= dGa[i] * sc;
      S->dE[i] += dEa[i] * sc;
    }
  }
  return true;
}

// The long times [rl, r2]: the start rule bounded at rl (into *P), then
// Kronrod panels in u, the worst bisected until the estimates are small
// enough; the integrals on the scale exp(*L). False where the bound needs
// more than kMaxGauss points or the panels do not converge.
bool long_part(const Model &m, double rl, double r2, bool slopes, Points *P,
               double *L, double *I, double *Id) {
  int n = 1;
  double E[kK];
  const int K = decays(rl / (m.a * m.a), E); // the most terms needed
  if (m.sz > 0) {
    double C, lr;
    n = bound_points(m, rl, slopes, &C, &lr);
    for (;; ++n) { // confirmed with the rule's own mean
      if (!n || n > kMaxGauss)
        return false;
      rule_points(m, n, K, P);
      double e, val;
      large_time(m, *P, rl, &e, &val, nullptr);
      if (C - n * lr - std::log(2 * val * std::sqrt(1 + m.eta * m.eta * rl)) <=
          std::log(kStartTol))
        break;
    }
  } else
    rule_points(m, 1, K, P);
  P->rl = rl;
  Piece pan[kMaxPieces];
  pan[0].ra = rl;
  pan[0].rb = r2;
  pan[0].ua = std::sqrt(rl);
  pan[0].ub = std::sqrt(r2);
  if (!panel_rule(m, *P, slopes, &pan[0]))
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
// (its start rule on kStartParts parts where one does not meet kTimeTol),
// with slopes its derivatives too, which leave its value as it is. False
// where the rules do not meet their tolerances.
struct Sums {
  double L, I;
  int parts; // of the short part's start rule
  Short S;
};

bool window_sums(const Model &m, double r1, double rl, double r2,
                 bool slopes, Sums *W) {
  double L = -INFINITY, I = 0, Id[kD];
  Points P;
  if (rl < r2 && !long_part(m, rl, r2, false, &P, &L, &I, Id))
    return false;
  Short &S = W->S;
  S.L = -INFINITY;
  S.G = S.E = 0;
  S.g1 = S.g2 = NAN;
  S.lg1 = S.lg2 = 0;
  for (int i = 0; i < kD; ++i)
    S.dG[i] = S.dE[i] = 0;
  for (W->parts = 1;; W->parts = kStartParts) {
    if (r1 < rl && !short_part(m, r1, std::fmin(r2, rl), r2 <= rl, W->parts,
                               slopes, &S))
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
    if (W->parts == kStartParts || !(r1 < rl))
      return false;
  }
}

// The integrals of g times the derivatives of log g over the window whose
// integral W has formed, on its scale (Id): the long times by long_part
// with slopes (into *P), the short times from W's short part where its
// derivatives meet kSlopeTol, else from the short part on kStartParts
// parts (into W).
bool slope_sums(const Model &m, double r1, double rl, double r2, Sums *W,
                Points *P, double *Id) {
  double L = -INFINITY, I = 0, Il[kD] = {0, 0, 0, 0, 0};
  P->n = 0; // formed by long_part
  P->rl = rl;
  if (rl < r2 && !long_part(m, rl, r2, true, P, &L, &I, Il))
    return false;
  const double sl = std::isfinite(L) ? std::exp(L - W->L) : 0;
  for (;;) {
    const Short &S = W->S;
    const double ss = std::isfinite(S.L) ? std::exp(S.L - W->L) : 0;
    bool ok = true;
    for (int i = 0; i < kD && ok; ++i) {
      Id[i] = sl * Il[i] + ss * S.dG[i];
      ok = ss * S.dE[i] <= kSlopeTol * std::fmax(std::fabs(Id[i]), W->I);
    }
    if (ok)
      return true;
    if (W->parts == kStartParts || !(r1 < rl))
      return false;
    W->parts = kStartParts;
    if (!short_part(m, r1, std::fmin(r2, rl), r2 <= rl, W->parts, true,
                    &W->S))
      return false;
  }
}

} // namespace

int window_fast(const Model &m, double t, double *ld, double *grad,
                int *gflag) {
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
  // A range reaching a boundary takes its one-sided derivatives from
  // window_gradient (the passages from the boundary itself are not in g).
  const bool slopes = grad && !(m.sz > 0 && (m.zlo == 0 || m.zhi == m.a));
  Sums V;
  if (!window_sums(m, r1, rl, r2, slopes, &V))
    return 0;
  const double lwp = V.L + std::log(V.I);
  *ld = lwp - std::log(w);
  if (!std::isfinite(*ld))
    return 0;
  if (!grad)
    return 1;
  Points P;
  double Id[kD];
  if (!slopes || !slope_sums(m, r1, rl, r2, &V, &P, Id))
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
      if (!node_g(m, P, rr[k], &e, &val, nullptr))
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
