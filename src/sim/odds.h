// How often an allocation and a player's answers reach each ending: the
// simulator's games (seeds S to S+games-1), played in this process, for a
// game's result screen or its record.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/interval.h"
#include "sim/play.h"

namespace sim {

struct Odds {
    std::uint64_t games = 0;
    unsigned seed = 1;
    std::array<std::uint64_t, 4> endings{};  // by Ending; 0 unused
    std::array<Interval, 4> intervals{};     // Wilson's 95 %
};

Odds play_odds(const Allocation& allocation, const Answers& answers, std::uint64_t games,
               unsigned seed);

// A game's answers as it gave them ("yyn"): the questions in the order it
// asks them; one it did not answer is random.
Answers answers_of(const std::string& given);

// {"games":…,"seed":…,"endings":[{"ending":"admitted","count":…,"share":…,
// "low":…,"high":…},…]}, shares as fractions.
std::string odds_json(const Odds& odds);
// One line in Chinese: 考入青穹 12.3%（11.7–12.9%）…
std::string odds_text(const Odds& odds);

}  // namespace sim
