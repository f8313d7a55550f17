// The simulator against the game itself: the same seed, allocation and
// answers played through the scripted console (allocation screen, prompts
// and all) must come out as the simulator says, and its transcript must be
// the one --replay prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "calendar/new_game.h"
#include "console/click_layout.h"
#include "console/console.h"
#include "scripted_console.h"
#include "sim/options.h"
#include "sim/play.h"
#include "sim/race.h"
#include "sim/report.h"
#include "sim/run.h"
#include "sim/tally.h"

namespace {

using sim::Answer;

// What one game through the console left behind, in the two forms the simulator can be held
// against: the figures and the text.
struct Played {
    sim::Outcome outcome;
    std::string from_day_one;  // the transcript from "Day   1:" on
};

int number_after(const std::string& text, const std::string& label) {
    // Searches from the end, so the last figure announced under a label counts.
    const size_t at = text.rfind(label);
    if (at == std::string::npos) throw ScriptError("no '" + label + "' in the transcript");
    // Twelve characters hold any 32-bit number with its sign, and stoi stops at the first
    // character that is not a digit, so the text after the number does no harm. If no number
    // follows the label, stoi throws and the test fails.
    return std::stoi(text.substr(at + label.size(), 12));
}

// The whole game as a player plays it: clicks on "+" for the allocation,
// a key a day, and a click on Yes or No at each question, chosen by what
// the question says.
Played play_scripted(unsigned seed, const sim::Allocation& allocation,
                     const sim::Answers& answers) {
    // Comes before new_game(), which has to start from this seed and from a clean campaign for the
    // run to be repeatable.
    reset_game_globals(seed);
    ScriptedConsole console;
    // One click a point: {4, 3, 3, 10} becomes 4, 3, 3 and 10 clicks on the four rows, 20 in all,
    // and then the click that starts the game. These are queued up front; the rest of the input is
    // made on demand below.
    for (int row = 0; row < 4; ++row)
        for (int n = 0; n < allocation[static_cast<size_t>(row)]; ++n)
            console.click(click_layout::plus_of(row));
    console.click(click_layout::kStartClick);
    console.on_empty = [&](ScriptedConsole& c, ScriptedConsole::Need need) {
        if (need == ScriptedConsole::Need::key) {
            c.key();
            return;
        }
        // A click wait does not say which question it belongs to, so the transcript is searched
        // for the question shown last. Earlier questions remain in it, hence the comparison of
        // positions: with one at byte 900 and another at 1500, the second is the one being asked.
        const std::string& t = c.transcript();
        const std::pair<const char*, sim::Question> questions[] = {
            {"你要填报青穹的强基计划吗？", sim::qiangji},
            {"是否要试试这种新方法？", sim::together},
            {"再努力一些学习呢？", sim::harder}};
        size_t latest = 0;
        sim::Question asked = sim::qiangji;
        for (const auto& q : questions) {
            const size_t at = t.rfind(q.first);
            // The comparison is >= so that a match at position 0 would count too, latest being 0
            // at the start.
            if (at != std::string::npos && at >= latest) latest = at, asked = q.second;
        }
        // Uses the simulator's own answer_for(), so that under a random policy the player and the
        // simulator give the same answer for the same seed and question.
        c.click(sim::answer_for(answers, asked, seed) ? click_layout::kYesClick
                                                      : click_layout::kNoClick);
    };
    new_game();

    // Marks are stripped first, since a colour change or cursor move inside a phrase would keep
    // the searches below from finding it.
    const std::string text = console.plain();
    Played played;
    // If the label is not there, find() gives npos and substr() throws std::out_of_range, which
    // fails the test. The same goes for the exam heading below.
    played.from_day_one = text.substr(text.find("Day   1:"));
    const std::string exam = text.substr(text.rfind("---高考---"));
    sim::Outcome& o = played.outcome;
    // The two admission sentences are looked for in turn, and with neither present the game counts
    // as not admitted. The search covers the text from the last exam heading on, so nothing said
    // earlier can decide it.
    o.ending = exam.find("恭喜你，你的成绩已经到达了") != std::string::npos ? sim::admitted
               : exam.find("你通过强基计划，走进了青穹的校园") != std::string::npos
                   ? sim::admitted_qiangji
                   : sim::not_admitted;
    // Looked for in the whole game's text, because the choice is not part of the exam section.
    o.sbd = text.find("你毅然选择了强基计划。") != std::string::npos;
    // The order here is the order of Outcome::marks, to which index k maps directly.
    const char* const marks[4] = {"语文成绩：", "数学成绩：", "英语成绩：", "综合成绩："};
    for (size_t k = 0; k < 4; ++k)
        o.marks[k] = static_cast<std::int16_t>(number_after(exam, marks[k]));
    o.total = static_cast<std::int16_t>(number_after(exam, "你的总分："));
    o.province_rank = number_after(exam, "本省排名：");
    // Mock exam ranks, in the order they were announced.
    size_t at = 0;
    // Each round searches from just past the label found before, so the four ranks are taken in
    // turn rather than the first one four times. The step is strlen(), which counts bytes as
    // find() does, not characters.
    for (size_t k = 0; k < 4; ++k) {
        at = text.find("考试排名：", at);
        if (at == std::string::npos) throw ScriptError("fewer than four mock exam ranks");
        at += std::strlen("考试排名：");
        o.mock_ranks[k] = static_cast<std::int16_t>(std::stoi(text.substr(at, 12)));
    }
    return played;
}

// Uses EXPECT rather than ASSERT, so one differing game reports all the fields that differ, each
// with its seed and allocation from `what`.
void expect_same(const sim::Outcome& a, const sim::Outcome& b, const std::string& what) {
    EXPECT_EQ(a.ending, b.ending) << what;
    EXPECT_EQ(a.sbd, b.sbd) << what;
    EXPECT_EQ(a.marks, b.marks) << what;
    EXPECT_EQ(a.total, b.total) << what;
    EXPECT_EQ(a.province_rank, b.province_rank) << what;
    EXPECT_EQ(a.mock_ranks, b.mock_ranks) << what;
}

// "rankxgames ..." for one allocation's rank counts.
std::string rank_list(const sim::RankCounts& counts) {
    // Each item ends in a space, the last one too: ranks 2, 5, 5 give "2x1 5x2 ". Expected strings
    // in the tests below carry that trailing space.
    std::string out;
    for (const sim::RankCount& c : counts)
        out += std::to_string(c.rank) + "x" + std::to_string(c.games) + " ";
    return out;
}

// "allocation:rankxgames ..." for every allocation's.
std::string rank_list(const sim::Results& results) {
    // The index keeps the same ranks under another allocation from comparing equal: "0:2x1 1:5x2 "
    // differs from "0:5x2 1:2x1 ".
    std::string out;
    for (size_t a = 0; a < results.province_ranks.size(); ++a)
        out += std::to_string(a) + ":" + rank_list(results.province_ranks[a]);
    return out;
}

// The parameter is an answer policy, written as parse_answers() takes it.
class Equivalence : public testing::TestWithParam<const char*> {};

// A thousand seeds per policy, each with another of the 891 allocations.
TEST_P(Equivalence, SimulatorPlaysTheGameAPlayerPlays) {
    sim::Answers answers{};
    // An empty message means the policy was accepted; without it there is nothing to play, so the
    // test stops here.
    ASSERT_EQ(sim::parse_answers(GetParam(), answers), "");
    const std::vector<sim::Allocation> allocations = sim::all_allocations();
    int endings[4] = {};
    for (unsigned seed = 1; seed <= 1000; ++seed) {
        // 37 shares no factor with 891 (3 to the fourth times 11), so 891 seeds in a row visit
        // each allocation once and the last 109 start a second round. Seed 1 takes index 37, and
        // seed 25 takes 925 - 891 = 34.
        const sim::Allocation& allocation = allocations[(seed * 37) % allocations.size()];
        const std::string what =
            "seed " + std::to_string(seed) + ", " + sim::allocation_text(allocation);
        const Played game = play_scripted(seed, allocation, answers);
        const sim::Outcome silent = sim::play_silent(seed, allocation, answers);
        // The silent run is held against the played game, and the run with text against the silent
        // one, so a failure shows which of the two simulator paths went astray.
        expect_same(silent, game.outcome, what);
        std::string transcript;
        const sim::Outcome text = sim::play_text(seed, allocation, answers, transcript);
        expect_same(text, silent, what + " (with text)");
        // Compares the text byte for byte from the first day on; what comes before, such as the
        // allocation screen, is left out on the game's side.
        ASSERT_EQ(transcript, game.from_day_one) << what;
        // The mask keeps the index inside the four counters whatever value the ending has.
        ++endings[silent.ending & 3];
        // The EXPECTs in expect_same() do not end the loop, so without this a single cause could
        // be reported for up to a thousand seeds.
        if (HasFailure()) break;
    }
    // The seeds reached every ending the answers allow.
    EXPECT_GT(endings[sim::admitted], 0);
    EXPECT_GT(endings[sim::not_admitted], 0);
    // Under "no" the qiangji question is declined as well, so admission by that way cannot be
    // asked for.
    if (std::string(GetParam()) != "no") {
        EXPECT_GT(endings[sim::admitted_qiangji], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Policies, Equivalence,
                         testing::Values("yes", "no", "random",
                                         "qiangji=yes,together=no,harder=yes"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // The index serves as the name because gtest allows only letters,
                             // digits and underscores there, and a policy such as
                             // "qiangji=yes,together=no,harder=yes" has other characters.
                             return std::to_string(info.index);
                         });

TEST(Run, ResultsDoNotDependOnTheNumberOfWorkers) {
    sim::Job job;
    job.allocations = {{10, 10, 0, 0}, {5, 5, 5, 5}, {0, 0, 10, 10}};
    job.games = 40;
    // Above the range of a signed 32-bit number, so a seed passed through an int on the way would
    // show; the last game's seed, 4000000039, still fits in 32 unsigned bits.
    job.seed = 4000000000u;
    job.answers = {Answer::random, Answer::yes, Answer::random};
    const sim::Results one = sim::run(job, 1);
    for (unsigned workers : {2u, 3u, 7u, 200u}) {
        const sim::Results many = sim::run(job, workers);
        // Has to hold before the loop, which indexes both vectors by the size of one.
        ASSERT_EQ(many.tallies.size(), one.tallies.size());
        // The whole Tally is compared as bytes, so a field added to it later is covered without a
        // change here.
        for (size_t a = 0; a < one.tallies.size(); ++a)
            EXPECT_EQ(std::memcmp(&many.tallies[a], &one.tallies[a], sizeof(sim::Tally)), 0)
                << workers << " workers, allocation " << a;
        EXPECT_EQ(rank_list(many), rank_list(one)) << workers << " workers";
        // Three allocations of 40 games are 120 games, and no more workers than games are used:
        // 200 asked for become 120.
        EXPECT_EQ(many.workers, std::min(workers, 120u));
    }
    // Game i of allocation a is the game with seed + i.
    const sim::Outcome game = sim::play_silent(job.seed + 17, job.allocations[1], job.answers);
    sim::Job single = job;
    single.allocations = {job.allocations[1]};
    single.seed = job.seed + 17;
    single.games = 1;
    const sim::Results alone = sim::run(single, 3);
    // A single game needs one worker, though three were asked for.
    EXPECT_EQ(alone.workers, 1u);
    EXPECT_EQ(rank_list(alone), "0:" + std::to_string(game.province_rank) + "x1 ");
    // totals is indexed by the final total itself, so the one game shows as a 1 at its own total.
    EXPECT_EQ(alone.tallies[0].totals[static_cast<size_t>(game.total)], 1u);
    // job.games counts for each allocation: 40 apiece, not 40 shared among the three.
    EXPECT_EQ(one.tallies[1].games, 40u);
}

// The rank counts of a run hold every game once, in rank order.
TEST(Run, RankCountsHoldEveryGame) {
    sim::Job job;
    job.allocations = {{4, 3, 3, 10}, {10, 10, 0, 0}};
    job.games = 300;
    job.seed = 9;
    const sim::Results results = sim::run(job, 2);
    for (size_t a = 0; a < 2; ++a) {
        // The reference is built without RankCounter: each game is played singly and its rank
        // kept, then the list is sorted.
        std::vector<std::int32_t> each;
        for (unsigned i = 0; i < job.games; ++i)
            each.push_back(
                sim::play_silent(job.seed + i, job.allocations[a], job.answers).province_rank);
        std::sort(each.begin(), each.end());
        // Unfolds the counts again, so that a rank 5 counted twice becomes 5, 5. Equality with the
        // sorted list then proves both the counts and their order, as nothing is sorted on this
        // side.
        std::vector<std::int32_t> counted;
        for (const sim::RankCount& c : results.province_ranks[a])
            counted.insert(counted.end(), c.games, c.rank);
        EXPECT_EQ(counted, each) << "allocation " << a;
    }
}

// Every game --race plays is game i of its allocation with seed + i: each
// allocation's figures are those of a flat run of the games it played.
TEST(Race, DropsTheAllocationsClearlyBehindAndKeepsTheSeeds) {
    sim::Job job;
    job.allocations = {{4, 3, 3, 10}, {10, 10, 0, 0}, {5, 5, 5, 5}, {0, 0, 10, 10}};
    job.games = 4000;
    job.seed = 3;
    job.answers = {Answer::yes, Answer::yes, Answer::no};
    const sim::Race race = sim::race(job, 2);
    EXPECT_EQ(race.dropped_after[0], 0u);  // the best stays in
    EXPECT_GT(race.dropped_after[1], 0u);  // 23 % against 60 %: gone after the first round
    EXPECT_LE(race.dropped_after[1], 1000u);
    std::uint64_t games = 0;
    for (size_t a = 0; a < job.allocations.size(); ++a) {
        // dropped_after is 0 for an allocation that stayed in, whose number of games then comes
        // from its tally; for the others it is the number played before they left.
        const std::uint32_t played =
            race.dropped_after[a] != 0 ? race.dropped_after[a]
                                       : static_cast<std::uint32_t>(race.results.tallies[a].games);
        games += played;
        // The flat job keeps the seed and the answers and changes just the allocation and the
        // number of games, so its game i is again the one with seed + i.
        sim::Job flat = job;
        flat.allocations = {job.allocations[a]};
        flat.games = played;
        const sim::Results alone = sim::run(flat, 1);
        EXPECT_EQ(std::memcmp(&alone.tallies[0], &race.results.tallies[a], sizeof(sim::Tally)), 0)
            << "allocation " << a;
        EXPECT_EQ(rank_list(alone.province_ranks[0]), rank_list(race.results.province_ranks[a]))
            << "allocation " << a;
    }
    EXPECT_EQ(race.games, games);
    // Four full runs would be 16000 games; dropping an allocation has to save some of them.
    EXPECT_LT(race.games, 4u * job.games);
}

TEST(Run, EveryLegalAllocationOnce) {
    const std::vector<sim::Allocation> all = sim::all_allocations();
    // Four levels from 0 to 10 that sum to 20: without the upper limit there are C(23,3) = 1771
    // ways. Those with a level above 10 number 4 x C(12,3) = 880, as two such levels would already
    // pass 20. That leaves 891.
    EXPECT_EQ(all.size(), 891u);
    for (const sim::Allocation& a : all) {
        sim::Allocation parsed{};
        // The text form must be accepted as an --alloc value and lead back to the same allocation;
        // an empty message means accepted.
        EXPECT_EQ(sim::parse_allocation(sim::allocation_text(a), parsed), "");
        EXPECT_EQ(parsed, a);
    }
}

TEST(Answers, RandomAnswersFollowTheSeedAndDifferByQuestion) {
    const sim::Answers random{Answer::random, Answer::random, Answer::random};
    // The answers a seed gives are part of what --replay and `qingqiong
    // --seed` reproduce: they may not change from one version to the next.
    std::string first_seeds;
    for (unsigned seed = 1; seed <= 8; ++seed)
        for (int q = 0; q < sim::kQuestions; ++q)
            first_seeds += sim::answer_for(random, static_cast<sim::Question>(q), seed) ? 'y' : 'n';
    // Three letters a seed, in the order of the question numbers: seed 1 gives "nny", seed 2 "yyn"
    // and seed 8 "yny".
    EXPECT_EQ(first_seeds, "nnyyynyynnynnnyyyyyyyyny");
    const sim::Answers fixed{Answer::yes, Answer::no, Answer::yes};
    int yes[sim::kQuestions] = {}, same_as_first = 0;
    for (unsigned seed = 0; seed < 4000; ++seed) {
        for (int q = 0; q < sim::kQuestions; ++q) {
            const bool a = sim::answer_for(random, static_cast<sim::Question>(q), seed);
            // A fixed answer holds for all seeds, and just the middle question, together, was
            // given a no.
            EXPECT_EQ(sim::answer_for(fixed, static_cast<sim::Question>(q), seed),
                      q != sim::together);
            yes[q] += a;
        }
        // Counts how often two questions get the same answer from one seed. Independent answers
        // agree half the time; answers drawn from the same value would agree on all 4000 seeds or
        // on none.
        same_as_first += sim::answer_for(random, sim::qiangji, seed) ==
                         sim::answer_for(random, sim::together, seed);
    }
    // Half of 4000 is 2000, with a standard deviation of about 32, so a margin of 200 is more than
    // six of them.
    for (int n : yes) EXPECT_NEAR(n, 2000, 200);
    EXPECT_NEAR(same_as_first, 2000, 200);
}

TEST(Statistics, IntervalsPercentilesAndLines) {
    // Wilson's interval: known values, and the edges stay inside 0..1.
    const struct {
        // With k = 0 the upper limit is z²/(n + z²): for z = 1.96 and n = 10 that is 3.84 / 13.84
        // = 0.2775. Ten of ten is its mirror image, 1 - 0.2775 = 0.7225.
        std::uint64_t k, n;
        double low, high;
    } intervals[] = {{0, 10, 0.0, 0.2775},
                     {10, 10, 0.7225, 1.0},
                     {50, 100, 0.4038, 0.5962},
                     {1, 1000, 0.00018, 0.00564}};
    for (const auto& c : intervals) {
        const sim::Interval i = sim::wilson95(c.k, c.n);
        EXPECT_NEAR(i.low, c.low, 1e-4) << c.k << "/" << c.n;
        EXPECT_NEAR(i.high, c.high, 1e-4) << c.k << "/" << c.n;
    }

    std::array<std::uint32_t, 10> histogram{};
    histogram[2] = 1, histogram[5] = 2, histogram[9] = 1;  // 2 5 5 9
    // Even at 0.0 the answer is the lowest value that occurs, 2, not the empty bin 0.
    EXPECT_EQ(sim::percentile(histogram, 0.0), 2);
    EXPECT_EQ(sim::percentile(histogram, 0.5), 5);
    EXPECT_EQ(sim::percentile(histogram, 1.0), 9);
    // Ranks counted by value, the rare ones past the plain array included,
    // and counts from two workers put together.
    sim::RankCounter counter;
    // Added out of order and with 5 twice, so the list expected below shows both the sorting and
    // the counting.
    for (std::int32_t rank : {9, 600000, 5, 2, 5}) counter.add(rank);
    const sim::RankCounts ranks = counter.take();
    EXPECT_EQ(rank_list(ranks), "2x1 5x2 9x1 600000x1 ");
    EXPECT_EQ(sim::percentile(ranks, 0.5), 5);
    EXPECT_EQ(sim::percentile(ranks, 1.0), 600000);
    EXPECT_EQ(rank_list(counter.take()), "");  // taking starts afresh
    counter.add(5);
    counter.add(7);
    // The two 5s of the first take and the one of the second become 5x3, and 7 finds its place
    // between 5 and 9.
    EXPECT_EQ(rank_list(sim::merged(ranks, counter.take())), "2x1 5x3 7x1 9x1 600000x1 ");

    // The line falls where admitted games start, a stray below it or not.
    sim::Tally t;
    auto games = [&](int total, int ending, int n, bool applied = false) {
        for (int i = 0; i < n; ++i) {
            sim::Outcome o;
            o.total = static_cast<std::int16_t>(total);
            o.ending = static_cast<std::uint8_t>(ending);
            // Admission by qiangji implies having applied, so callers need to pass `applied` for
            // the other endings alone.
            o.sbd = applied || ending == sim::admitted_qiangji;
            t.add(o);
        }
    };
    // With no games there is no line, which is reported as -1.
    EXPECT_EQ(sim::threshold_total(t, false), -1);
    games(600, sim::not_admitted, 50);
    games(640, sim::admitted, 1);
    games(660, sim::not_admitted, 30);
    games(670, sim::admitted, 40);
    games(690, sim::admitted, 40);
    // A line anywhere from 661 to 670 puts just the stray admission at 640 on the wrong side, and
    // the lowest of these is expected. A line at 640 or below would misplace the 30 refusals at
    // 660.
    EXPECT_EQ(sim::threshold_total(t, false), 661);
    // Among those that applied: refused at 650 and 668, admitted from 663.
    games(650, sim::not_admitted, 20, true);
    games(663, sim::admitted_qiangji, 10);
    games(668, sim::not_admitted, 1, true);
    games(672, sim::admitted, 10, true);
    // Of those that applied, a line from 651 to 663 misplaces just the refusal at 668, while a
    // higher one would lose the ten admitted at 663. The games added earlier did not apply, so
    // they have no say here.
    EXPECT_EQ(sim::threshold_total(t, true), 651);
}

// Twenty games ranked 10, 20, ..., 200: the summary's 5th, 25th, 50th, 75th
// and 95th percentiles are the 1st, 5th, 10th, 15th and 19th game, for the
// ranks as for the totals.
TEST(Statistics, SummaryPercentilesOfTwentyGames) {
    sim::Job job;
    // The job's allocations, the tallies and the rank lists go by the same index, so each of them
    // needs its one entry before summarise() is called.
    job.allocations.resize(1);
    sim::Results results;
    results.tallies.resize(1);
    sim::RankCounter ranks;
    // Runs downwards, so the ranks go in from worst to best and the percentiles cannot come out
    // right by order of arrival.
    for (int i = 20; i >= 1; --i) {
        sim::Outcome o;
        o.ending = sim::not_admitted;
        o.total = static_cast<std::int16_t>(600 + i);
        o.province_rank = 10 * i;
        results.tallies[0].add(o);
        ranks.add(o.province_rank);
    }
    results.province_ranks.push_back(ranks.take());
    // at() throws if no summary comes back, where an index would read past the end.
    const sim::Summary s = sim::summarise(job, results).at(0);
    EXPECT_EQ(s.province_rank, (std::array<int, 5>{10, 50, 100, 150, 190}));
    EXPECT_EQ(s.total, (std::array<int, 5>{601, 605, 610, 615, 619}));
}

// What the command line accepts, and the one line it gives for the rest.
TEST(Options, AcceptedAndRefused) {
    // Game i takes seed + i, which must stay within 32 bits: seed 4294967295 is accepted with one
    // game, while a second game would need 4294967296 and is refused.
    const struct {
        std::vector<const char*> args;
        // -1 stands for accepted, with the program to go on; 0 for finished after the help or the
        // version; 2 for refused.
        int status;
        const char* says;  // in the message (status 2) or the help
    } cases[] = {
        {{}, -1, ""},
        {{"--alloc", "10,10,0,0", "--games", "5", "--seed", "7", "--jobs", "3"}, -1, ""},
        {{"--all", "--answers", "no", "--csv", "--top", "0"}, -1, ""},
        {{"--answers", "together=yes"}, -1, ""},
        {{"--replay", "20240607", "--alloc", "0,0,10,10"}, -1, ""},
        {{"--seed", "4294967295", "--games", "1"}, -1, ""},
        {{"--all", "--race", "--games", "100000000", "--top", "891"}, -1, ""},
        {{"--help"}, 0, "--alloc"},
        {{"--version"}, 0, "qingqiong-sim "},
        {{"--alloc", "5,5,5,6"}, 2, "sum to 21"},
        {{"--alloc", "11,9,0,0"}, 2, "'11' is not a level from 0 to 10"},
        {{"--alloc", "5,5,5"}, 2, "four levels"},
        {{"--alloc", "5,5,5,5,0"}, 2, "four levels"},
        {{"--alloc", "5, 5,5,5"}, 2, "not a level"},
        {{"--alloc", "-1,11,5,5"}, 2, "not a level"},
        {{"--answers", "maybe"}, 2, "expected yes, no, random"},
        {{"--answers", "qiangji=perhaps"}, 2, "'perhaps' is not an answer"},
        {{"--answers", "harder=yes,harder=no"}, 2, "answered twice"},
        {{"--games", "0"}, 2, "--games '0'"},
        {{"--games", "ten"}, 2, "--games 'ten'"},
        {{"--games", "1e6"}, 2, "--games '1e6'"},
        {{"--seed", "4294967296"}, 2, "--seed '4294967296'"},
        {{"--seed", "4294967295", "--games", "2"}, 2, "would pass 4294967295"},
        {{"--jobs", "0"}, 2, "--jobs '0'"},
        {{"--all", "--alloc", "5,5,5,5"}, 2, "excludes"},
        {{"--csv", "--json"}, 2, "excludes"},
        {{"--games"}, 2, "--games"},
        {{"--frobnicate"}, 2, "--frobnicate"},
        // Given but empty: an unset variable, not the default.
        {{"--alloc", ""}, 2, "--alloc needs a value"},
        {{"--games="}, 2, "--games needs a value"},
        {{"--seed=", "5"}, 2, "--seed needs a value"},
        {{"--games=", "--all"}, 2, "--games needs a value"},
        {{"--seed", ""}, 2, "--seed needs a value"},
        {{"--jobs", ""}, 2, "--jobs needs a value"},
        {{"--answers", ""}, 2, "--answers needs a value"},
        {{"--svg", ""}, 2, "--svg needs a value"},
        {{"--replay", ""}, 2, "--replay needs a value"},
        // What cannot apply together.
        {{"--replay", "7", "--csv"}, 2, "--csv excludes --replay"},
        {{"--replay", "7", "--json"}, 2, "--json excludes --replay"},
        {{"--replay", "7", "--games", "5"}, 2, "--games excludes --replay"},
        {{"--replay", "7", "--seed", "5"}, 2, "--seed excludes --replay"},
        {{"--replay", "7", "--svg", "x.svg"}, 2, "--svg excludes --replay"},
        {{"--top", "5"}, 2, "--top only goes with --all"},
        {{"--race"}, 2, "--race only goes with --all"},
        {{"--version", "extra"}, 2, "extra"},
        // What a message echoes stays on one short line.
        {{"--alloc", "5,5\n,5,5"}, 2, "'5,5\\x0A,5,5' holds a control character"},
        {{"--answers", "yes\x1b[2J"}, 2, "'yes\\x1B[2J'"},
    };
    for (const auto& c : cases) {
        // The first argument is the program's name, as in main().
        std::vector<const char*> argv = {"qingqiong-sim"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string line;
        for (const char* a : c.args) line += std::string(a) + " ";
        const sim::ParsedOptions parsed =
            sim::parse_options(static_cast<int>(argv.size()), argv.data(), 2);
        if (c.status < 0) {
            EXPECT_FALSE(parsed.done) << line << parsed.message;
            continue;
        }
        EXPECT_TRUE(parsed.done) << line;
        EXPECT_EQ(parsed.status, c.status) << line;
        EXPECT_NE(parsed.message.find(c.says), std::string::npos) << line << "\n" << parsed.message;
        // A refusal must fit on one line, even where the value it quotes holds a line break; the
        // help may run over several.
        if (c.status == 2) {
            EXPECT_EQ(parsed.message.find('\n'), std::string::npos) << line;
        }
    }
    // A long value is cut in the message, however it is refused.
    const std::string long_value(100000, '7');
    // Each option refuses the value by another route: as a level, a number, an answer and an
    // unknown option. All of them have to cut it.
    for (const char* option : {"--alloc", "--games", "--answers", "--frobnicate"}) {
        const char* argv[] = {"qingqiong-sim", option, long_value.c_str()};
        const sim::ParsedOptions parsed = sim::parse_options(3, argv, 2);
        EXPECT_EQ(parsed.status, 2) << option;
        EXPECT_LT(parsed.message.size(), 300u) << option;
    }
    const char* argv[] = {"qingqiong-sim", "--answers", "qiangji=yes,harder=no"};
    // The last argument is the number of jobs used when --jobs is not given, so 5 must come back.
    // The question left out of --answers, together, comes back as random.
    const sim::Options o = sim::parse_options(3, argv, 5).options;
    EXPECT_EQ(sim::answers_text(o.answers), "qiangji=yes,together=random,harder=no");
    EXPECT_EQ(o.jobs, 5u);  // all cores by default
}

// The help fits an 80-column terminal, counting CJK as two columns.
TEST(Options, HelpFitsEightyColumns) {
    const char* argv[] = {"qingqiong-sim", "--help"};
    const std::string help = sim::parse_options(2, argv, 2).message;
    std::size_t start = 0;
    while (start < help.size()) {
        std::size_t end = help.find('\n', start);
        // A last line without a line break ends at the end of the text; start then moves past the
        // size and the loop stops.
        if (end == std::string::npos) end = help.size();
        const std::string line = help.substr(start, end - start);
        int columns = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto b = static_cast<unsigned char>(line[i]);
            // Bytes of the form 10xxxxxx continue a UTF-8 character, so skipping them counts each
            // character once, at its first byte.
            if ((b & 0xC0) == 0x80) continue;
            // Lead bytes 0xE3 to 0xEF begin the three-byte characters from U+3000 up, where CJK
            // lies: 高 is E9 AB 98 and counts as two columns. 0xE2 begins general punctuation, for
            // instance, and counts as one.
            columns += b >= 0xE3 && b < 0xF0 ? 2 : 1;
        }
        EXPECT_LE(columns, 80) << line;
        start = end + 1;
    }
    for (const char* option :
         {"--alloc", "--all", "--race", "--top", "--answers", "--games", "--seed", "--jobs",
          "--csv", "--json", "--svg", "--replay", "--no-progress", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

sim::Summary summary(const sim::Allocation& allocation, std::uint64_t admitted,
                     std::uint64_t games) {
    sim::Summary s;
    s.allocation = allocation;
    s.games = games;
    // Both counts become doubles first, as a division of integers would make every share below one
    // a 0.
    s.admitted = {admitted, static_cast<double>(admitted) / static_cast<double>(games),
                  sim::wilson95(admitted, games)};
    return s;
}

// Equal shares share a place; the order of the rest is the shares'.
TEST(Ranking, TiesShareAPlace) {
    std::vector<sim::Summary> s = {
        summary({5, 5, 5, 5}, 500, 1000), summary({4, 3, 3, 10}, 600, 1000),
        summary({10, 10, 0, 0}, 230, 1000), summary({0, 0, 10, 10}, 600, 1000),
        summary({3, 7, 4, 6}, 500, 1000)};
    sim::rank_by_admission(s);
    std::string order;
    for (const sim::Summary& x : s) order += sim::allocation_text(x.allocation) + " ";
    // Equal shares keep the order they came in: 4,3,3,10 stood before 0,0,10,10, and 5,5,5,5
    // before 3,7,4,6.
    EXPECT_EQ(order, "4,3,3,10 0,0,10,10 5,5,5,5 3,7,4,6 10,10,0,0 ");
    // Two in first place use up places 1 and 2, so the next two share 3 and the last one is fifth.
    EXPECT_EQ(sim::places(s), (std::vector<std::size_t>{1, 1, 3, 3, 5}));
    EXPECT_TRUE(sim::overlap(s[0], s[1]));
    // At 1000 games, 60 % spans about 0.569 to 0.630 and 50 % about 0.469 to 0.531, so the two are
    // apart.
    EXPECT_FALSE(sim::overlap(s[0], s[2]));
    // --race: 60 % of 2000 games after 30 % of 1000, however the shares compare.
    std::vector<sim::Summary> raced = {summary({5, 5, 5, 5}, 300, 1000),
                                       summary({4, 3, 3, 10}, 1200, 2000),
                                       summary({0, 0, 10, 10}, 3, 4)};
    raced[0].dropped_after = 1000;
    // 3 of 4 is the highest share of the three, yet this allocation left after 4 games and so
    // ranks last, behind the one that lasted 1000.
    raced[2].dropped_after = 4;
    sim::rank_by_admission(raced);
    EXPECT_EQ(raced[0].games, 2000u);
    EXPECT_EQ(raced[1].games, 1000u);
    EXPECT_EQ(sim::places(raced), (std::vector<std::size_t>{1, 2, 3}));
    // 600/1000 and 500/1000 have the same share as 1200/2000 and 1000/2000.
    EXPECT_EQ(sim::places({summary({1, 2, 8, 9}, 1200, 2000), summary({5, 5, 5, 5}, 600, 1000)}),
              (std::vector<std::size_t>{1, 1}));
}

// The games that would separate two shares: the first count at which the
// intervals no longer overlap.
TEST(Ranking, GamesToSeparate) {
    const struct {
        double high, low;
    } cases[] = {{0.6, 0.5}, {0.583, 0.55}, {0.9, 0.1}, {0.5002, 0.5}};
    for (const auto& c : cases) {
        const std::uint64_t n = sim::games_to_separate(c.high, c.low);
        auto apart = [&](std::uint64_t games) {
            const double g = static_cast<double>(games);
            // A share of the games is seldom a whole number, so it is rounded to the nearest:
            // 0.583 of 10 games counts as 6.
            return sim::wilson95(static_cast<std::uint64_t>(std::llround(c.high * g)), games).low >
                   sim::wilson95(static_cast<std::uint64_t>(std::llround(c.low * g)), games).high;
        };
        // Also needed for the check of n - 1 below, which must be left with at least one game.
        ASSERT_GT(n, 1u) << c.high;
        EXPECT_TRUE(apart(n)) << c.high << " " << n;
        // One game fewer must not be enough, which makes n the end of a run of overlaps and not
        // just some count that is large enough.
        EXPECT_FALSE(apart(n - 1)) << c.high << " " << n;
    }
    // 0 means that no number of games is given: here the shares are equal, and in the next line
    // the first is the lower one.
    EXPECT_EQ(sim::games_to_separate(0.5, 0.5), 0u);
    EXPECT_EQ(sim::games_to_separate(0.5, 0.6), 0u);
    // Near one half each interval reaches about 0.98 / sqrt(n) to either side, so a gap of
    // 0.0000001 would take some 3.8e14 games.
    EXPECT_EQ(sim::games_to_separate(0.5000001, 0.5), 0u);  // past ten billion
}

// The histogram leaves out at most a thousandth of the games at each end,
// and says how many it left out.
TEST(Report, HistogramSaysWhatItLeavesOut) {
    const struct {
        std::vector<int> totals;
        const char* says;  // in the first line
    } cases[] = {
        {{600, 650, 700}, "(3 games)"},
        {std::vector<int>(1999, 660), "(1999 games)"},
    };
    // In neither case may the first line speak of games left out: a thousandth of 3 games is less
    // than one, and the 1999 games all have the same total.
    for (const auto& c : cases) {
        sim::Tally t;
        for (int total : c.totals) {
            sim::Outcome o;
            o.total = static_cast<std::int16_t>(total);
            o.ending = sim::not_admitted;
            t.add(o);
        }
        sim::Summary s;
        const std::string text = sim::histogram_text(t, s);
        EXPECT_EQ(text.substr(0, text.find('\n')), std::string("final totals ") + c.says) << text;
    }
    // 3000 games, one far above the rest and three far below: the three are
    // a thousandth, so they stay.
    sim::Tally t;
    auto add = [&](int total, int n) {
        for (int i = 0; i < n; ++i) {
            sim::Outcome o;
            o.total = static_cast<std::int16_t>(total);
            o.ending = sim::not_admitted;
            t.add(o);
        }
    };
    add(300, 3);
    add(650, 2996);
    add(749, 1);
    const std::string text = sim::histogram_text(t, sim::Summary{});
    // The game at 749 is the one left out: 1 of 3000 is 0.033 %, printed with two decimals.
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "final totals (3000 games; the 1 rarest, 0.03%, left out)")
        << text;
}

}  // namespace
