// Ten-point quadrature rules, nodes in ascending order and each weight
// beside its node. The values are the standard ones rounded to at most 15
// significant digits and are used as they stand: the Hermite weights over
// sqrt(pi) sum to 1 - 4.3e-14, not to 1.
#ifndef VELKOR_CDF_QUADRATURE_H
#define VELKOR_CDF_QUADRATURE_H

#include "cdf/cdf.h"

namespace velkor {
namespace cdf {

// Gauss-Hermite, weight function exp(-u^2).
constexpr double kHermiteNode[kNodes] = {
    -3.43615911883774, -2.53273167423279, -1.75668364929988,
    -1.03661082978951, -0.3429013272237,  0.3429013272237,
    1.03661082978951,  1.75668364929988,  2.53273167423279,
    3.43615911883774};
constexpr double kHermiteWeight[kNodes] = {
    7.64043286e-06,  0.00134364574678, 0.03387439445548, 0.2401386110823,
    0.6108626337353, 0.6108626337353,  0.2401386110823,  0.03387439445548,
    0.00134364574678, 7.64043286e-06};

// Gauss-Legendre on [-1, 1]; the weights sum to 2.
constexpr double kLegendreNode[kNodes] = {
    -0.973906528517172, -0.865063366688985, -0.679409568299024,
    -0.433395394129247, -0.148874338981631, 0.148874338981631,
    0.433395394129247,  0.679409568299024,  0.865063366688985,
    0.973906528517172};
constexpr double kLegendreWeight[kNodes] = {
    0.066671344308688, 0.149451349150581, 0.219086362515982,
    0.269266719309996, 0.295524224714753, 0.295524224714753,
    0.269266719309996, 0.219086362515982, 0.149451349150581,
    0.066671344308688};

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrtPi = 1.7724538509055159;

} // namespace cdf
} // namespace velkor

#endif
