/*
 * Plays all allocations a little and only the promising ones more. Each round builds a smaller job
 * from the allocations still in, runs it, merges the new tallies into the totals and then drops
 * those whose interval has fallen behind.
 */
#include "sim/race.h"

#include <algorithm>

namespace sim {

namespace {

constexpr std::uint32_t kFirstRound = 1000;

Interval admission(const Tally& t) {
    return wilson95(t.endings[admitted] + t.endings[admitted_qiangji], t.games);
}

}  // namespace

Race race(const Job& job, unsigned workers,
          const std::function<void(int, std::size_t, std::uint64_t, std::uint64_t)>& progress) {
    Race out;
    const std::size_t n = job.allocations.size();
    out.results.tallies.resize(n);
    out.results.province_ranks.resize(n);
    out.dropped_after.assign(n, 0);
    std::vector<std::size_t> in(n);
    for (std::size_t a = 0; a < n; ++a) in[a] = a;

    std::uint32_t played = 0;
    // The test for played == 0 lets a job with a single allocation play its first round.
    while (played < job.games && (in.size() > 1 || played == 0)) {
        ++out.rounds;
        // With 10000 games the targets are 1000, 2000, 4000, 8000 and 10000. Doubling is done in
        // 64 bits, as it could pass the 32-bit range.
        const std::uint32_t target = played == 0
                                         ? std::min(job.games, kFirstRound)
                                         : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                               job.games, std::uint64_t{played} * 2));
        Job round = job;
        round.allocations.clear();
        for (std::size_t a : in) round.allocations.push_back(job.allocations[a]);
        // Seeds go on where the last round stopped: from seed 1, round two plays 1001 to 2000.
        round.seed = job.seed + played;
        round.games = target - played;
        const int number = out.rounds;
        const Results more = run(round, workers, [&](std::uint64_t done, std::uint64_t all) {
            if (progress) progress(number, in.size(), done, all);
        });
        // The round's results are indexed by place in `in`; in[i] leads back to the job's order.
        for (std::size_t i = 0; i < in.size(); ++i) {
            out.results.tallies[in[i]].merge(more.tallies[i]);
            out.results.province_ranks[in[i]] =
                merged(out.results.province_ranks[in[i]], more.province_ranks[i]);
        }
        out.results.workers = std::max(out.results.workers, more.workers);
        out.games += std::uint64_t{round.games} * in.size();
        played = target;

        double best_low = 0;
        for (std::size_t a : in)
            best_low = std::max(best_low, admission(out.results.tallies[a]).low);
        std::vector<std::size_t> still;
        for (std::size_t a : in) {
            // Strictly below: the allocation that set best_low has an upper end no lower than
            // that, so it stays in.
            if (admission(out.results.tallies[a]).high < best_low)
                out.dropped_after[a] = played;
            else
                still.push_back(a);
        }
        in.swap(still);
    }
    return out;
}

}  // namespace sim
