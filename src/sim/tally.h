// What many games of one allocation came to: counts only, so that tallies
// made by any number of workers add up to the same thing.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "sim/interval.h"
#include "sim/play.h"

namespace sim {

constexpr int kMaxTotal = 750;  // 150 + 150 + 150 + 300
constexpr int kMaxMockRank = 63;

struct Tally {
    std::uint64_t games = 0;
    std::array<std::uint64_t, 4> endings{};  // by Ending; 0 unused
    std::uint64_t applied = 0;               // games that applied for 强基计划
    std::array<std::uint32_t, kMaxTotal + 1> totals{};
    // By total: games admitted on their marks, through 强基计划, games that
    // applied, and those of them admitted either way.
    std::array<std::uint32_t, kMaxTotal + 1> direct{};
    std::array<std::uint32_t, kMaxTotal + 1> qiangji_at{};
    std::array<std::uint32_t, kMaxTotal + 1> applied_at{};
    std::array<std::uint32_t, kMaxTotal + 1> applied_admitted{};
    std::array<std::array<std::uint32_t, kMaxMockRank + 1>, 4> mock_ranks{};

    void add(const Outcome& game);
    void merge(const Tally& other);
};

// Which of `all` games, counted from 0 in rising order, is the percentile
// q: the nearest rank at or below q * (all - 1), so that 0 is the first
// and 1 the last. Every percentile here is taken by this rule.
inline std::uint64_t percentile_rank(std::uint64_t all, double q) {
    return static_cast<std::uint64_t>(q * static_cast<double>(all - 1));
}

// The smallest count-weighted value v with at least fraction q of the
// games at or below it, from a histogram indexed by value.
template <typename Count, std::size_t N>
int percentile(const std::array<Count, N>& histogram, double q) {
    std::uint64_t all = 0;
    for (Count c : histogram) all += c;
    if (all == 0) return 0;
    const std::uint64_t rank = percentile_rank(all, q);
    std::uint64_t seen = 0;
    for (std::size_t v = 0; v < N; ++v) {
        seen += histogram[v];
        if (seen > rank) return static_cast<int>(v);
    }
    return static_cast<int>(N - 1);
}

// Province ranks by value, in rank order: exact percentiles in memory that
// grows with the ranks seen (the game makes a few thousand), not the games.
struct RankCount {
    std::int32_t rank;
    std::uint32_t games;
};
using RankCounts = std::vector<RankCount>;

// Both lists' games, in rank order.
RankCounts merged(const RankCounts& a, const RankCounts& b);
// The same percentile as of the histogram above.
int percentile(const RankCounts& counts, double q);

// Counts one allocation's ranks as games come: a plain array for the ranks
// the game makes (up to about half a million), a map for anything beyond.
class RankCounter {
  public:
    void add(std::int32_t rank);
    // What was counted since the last take, in rank order; starts afresh.
    RankCounts take();

  private:
    std::vector<std::uint32_t> dense_;
    std::int32_t low_ = 0, high_ = -1;  // the ranks touched in dense_
    std::map<std::int32_t, std::uint32_t> beyond_;
};

// The total that best separates admitted games from the others: fewest
// games admitted below it plus games not admitted at or above it. On their
// marks among all games, or (`through_application`) either way among those
// that applied. -1 when no game of the kind was admitted.
int threshold_total(const Tally& tally, bool through_application);

}  // namespace sim
