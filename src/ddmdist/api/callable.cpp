// The C-callable routine: log densities of n trials and their gradient
// for compiled code outside the package, without R.
#include "ddmdist/api/api.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace velkor {
namespace dist {

namespace {

// R's NA for doubles (a NaN with payload 1954), made without reading R.
double na_bits() {
  const uint64_t bits = 0x7FF00000000007A2ULL;
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// The log densities of n trials and their gradient without R (see
// inst/include/velkor.h); memory from one malloc'd block. Nothing is kept
// between calls, so the cost of threads is not measured: the caller's
// count is the most, taken where it pays on an idle machine.
int loglik_gradient(int n, const double *t, const int *response,
                    const double *const par[7], double s, int threads,
                    double *logdens, double *grad) {
  if (n < 0 || (n > 0 && (!t || !response || !logdens)) ||
      !(s > 0 && s < INFINITY))
    return -1;
  for (int c = 0; c < 7; ++c)
    if (n > 0 && !par[c])
      return -1;
  for (int i = 0; i < n; ++i)
    if (!valid_trial(response[i], par[0][i], par[1][i], par[2][i],
                     par[3][i], par[4][i], par[5][i], par[6][i]))
      return -1;
  const int workers = threads < 1 ? 1 : std::min(threads, kMaxWorkers);
  const size_t bytes = block_bytes(n, sizeof(double)) +
                       evaluate_bytes(kTimeConstant, kLogDensity, n, workers,
                                      grad != nullptr);
  char *block = static_cast<char *>(std::malloc(bytes));
  if (!block)
    return -2;
  Arena ar = {aligned(block), block + bytes};
  double *x = static_cast<double *>(take(&ar, n, sizeof(double)));
  for (int i = 0; i < n; ++i)
    x[i] = response[i] == 2 ? 1 : 0;
  Args g;
  g.n = n;
  g.ncol = kCols;
  g.t = t;
  g.col[0] = x;
  for (int c = 0; c < 7; ++c)
    g.col[c + 1] = par[c];
  g.col[8] = &s;
  for (int c = 0; c < kCols; ++c)
    g.len[c] = c == 8 ? 1 : n;
  g.na = na_bits();
  int gflag = 0;
  const int flag =
      evaluate(kTimeConstant, kLogDensity, g, logdens, grad, &gflag,
               idle_threads(workers), &ar, false);
  std::free(block);
  return flag | gflag << 3;
}

} // namespace

} // namespace dist
} // namespace velkor

extern "C" {

// The log densities of n trials and their gradient, for compiled code
// outside the package (inst/include/velkor.h); registered as a C-callable
// routine. Never calls R.
int velkor_loglik_gradient(int n, const double *t, const int *response,
                                  const double *a, const double *v,
                                  const double *z, const double *Ter,
                                  const double *eta, const double *sz,
                                  const double *st, double s, int threads,
                                  double *logdens, double *grad) {
  const double *const par[7] = {a, v, z, Ter, eta, sz, st};
  return velkor::dist::loglik_gradient(n, t, response, par, s, threads,
                                       logdens, grad);
}

} // extern "C"
