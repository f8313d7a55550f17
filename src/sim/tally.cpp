/*
 * Keeps the results of games as counts, which can be added up in any grouping with the same sum.
 * Tally counts by ending, total and mock rank, and threshold_total reads an admission line from
 * its counts per total. RankCounter counts province ranks and hands them over as a list, which
 * merged joins with others and percentile walks.
 */
#include "sim/tally.h"

#include <algorithm>
#include <cmath>

namespace sim {

void Tally::add(const Outcome& game) {
    ++games;
    // The mask keeps the index from 0 to 3 whatever the byte holds.
    ++endings[game.ending & 3];
    applied += game.sbd != 0;
    // A total out of range counts in the first or last slot instead of writing outside the arrays.
    const int total = std::clamp<int>(game.total, 0, kMaxTotal);
    ++totals[static_cast<std::size_t>(total)];
    const auto t = static_cast<std::size_t>(total);
    direct[t] += game.ending == admitted;
    qiangji_at[t] += game.ending == admitted_qiangji;
    applied_at[t] += game.sbd != 0;
    // A game counted here also counts in applied_at, as one in `direct` does in `totals`.
    // threshold_total subtracts these pairs unsigned and relies on it.
    applied_admitted[t] += game.sbd != 0 && game.ending != not_admitted;
    for (std::size_t k = 0; k < 4; ++k)
        ++mock_ranks[k][static_cast<std::size_t>(
            std::clamp<int>(game.mock_ranks[k], 0, kMaxMockRank))];
}

void Tally::merge(const Tally& o) {
    games += o.games;
    for (std::size_t e = 0; e < endings.size(); ++e) endings[e] += o.endings[e];
    applied += o.applied;
    for (std::size_t t = 0; t <= kMaxTotal; ++t) {
        totals[t] += o.totals[t];
        direct[t] += o.direct[t];
        qiangji_at[t] += o.qiangji_at[t];
        applied_at[t] += o.applied_at[t];
        applied_admitted[t] += o.applied_admitted[t];
    }
    for (std::size_t k = 0; k < 4; ++k)
        for (std::size_t r = 0; r <= kMaxMockRank; ++r) mock_ranks[k][r] += o.mock_ranks[k][r];
}

// Both lists must ascend by rank with no rank twice, and the result does too: {3: 2 games, 7: 1}
// and {3: 4} give {3: 6, 7: 1}.
RankCounts merged(const RankCounts& a, const RankCounts& b) {
    RankCounts out;
    out.reserve(a.size() + b.size());
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && a[i].rank < b[j].rank)) {
            out.push_back(a[i++]);
        } else if (i == a.size() || b[j].rank < a[i].rank) {
            out.push_back(b[j++]);
        } else {
            out.push_back({a[i].rank, a[i].games + b[j].games});
            ++i, ++j;
        }
    }
    return out;
}

// Needs counts in ascending order; without games it returns 0. The position counts from 0: with 2
// games at rank 5 and 3 at rank 9, position 2 is the third game and gives 9.
int percentile(const RankCounts& counts, double q) {
    std::uint64_t all = 0;
    for (const RankCount& c : counts) all += c.games;
    if (all == 0) return 0;
    const std::uint64_t rank = percentile_rank(all, q);
    std::uint64_t seen = 0;
    for (const RankCount& c : counts) {
        seen += c.games;
        if (seen > rank) return c.rank;
    }
    return counts.back().rank;
}

namespace {
// Past the ranks the game makes: a total of 0 ranks about 510,000th.
constexpr std::int32_t kDenseRanks = 1 << 19;
}  // namespace

void RankCounter::add(std::int32_t rank) {
    // Ranks outside the array, negative ones included, are counted one by one in beyond_.
    if (rank < 0 || rank >= kDenseRanks) {
        ++beyond_[rank];
        return;
    }
    // Allocated at the first rank that needs it and kept after take(), which zeroes just the span
    // from low_ to high_.
    if (dense_.empty()) dense_.resize(kDenseRanks);
    ++dense_[static_cast<std::size_t>(rank)];
    if (low_ > high_) {
        low_ = high_ = rank;
    } else {
        low_ = std::min(low_, rank);
        high_ = std::max(high_, rank);
    }
}

RankCounts RankCounter::take() {
    RankCounts counted;
    // With nothing counted low_ is above high_, so the loop does not touch an array that may not
    // be allocated yet.
    for (std::int32_t r = low_; r <= high_; ++r) {
        std::uint32_t& n = dense_[static_cast<std::size_t>(r)];
        if (n != 0) counted.push_back({r, n});
        n = 0;
    }
    low_ = 0, high_ = -1;
    if (beyond_.empty()) return counted;
    RankCounts rare;
    for (const auto& [rank, games] : beyond_) rare.push_back({rank, games});
    beyond_.clear();
    // beyond_ can hold negative ranks, which belong before the dense ones, so the lists are merged
    // and not appended.
    return merged(counted, rare);
}

// Tries every total as the cut and returns the one that misplaces the fewest games. With one game
// refused at 1 and one admitted at 3, cuts 0 and 1 misplace one game and cut 2 none, so the result
// is 2. Cut 3 does as well, but a tie keeps the lower total.
int threshold_total(const Tally& tally, bool through_application) {
    const auto& in = through_application ? tally.applied_admitted : tally.direct;
    const auto& of = through_application ? tally.applied_at : tally.totals;
    // Misplaced games for a cut at t: admitted below t, not admitted from t.
    std::uint64_t not_admitted_from = 0, admitted_any = 0;
    for (std::size_t t = 0; t <= kMaxTotal; ++t) {
        not_admitted_from += of[t] - in[t];
        admitted_any += in[t];
    }
    // With nobody admitted there is no line to find, and -1 says so.
    if (admitted_any == 0) return -1;
    std::uint64_t admitted_below = 0, best = ~std::uint64_t{0};
    int cut = -1;
    for (std::size_t t = 0; t <= kMaxTotal; ++t) {
        const std::uint64_t misplaced = admitted_below + not_admitted_from;
        if (misplaced < best) best = misplaced, cut = static_cast<int>(t);
        // Moves the games at t below the cut for the next round. This must follow the comparison,
        // since a cut at t counts them as above it.
        admitted_below += in[t];
        not_admitted_from -= of[t] - in[t];
    }
    return cut;
}

}  // namespace sim
