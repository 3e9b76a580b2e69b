// The model at a position, and the derivatives of one in the parameters
// of the call.
#include "ddmdist/constant/constant.h"

#include <cmath>
#include <cstddef>

namespace velkor {
namespace dist {

Model model_at(const Args &g, int i, bool rule) {
  return make_model(at(g, 0, i), at(g, 1, i), at(g, 2, i), at(g, 3, i),
                    at(g, 4, i), at(g, 5, i), at(g, 6, i), at(g, 7, i),
                    at(g, 8, i), rule);
}

// The gradient's columns a, v, z, Ter, eta, sz, st, as the model's
// derivatives (s = 1, the boundary's own coordinates) are indexed.
constexpr int kGradColumn[kModelSlopes] = {kDa, kDv, kDz, kDTer, kDeta,
                                           kDsz, kDst};

void user_gradient(const double *d, double x, double s, int i, int n,
                   double na_value, double *out) {
  double u[kModelSlopes];
  bool na = false;
  for (int c = 0; c < kModelSlopes; ++c) {
    u[c] = d[c];
    na = na || std::isnan(d[c]);
  }
  if (na) {
    for (int c = 0; c < kModelSlopes; ++c)
      out[i + size_t(n) * c] = na_value;
    return;
  }
  for (int c = kDa; c <= kDsz; ++c)
    u[c] /= s;
  if (x == 1) {
    u[kDa] += u[kDz];
    u[kDv] = -u[kDv];
    u[kDz] = -u[kDz];
  }
  for (int c = 0; c < kModelSlopes; ++c)
    out[i + size_t(n) * c] = u[kGradColumn[c]];
}

} // namespace dist
} // namespace velkor
