// The time-varying model's solve, readout and walk (src/ddmdist/varying)
// on grids drawn to favour odd values: steps, drifts and boundaries
// ordinary or extreme, boundaries that nearly meet or cross, starts on and
// next to the boundaries, tolerances from loose to tiny, times NaN,
// infinite and far past the grid. For each it checks that every call
// returns; that tv_check refuses what the solve cannot take and the solve
// takes the rest; that the solve's densities are finite whenever its error
// estimate is finite, its error is >= 0 (or NaN-free infinite) and its
// spatial points within their range; that the readout's values are NaN
// only for NaN times or (densities) past the grid's end, and its
// distribution function lies between 0 and the grid's total where the
// densities are >= 0; and that a walk's decision time is NaN or within the
// grid.
#include "ddmdist/varying/varying.h"
#include "input.h"

#include <cmath>
#include <cstdint>

namespace {

using namespace velkor::dist;

constexpr int kMaxGrid = 48;

double ordinary(fuzz::Input &in, double lo, double hi) {
  return lo + (hi - lo) * in.byte() / 255.0;
}

// Mostly ordinary, sometimes odd.
double value(fuzz::Input &in, double lo, double hi) {
  if (in.byte() < 200)
    return ordinary(in, lo, hi);
  return in.number();
}

uint64_t rng_state = 88172645463325252ULL;
double uniform_draw(void *) {
  rng_state ^= rng_state << 13;
  rng_state ^= rng_state >> 7;
  rng_state ^= rng_state << 17;
  return (rng_state >> 11) * (1.0 / 9007199254740992.0);
}
double normal_draw(void *st) {
  double u = uniform_draw(st), v = uniform_draw(st);
  if (u <= 0)
    u = 1e-300;
  return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Input in{data, size};
  const int N = 2 * in.integer(1, kMaxGrid / 2);
  const double h = value(in, 1e-4, 0.05);
  const double a = value(in, 0.02, 3), s = value(in, 0.05, 1.5);
  double M[kMaxGrid + 1], U[kMaxGrid + 1], L[kMaxGrid + 1];
  const int drift = in.integer(0, 3), bound = in.integer(0, 3);
  const double v = value(in, -3, 3), c = value(in, -2, 2);
  for (int k = 0; k <= N; ++k) {
    const double t = k * h;
    switch (drift) {
    case 0: M[k] = v * t; break;
    case 1: M[k] = k < N / 2 ? v * t : v * (N / 2) * h - v * (t - N / 2 * h); break;
    case 2: M[k] = v * t + c * std::sqrt(t); break;
    default: M[k] = k == 0 ? 0 : M[k - 1] + value(in, -0.1, 0.1); break;
    }
    double half = a / 2;
    switch (bound) {
    case 0: break;
    case 1: half = a / 2 - c * t; break;
    case 2: half = a / 2 * (1 - 0.9 * (1 - std::exp(-t / (h * N / 2)))); break;
    default: half = a / 2 * (1 + value(in, -0.5, 0.5)); break;
    }
    U[k] = a / 2 + half;
    L[k] = a / 2 - half;
  }
  double start[3];
  start[0] = in.integer(0, 3) == 3 ? in.number() : in.integer(0, 2);
  switch (in.integer(0, 3)) {
  case 0: start[1] = a / 2; break;
  case 1: start[1] = L[0] + (U[0] - L[0]) * in.byte() / 255.0; break;
  case 2: start[1] = std::nextafter(U[0], 0.0); break;
  default: start[1] = in.number(); break;
  }
  start[2] = in.integer(0, 2) == 0 ? in.number() : value(in, 0, a);
  if (start[0] == kStartBeta) {
    start[1] = value(in, 0.5, 12);
    start[2] = value(in, 0.5, 12);
  }
  const double tols[] = {1e-2, 1e-4, 1e-6, 0.5};
  const double tol = in.byte() < 240 ? tols[in.byte() % 4] : in.number();

  const TvCheck chk = tv_check(h, M, U, L, N + 1, start, s, tol);
  if (chk.fault == kTvOk) {
    TvProblem pb = {h, N, M, U, L, int(start[0]), start[1], start[2], s,
                    -1, -1};
    static double work[200000];
    FUZZ_CHECK(tv_solve_work(N) <= sizeof work / sizeof work[0]);
    double gu[kMaxGrid + 1], gl[kMaxGrid + 1], survival = 0;
    int nx = 0;
    const double err = tv_solve(pb, tol, gu, gl, &survival, &nx, work);
    FUZZ_CHECK(!std::isnan(err) && err >= 0);
    FUZZ_CHECK(nx >= kMinIntervals && nx <= kMaxIntervals);
    if (std::isfinite(err)) {
      bool positive = true;
      for (int k = 0; k <= N; ++k) {
        FUZZ_CHECK(std::isfinite(gu[k]) && std::isfinite(gl[k]));
        positive = positive && gu[k] >= 0 && gl[k] >= 0;
      }
      FUZZ_CHECK(std::isfinite(survival));
      // The readout at odd times.
      double C[kMaxGrid + 1];
      grid_cumulative(gu, N, h, C);
      for (int r = 0; r < 6; ++r) {
        double t;
        switch (in.integer(0, 5)) {
        case 0: t = NAN; break;
        case 1: t = INFINITY; break;
        case 2: t = -INFINITY; break;
        case 3: t = N * h * 10; break;
        case 4: t = in.number(); break;
        default: t = N * h * in.byte() / 200.0; break;
        }
        const int what = in.integer(0, 1), nd = in.integer(0, 1);
        const double Ter = value(in, 0, 0.5), w = std::fabs(value(in, 0, 0.3));
        if (!std::isfinite(Ter) || !std::isfinite(w))
          continue;
        bool past = false;
        const double x = tv_value_at(gu, C, N, h, what, nd, Ter, w, t, &past);
        if (std::isnan(x))
          FUZZ_CHECK(std::isnan(t) || (what == 0 && past));
        if (what == 1 && positive && !std::isnan(t))
          FUZZ_CHECK(x >= -1e-12 * C[N] && x <= C[N] * (1 + 1e-12) + 1e-300);
      }
    }
  } else {
    FUZZ_CHECK(chk.k >= 0 && chk.k <= N);
  }

  // One walk on the same grid where the boundaries stay apart.
  bool apart = std::isfinite(s) && s > 0;
  double mu[kMaxGrid];
  for (int k = 0; k <= N && apart; ++k) {
    apart = std::isfinite(U[k]) && std::isfinite(L[k]) && U[k] > L[k];
    if (k < N) {
      mu[k] = (M[k + 1] - M[k]) / h;
      apart = apart && std::isfinite(mu[k]);
    }
  }
  if (apart && std::isfinite(h) && h > 0) {
    WalkDraws rng = {normal_draw, uniform_draw, nullptr};
    bool up = false;
    const double x0 = (U[0] + L[0]) / 2;
    const double t = walk_trial(N, h, mu, U, L, x0, s, rng, &up);
    FUZZ_CHECK(std::isnan(t) || (t >= 0 && t <= N * h * (1 + 1e-12)));
  }
  return 0;
}
