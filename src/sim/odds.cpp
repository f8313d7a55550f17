/*
 * Plays a run of seeded games in this process, counts how they ended and renders the counts as
 * JSON or as a line of Chinese. play_odds fills the counts and then their intervals, and both
 * renderers read them from the same Odds. An ending's number is its index in the arrays and in the
 * word tables, which is why slot 0 stays empty. answers_of turns a game's recorded letters into
 * the answers such a run takes.
 */
#include "sim/odds.h"

#include <cstdio>

namespace sim {
namespace {

const char* const kWords[4] = {"", "admitted", "qiangji", "missed"};
const char* const kZh[4] = {"", "考入青穹", "强基计划", "未被录取"};

}  // namespace

Odds play_odds(const Allocation& allocation, const Answers& answers, std::uint64_t games,
               unsigned seed) {
    Odds odds;
    odds.games = games;
    odds.seed = seed;
    for (std::uint64_t i = 0; i < games; ++i) {
        const Outcome out = play_silent(static_cast<unsigned>(seed + i), allocation, answers);
        // A game with an ending outside 1 to 3 still belongs to `games` but enters no slot, so the
        // shares would then sum to less than 1.
        if (out.ending >= 1 && out.ending <= 3) ++odds.endings[out.ending];
    }
    for (std::size_t e = 1; e <= 3; ++e) odds.intervals[e] = wilson95(odds.endings[e], games);
    return odds;
}

Answers answers_of(const std::string& given) {
    Answers answers{Answer::random, Answer::random, Answer::random};
    // Letters past the third are ignored, and missing ones stay random: "yn" gives yes, no,
    // random.
    for (std::size_t q = 0; q < given.size() && q < answers.size(); ++q)
        answers[q] = given[q] == 'y' ? Answer::yes : given[q] == 'n' ? Answer::no : Answer::random;
    return answers;
}

std::string odds_json(const Odds& odds) {
    std::string out = "{\"games\":" + std::to_string(odds.games) +
                      ",\"seed\":" + std::to_string(odds.seed) + ",\"endings\":[";
    for (std::size_t e = 1; e <= 3; ++e) {
        char figures[160];
        // With no games the share is 0: dividing would give NaN, which JSON cannot hold.
        const double share = odds.games == 0 ? 0.0
                                             : static_cast<double>(odds.endings[e]) /
                                                   static_cast<double>(odds.games);
        std::snprintf(figures, sizeof figures, "\"share\":%.6f,\"low\":%.6f,\"high\":%.6f}", share,
                      odds.intervals[e].low, odds.intervals[e].high);
        out += std::string(e > 1 ? "," : "") + "{\"ending\":\"" + kWords[e] +
               "\",\"count\":" + std::to_string(odds.endings[e]) + "," + figures;
    }
    return out + "]}";
}

std::string odds_text(const Odds& odds) {
    std::string out = "同样的分配和回答，" + std::to_string(odds.games) + " 局里：";
    for (std::size_t e = 1; e <= 3; ++e) {
        char figures[96];
        const double share = odds.games == 0 ? 0.0
                                             : 100.0 * static_cast<double>(odds.endings[e]) /
                                                   static_cast<double>(odds.games);
        // The interval ends are stored as fractions and scaled here, while `share` is a percentage
        // already.
        std::snprintf(figures, sizeof figures, " %.1f%%（%.1f–%.1f%%）", share,
                      100 * odds.intervals[e].low, 100 * odds.intervals[e].high);
        out += std::string(e > 1 ? "，" : "") + kZh[e] + figures;
    }
    return out;
}

}  // namespace sim
