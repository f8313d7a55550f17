// What a run found, as a table for people, CSV or JSON for programs, a
// histogram for the terminal and an SVG chart.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/options.h"
#include "sim/run.h"
#include "sim/tally.h"

namespace sim {

constexpr std::array<double, 5> kPercentiles = {0.05, 0.25, 0.5, 0.75, 0.95};

struct EndingShare {
    std::uint64_t games;
    double share;
    Interval interval;
};

// One allocation's figures.
struct Summary {
    Allocation allocation{};
    std::uint64_t games = 0;
    EndingShare marks{}, qiangji{}, not_admitted{}, admitted{};  // admitted: either way
    double applied = 0;                                          // share that applied
    std::array<int, 5> total{};                                  // at kPercentiles
    std::array<int, 5> province_rank{};
    std::array<std::array<int, 5>, 4> mock_rank{};
    int marks_line = -1, qiangji_line = -1;  // see threshold_total
    std::uint32_t dropped_after = 0;         // --race: games played before it was dropped
};

// Summaries in the job's order.
std::vector<Summary> summarise(const Job& job, const Results& results);
// Best chance of admission first (after --race, those never dropped before
// those dropped, the latest dropped first); ties keep the job's order.
void rank_by_admission(std::vector<Summary>& summaries);
// Each ranked summary's place: equal shares share a place ("1, 2, 2, 4").
std::vector<std::size_t> places(const std::vector<Summary>& ranked);
// Whether the 95 % intervals of the admission share overlap: the two cannot
// be told apart at the games played.
bool overlap(const Summary& a, const Summary& b);
// Games per allocation at which intervals around shares `high` > `low`
// would no longer overlap, if the shares held; 0 when they never would
// (equal shares) or only past ten billion.
std::uint64_t games_to_separate(double high, double low);

std::string table_text(const std::vector<Summary>& summaries, const Options& o);
std::string histogram_text(const Tally& tally, const Summary& summary, int width = 80);
// After --race: the games played against a flat --all giving every
// allocation the games of the most played one.
std::string race_text(std::uint64_t played, std::size_t allocations, std::uint64_t most);
std::string csv_text(const std::vector<Summary>& summaries, const Options& o);
std::string json_text(const std::vector<Summary>& summaries, const Options& o);
// One allocation: its totals by ending with the admission lines. Many: the
// best `top` allocations' chance of admission with their intervals.
std::string svg_chart(const std::vector<Summary>& summaries, const std::vector<Tally>& tallies,
                      const Options& o);

}  // namespace sim
