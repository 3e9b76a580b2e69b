// The start rule of window_fast: the n-point Gauss rule over the model's
// start range with the sines and cosines of its points (rule_points), and
// the fewest points whose error bound on the Bernstein ellipse meets the
// rule's tolerance at the start of the long times (bound_points).

#include "ddmdist/density/window_fast.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace fast {

constexpr double kLog64over15 = 1.4504407402749723; // log(64/15)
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

// The fewest Gauss points whose error bound at decision time rl (rl/a^2
// >= kLargeTime) is below kStartTol of the mean there, the mean taken as
// twice the centre's value; the bound over the mean is then
// exp(*C - n *lr)/mean at the rho chosen, for the caller to confirm with
// the rule's own mean. The decays carry k^2, for the derivatives' series
// (the values' bound is below it). E: the K decays at rl. 0 where more
// than kMaxGauss points would be needed.
int bound_points(const Model &m, double rl, const double *E, int K,
                 double *C, double *lr) {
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
  const double lt = kLogStartTol + std::log(I);
  int best = kMaxGauss + 1;
  for (int q = 0; q < kRhos; ++q) {
    const double rho = kRho[q];
    const double al = 0.5 * (rho + 1 / rho), be = 0.5 * (rho - 1 / rho);
    const double gk = std::exp(kPi * h * be / a);
    double S = 0, g = 1;
    for (int k = 0; k < K; ++k) {
      g *= gk;
      S += E[k] * (double(k + 1) * (k + 1)) * g;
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

} // namespace fast
} // namespace dist
} // namespace velkor
