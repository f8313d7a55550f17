/*
 * Computes the 95% Wilson score interval for a rate seen as k successes in n trials.
 */
#include "sim/interval.h"

#include <algorithm>
#include <cmath>

namespace sim {

Interval wilson95(std::uint64_t k, std::uint64_t n) {
    if (n == 0) return {0, 0};
    const double z = 1.959963984540054;
    const double nn = static_cast<double>(n);
    const double p = static_cast<double>(k) / nn;
    const double denominator = 1 + z * z / nn;
    const double centre = (p + z * z / (2 * nn)) / denominator;
    const double half = z * std::sqrt(p * (1 - p) / nn + z * z / (4 * nn * nn)) / denominator;
    // For k = 0 and n = 10 this gives 0 to about 0.28; the clamps absorb rounding just outside 0
    // to 1.
    return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

}  // namespace sim
