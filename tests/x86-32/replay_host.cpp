// A stand-in for R that replays a recorded sequence of host draws, so that
// the simulators compiled for 32-bit x86 (-m32 -msse2 -mfpmath=sse) can be
// run on the draws that R made for velkor's 64-bit build.
//
// Input (stdin, doubles in any strtod form, hex floats for exactness):
//   zigpath | zigpath2
//   v a z s eta2 sz Ter st n dt
//   M, then M draws: "U lo hi value" (Rf_runif) or "N mu sd value" (Rf_rnorm)
// Every host draw must match the next record in kind and arguments (bit for
// bit, NaN matching NaN); otherwise the run stops with exit code 2.
// Output: status, then "upper" and "lower" lines with the n entries of each
// result vector in hex (%a).
#include "host/entry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxDraws = 1 << 20;
constexpr int kMaxTrials = 4096;

struct Draw {
  char kind;
  double p1, p2, value;
};
Draw draws[kMaxDraws];
int n_draws = 0, next_draw = 0;

bool same(double x, double y) {
  return (std::isnan(x) && std::isnan(y)) ||
         std::memcmp(&x, &y, sizeof x) == 0;
}

double replay(char kind, double p1, double p2) {
  if (next_draw >= n_draws) {
    std::fprintf(stderr, "draw %d: stream exhausted\n", next_draw);
    std::exit(2);
  }
  const Draw &d = draws[next_draw];
  if (d.kind != kind || !same(d.p1, p1) || !same(d.p2, p2)) {
    std::fprintf(stderr, "draw %d: called %c(%a, %a), recorded %c(%a, %a)\n",
                 next_draw, kind, p1, p2, d.kind, d.p1, d.p2);
    std::exit(2);
  }
  ++next_draw;
  return d.value;
}

double read_double() {
  char buf[64];
  if (std::scanf("%63s", buf) != 1)
    std::exit(4);
  return std::strtod(buf, nullptr);
}

} // namespace

extern "C" {
void GetRNGstate(void) {}
void PutRNGstate(void) {}
void R_CheckUserInterrupt(void) {}
double Rf_runif(double lo, double hi) { return replay('U', lo, hi); }
double Rf_rnorm(double mu, double sd) { return replay('N', mu, sd); }
void Rf_error(const char *fmt, ...) {
  std::printf("error %s\n", fmt);
  std::exit(3);
}
}

int main() {
  char which[16];
  if (std::scanf("%15s", which) != 1)
    return 4;
  double v = read_double(), a = read_double(), z = read_double(),
         s = read_double(), eta2 = read_double(), sz = read_double(),
         Ter = read_double(), st = read_double();
  int n = static_cast<int>(read_double());
  double dt = read_double();
  n_draws = static_cast<int>(read_double());
  if (n < 0 || n > kMaxTrials || n_draws < 0 || n_draws > kMaxDraws)
    return 4;
  for (int i = 0; i < n_draws; ++i) {
    char kind[4];
    if (std::scanf("%3s", kind) != 1)
      return 4;
    draws[i].kind = kind[0];
    draws[i].p1 = read_double();
    draws[i].p2 = read_double();
    draws[i].value = read_double();
  }
  static double upper[kMaxTrials], lower[kMaxTrials];
  for (int i = 0; i < n; ++i)
    upper[i] = lower[i] = 99;
  int status = 7;
  if (std::strcmp(which, "zigpath") == 0)
    zigpath(&v, &a, &z, &s, &eta2, &sz, &Ter, &st, &n, &status, upper, lower);
  else
    zigpath2(&v, &a, &z, &s, &eta2, &sz, &Ter, &st, &n, &status, &dt, upper,
             lower);
  if (next_draw != n_draws) {
    std::fprintf(stderr, "%d of %d draws used\n", next_draw, n_draws);
    return 2;
  }
  std::printf("status %d\nupper", status);
  for (int i = 0; i < n; ++i)
    std::printf(" %a", upper[i]);
  std::printf("\nlower");
  for (int i = 0; i < n; ++i)
    std::printf(" %a", lower[i]);
  std::printf("\n");
  return 0;
}
