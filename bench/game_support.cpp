/*
 * Plays the benchmarks' games with one fixed allocation, into a string or through a backend.
 */
#include "game_support.h"

#include "sim/play.h"

namespace bench {

std::string typical_transcript() {
    std::string text;
    sim::play_text(1, kAllocation, kAnswers, text);
    return text;
}

void play_through(unsigned seed, console_IO::Backend& backend) {
    sim::play_on(seed, kAllocation, backend);
}

}  // namespace bench
