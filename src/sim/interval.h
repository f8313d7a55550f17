// Wilson's 95 % interval for a share of games.
#pragma once

#include <cstdint>

namespace sim {

struct Interval {
    double low, high;
};
// For k successes in n trials.
Interval wilson95(std::uint64_t k, std::uint64_t n);

}  // namespace sim
