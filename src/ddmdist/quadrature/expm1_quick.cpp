// expm1_quick: exp(x) - 1 for the drift rules' sums, by expm1 where |x| <
// kExpm1Below, where the difference would cancel, and as exp(x) - 1
// beyond (within 3 eps of expm1 there, and several times faster).

#include "ddmdist/quadrature/quadrature.h"

#include <cmath>

namespace velkor {
namespace dist {
namespace {

constexpr double kExpm1Below = 0.5;

} // namespace

double expm1_quick(double x) {
  return std::fabs(x) < kExpm1Below ? std::expm1(x) : std::exp(x) - 1;
}

} // namespace dist
} // namespace velkor
