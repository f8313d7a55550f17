// Plays games by the million: every allocation asked for, games seed,
// seed+1, ... for each, shared out among worker processes. Each worker is a
// process of its own because the game keeps its state in globals; the
// results are counts and per-game values put back in game order, so they do
// not depend on the number of workers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/play.h"
#include "sim/tally.h"

namespace sim {

struct Job {
    std::vector<Allocation> allocations;
    std::uint32_t games = 0;  // per allocation
    std::uint32_t seed = 0;   // game i plays with seed + i
    Answers answers{};
};

struct Results {
    std::vector<Tally> tallies;                // one per allocation, in order
    std::vector<std::int32_t> province_ranks;  // every game's, in game order
};

// Games done so far and in all; called now and then from the waiting parent.
using Progress = std::function<void(std::uint64_t done, std::uint64_t all)>;

// Runs the job on `workers` processes (one: in this process). Throws
// std::runtime_error when a worker cannot be started or fails.
Results run(const Job& job, unsigned workers, const Progress& progress = {});

// The 891 allocations the allocation screen accepts, in order.
std::vector<Allocation> all_allocations();

}  // namespace sim
