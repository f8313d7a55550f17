// --all --race: every allocation plays in rounds, and those whose chance of
// admission is clearly below the best one's stop playing. Games keep their
// seeds (game i of an allocation plays with seed + i), so every game played
// is one that --replay shows.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/run.h"

namespace sim {

struct Race {
    Results results;  // per allocation, in the job's order
    // Games an allocation played before it was dropped; 0: it never was.
    std::vector<std::uint32_t> dropped_after;
    std::uint64_t games = 0;  // played in all
    int rounds = 0;
};

// Rounds of 1000 games per allocation still in, doubling the games played
// each round, until one allocation is left or they have played job.games.
// After each round, an allocation goes whose 95 % interval lies wholly below
// the interval of the one with the highest lower end. `progress` hears the
// round's games.
Race race(const Job& job, unsigned workers,
          const std::function<void(int round, std::size_t in, std::uint64_t done,
                                   std::uint64_t all)>& progress = {});

}  // namespace sim
