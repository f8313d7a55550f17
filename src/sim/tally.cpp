#include "sim/tally.h"

#include <algorithm>
#include <cmath>

namespace sim {

void Tally::add(const Outcome& game) {
    ++games;
    ++endings[game.ending & 3];
    applied += game.sbd != 0;
    const int total = std::clamp<int>(game.total, 0, kMaxTotal);
    ++totals[static_cast<std::size_t>(total)];
    const auto t = static_cast<std::size_t>(total);
    direct[t] += game.ending == admitted;
    qiangji_at[t] += game.ending == admitted_qiangji;
    applied_at[t] += game.sbd != 0;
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

int percentile(std::vector<std::int32_t>& values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

Interval wilson95(std::uint64_t k, std::uint64_t n) {
    if (n == 0) return {0, 0};
    const double z = 1.959963984540054;
    const double nn = static_cast<double>(n);
    const double p = static_cast<double>(k) / nn;
    const double denominator = 1 + z * z / nn;
    const double centre = (p + z * z / (2 * nn)) / denominator;
    const double half = z * std::sqrt(p * (1 - p) / nn + z * z / (4 * nn * nn)) / denominator;
    return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

int threshold_total(const Tally& tally, bool through_application) {
    const auto& in = through_application ? tally.applied_admitted : tally.direct;
    const auto& of = through_application ? tally.applied_at : tally.totals;
    // Misplaced games for a cut at t: admitted below t, not admitted from t.
    std::uint64_t not_admitted_from = 0, admitted_any = 0;
    for (std::size_t t = 0; t <= kMaxTotal; ++t) {
        not_admitted_from += of[t] - in[t];
        admitted_any += in[t];
    }
    if (admitted_any == 0) return -1;
    std::uint64_t admitted_below = 0, best = ~std::uint64_t{0};
    int cut = -1;
    for (std::size_t t = 0; t <= kMaxTotal; ++t) {
        const std::uint64_t misplaced = admitted_below + not_admitted_from;
        if (misplaced < best) best = misplaced, cut = static_cast<int>(t);
        admitted_below += in[t];
        not_admitted_from -= of[t] - in[t];
    }
    return cut;
}

}  // namespace sim
