// The large-time series of window_fast: the drift factor over a set of
// times as a Taylor series (drift_series), g and its derivatives at one
// decision time on the start rule (large_time), and g at a panel's times
// with the start points separated from the times (large_times).

#include "ddmdist/density/window_fast.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace fast {

constexpr double kInverse[kMaxTaylor + 2] = {
    0,         1,         1.0 / 2,  1.0 / 3,  1.0 / 4,  1.0 / 5,  1.0 / 6,
    1.0 / 7,   1.0 / 8,   1.0 / 9,  1.0 / 10, 1.0 / 11, 1.0 / 12, 1.0 / 13};

// The drift factor over a set of times as a Taylor series: at point j and
// time i, exp(dq_j y_i), dq_j = (eta^2 (z_j^2 - c^2) - 2v (z_j - c))/2,
// y_i = 1/D_i, is wt_j exp(dq_j y0) times the series of exp(dq_j (y_i -
// y0)) to the order M whose remainder is below kTaylorTol over the times
// (y0 the middle of their y); A[j][l] = wt_j exp(dq_j y0) dq_j^l/l!. False
// where M would exceed kMaxTaylor.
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
                double *val, double *d, const Drift *F,
                const double *Ek, int Kk) {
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
// takes the times one by one). With nd, it keeps there what the
// derivatives' pass over the same 15 times takes again.
bool large_times(const Model &m, const Points &P, const double *r, int N,
                 double *e, double *val, Nodes *nd) {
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

} // namespace fast
} // namespace dist
} // namespace velkor
