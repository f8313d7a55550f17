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
};

// Summaries in the job's order.
std::vector<Summary> summarise(const Job& job, const Results& results);
// Best chance of admission first; ties keep the job's order.
void rank_by_admission(std::vector<Summary>& summaries);

std::string table_text(const std::vector<Summary>& summaries, const Options& o);
std::string histogram_text(const Tally& tally, const Summary& summary, int width = 80);
std::string csv_text(const std::vector<Summary>& summaries, const Options& o);
std::string json_text(const std::vector<Summary>& summaries, const Options& o);
// One allocation: its totals by ending with the admission lines. Many: the
// best `top` allocations' chance of admission with their intervals.
std::string svg_chart(const std::vector<Summary>& summaries, const std::vector<Tally>& tallies,
                      const Options& o);

}  // namespace sim
