// Plays games by the million: every allocation asked for, games seed,
// seed+1, ... for each, shared out among worker processes. Each worker is a
// process of its own because the game keeps its state in globals; the
// results are counts, so they do not depend on the number of workers.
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
    std::vector<Tally> tallies;              // one per allocation, in order
    std::vector<RankCounts> province_ranks;  // one per allocation, in order
    unsigned workers = 1;                    // processes that played
};

// Games done so far and in all; called now and then from the waiting parent.
using Progress = std::function<void(std::uint64_t done, std::uint64_t all)>;

// Runs the job on `workers` processes (one: in this process; never more
// than there are games). Throws std::runtime_error when a worker cannot be
// started or fails. SIGINT, SIGTERM or SIGHUP to this process stop the
// workers and then end it as the signal would; a worker whose parent is
// gone stops by itself.
Results run(const Job& job, unsigned workers, const Progress& progress = {});

// The 891 allocations the allocation screen accepts, in order.
std::vector<Allocation> all_allocations();

}  // namespace sim
