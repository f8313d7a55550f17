// What the benchmarks share: a typical game's text, and a game played
// through any backend with every wait answered at once.
#pragma once

#include <string>

#include "console/backend.h"
#include "sim/play.h"

namespace bench {

// The allocation and answers every benchmarked game uses.
constexpr sim::Allocation kAllocation{5, 5, 5, 5};
constexpr sim::Answers kAnswers{sim::Answer::yes, sim::Answer::yes, sim::Answer::yes};

// The text of the game seeded with 1.
std::string typical_transcript();

// Plays the game seeded with `seed` from day 1 through `backend`, which
// answers its own waits.
void play_through(unsigned seed, console_IO::Backend& backend);

// A click on ( Yes ).
constexpr coordinate kYes{5, 29};

}  // namespace bench
