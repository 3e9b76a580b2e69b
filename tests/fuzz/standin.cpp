// R services for the fuzz targets. Rf_runif and Rf_rnorm follow R's
// conventions for degenerate arguments (NaN for bad bounds, the bound or
// the mean when the range or sd is 0), which the walks rely on.
#include "standin.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace standin {

State state;

void reset(uint64_t seed, long long interrupt_at) {
  state.rng = seed * 2685821657736338717ULL + 1;
  state.draws = 0;
  state.draw_budget = 100000000;
  state.polls = 0;
  state.interrupt_at = interrupt_at;
  state.loads = state.stores = 0;
  state.stored_last = true;
  state.message = nullptr;
}

namespace {

double unit() {
  // xorshift64*, top 53 bits, strictly inside (0, 1).
  for (;;) {
    state.rng ^= state.rng >> 12;
    state.rng ^= state.rng << 25;
    state.rng ^= state.rng >> 27;
    const uint64_t r = state.rng * 2685821657736338717ULL;
    const double u = static_cast<double>(r >> 11) * 0x1p-53;
    if (u > 0)
      return u;
  }
}

void count_draw() {
  state.stored_last = false;
  if (++state.draws > state.draw_budget) {
    std::fprintf(stderr, "walk drew more than %lld variates\n",
                 state.draw_budget);
    std::abort();
  }
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const double kOdd[] = {
    kNaN, kInf, -kInf, 0.0, -0.0, -1, 1e-300, -1e-300, 1e300, -1e300,
    1e-7, 0x1.ad7f29abcaf48p-24 /* next above 1e-7 */,
    0x1.ad7f29abcaf47p-24 /* next below 1e-7 */, -1e-7, 1e-29, 0.001,
    0.0011, 1e-9, 5e-5, 0.5, 1, 2, 0.01, 0.02, 0.04, 0.05, 0.06, 0.1, 0.12,
    0.2, 0.25, 0.3, 0.35, 0.4, -0.25, 3, 2000, 4.9e-324, 1.7976931348623157e308};

} // namespace

double odd_value(unsigned index) { return kOdd[index % odd_count()]; }
unsigned odd_count() { return sizeof kOdd / sizeof kOdd[0]; }

} // namespace standin

using standin::state;

extern "C" {

void GetRNGstate(void) { ++state.loads; }

void PutRNGstate(void) {
  ++state.stores;
  state.stored_last = true;
}

double Rf_runif(double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b) || b < a)
    return std::numeric_limits<double>::quiet_NaN();
  if (a == b)
    return a;
  standin::count_draw();
  return a + (b - a) * standin::unit();
}

double Rf_rnorm(double mu, double sigma) {
  if (std::isnan(mu) || !std::isfinite(sigma) || sigma < 0)
    return std::numeric_limits<double>::quiet_NaN();
  if (sigma == 0 || !std::isfinite(mu))
    return mu;
  standin::count_draw();
  const double u1 = standin::unit(), u2 = standin::unit();
  return mu + sigma * std::sqrt(-2 * std::log(u1)) *
                  std::cos(6.283185307179586 * u2);
}

void R_CheckUserInterrupt(void) {
  if (++state.polls == state.interrupt_at)
    std::longjmp(state.leave, static_cast<int>(standin::Exit::interrupt));
}

void Rf_error(const char *fmt, ...) {
  // The core passes ("%s", message).
  va_list ap;
  va_start(ap, fmt);
  state.message = va_arg(ap, const char *);
  va_end(ap);
  std::longjmp(state.leave, static_cast<int>(standin::Exit::error));
}

// x^n by repeated squaring; NaN gives NaN, non-finite x the C pow.
double R_pow_di(double x, int n) {
  if (std::isnan(x))
    return x;
  if (n == 0)
    return 1;
  if (!std::isfinite(x))
    return std::pow(x, static_cast<double>(n));
  const bool negative = n < 0;
  unsigned m = negative ? -static_cast<unsigned>(n) : static_cast<unsigned>(n);
  double xn = 1;
  for (;;) {
    if (m & 1u)
      xn *= x;
    if ((m >>= 1) != 0)
      x *= x;
    else
      break;
  }
  return negative ? 1 / xn : xn;
}

} // extern "C"
