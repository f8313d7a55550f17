// The simulator against the game itself: the same seed, allocation and
// answers played through the scripted console (allocation screen, prompts
// and all) must come out as the simulator says, and its transcript must be
// the one --replay prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "calendar/new_game.h"
#include "console/click_layout.h"
#include "console/console.h"
#include "scripted_console.h"
#include "sim/options.h"
#include "sim/play.h"
#include "sim/run.h"
#include "sim/tally.h"

namespace {

using sim::Answer;

struct Played {
    sim::Outcome outcome;
    std::string from_day_one;  // the transcript from "Day   1:" on
};

int number_after(const std::string& text, const std::string& label) {
    const size_t at = text.rfind(label);
    if (at == std::string::npos) throw ScriptError("no '" + label + "' in the transcript");
    return std::stoi(text.substr(at + label.size(), 12));
}

// The whole game as a player plays it: clicks on "+" for the allocation,
// a key a day, and a click on Yes or No at each question, chosen by what
// the question says.
Played play_scripted(unsigned seed, const sim::Allocation& allocation,
                     const sim::Answers& answers) {
    reset_game_globals(seed);
    ScriptedConsole console;
    for (int row = 0; row < 4; ++row)
        for (int n = 0; n < allocation[static_cast<size_t>(row)]; ++n)
            console.click(click_layout::plus_of(row));
    console.click(click_layout::kStartClick);
    console.on_empty = [&](ScriptedConsole& c, ScriptedConsole::Need need) {
        if (need == ScriptedConsole::Need::key) {
            c.key();
            return;
        }
        const std::string& t = c.transcript();
        const std::pair<const char*, sim::Question> questions[] = {
            {"你要填报青穹的强基计划吗？", sim::qiangji},
            {"是否要试试这种新方法？", sim::together},
            {"再努力一些学习呢？", sim::harder}};
        size_t latest = 0;
        sim::Question asked = sim::qiangji;
        for (const auto& q : questions) {
            const size_t at = t.rfind(q.first);
            if (at != std::string::npos && at >= latest) latest = at, asked = q.second;
        }
        c.click(sim::answer_for(answers, asked, seed) ? click_layout::kYesClick
                                                      : click_layout::kNoClick);
    };
    new_game();

    const std::string text = console.plain();
    Played played;
    played.from_day_one = text.substr(text.find("Day   1:"));
    const std::string exam = text.substr(text.rfind("---高考---"));
    sim::Outcome& o = played.outcome;
    o.ending = exam.find("恭喜你，你的成绩已经到达了") != std::string::npos ? sim::admitted
               : exam.find("你通过强基计划，走进了青穹的校园") != std::string::npos
                   ? sim::admitted_qiangji
                   : sim::not_admitted;
    o.sbd = text.find("你毅然选择了强基计划。") != std::string::npos;
    const char* const marks[4] = {"语文成绩：", "数学成绩：", "英语成绩：", "综合成绩："};
    for (size_t k = 0; k < 4; ++k)
        o.marks[k] = static_cast<std::int16_t>(number_after(exam, marks[k]));
    o.total = static_cast<std::int16_t>(number_after(exam, "你的总分："));
    o.province_rank = number_after(exam, "本省排名：");
    // Mock exam ranks, in the order they were announced.
    size_t at = 0;
    for (size_t k = 0; k < 4; ++k) {
        at = text.find("考试排名：", at);
        if (at == std::string::npos) throw ScriptError("fewer than four mock exam ranks");
        at += std::strlen("考试排名：");
        o.mock_ranks[k] = static_cast<std::int16_t>(std::stoi(text.substr(at, 12)));
    }
    return played;
}

void expect_same(const sim::Outcome& a, const sim::Outcome& b, const std::string& what) {
    EXPECT_EQ(a.ending, b.ending) << what;
    EXPECT_EQ(a.sbd, b.sbd) << what;
    EXPECT_EQ(a.marks, b.marks) << what;
    EXPECT_EQ(a.total, b.total) << what;
    EXPECT_EQ(a.province_rank, b.province_rank) << what;
    EXPECT_EQ(a.mock_ranks, b.mock_ranks) << what;
}

class Equivalence : public testing::TestWithParam<const char*> {};

// A thousand seeds per policy, each with another of the 891 allocations.
TEST_P(Equivalence, SimulatorPlaysTheGameAPlayerPlays) {
    sim::Answers answers{};
    ASSERT_EQ(sim::parse_answers(GetParam(), answers), "");
    const std::vector<sim::Allocation> allocations = sim::all_allocations();
    int endings[4] = {};
    for (unsigned seed = 1; seed <= 1000; ++seed) {
        const sim::Allocation& allocation = allocations[(seed * 37) % allocations.size()];
        const std::string what =
            "seed " + std::to_string(seed) + ", " + sim::allocation_text(allocation);
        const Played game = play_scripted(seed, allocation, answers);
        const sim::Outcome silent = sim::play_silent(seed, allocation, answers);
        expect_same(silent, game.outcome, what);
        std::string transcript;
        const sim::Outcome text = sim::play_text(seed, allocation, answers, transcript);
        expect_same(text, silent, what + " (with text)");
        ASSERT_EQ(transcript, game.from_day_one) << what;
        ++endings[silent.ending & 3];
        if (HasFailure()) break;
    }
    // The seeds reached every ending the answers allow.
    EXPECT_GT(endings[sim::admitted], 0);
    EXPECT_GT(endings[sim::not_admitted], 0);
    if (std::string(GetParam()) != "no") {
        EXPECT_GT(endings[sim::admitted_qiangji], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Policies, Equivalence,
                         testing::Values("yes", "no", "random",
                                         "qiangji=yes,together=no,harder=yes"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::to_string(info.index);
                         });

TEST(Run, ResultsDoNotDependOnTheNumberOfWorkers) {
    sim::Job job;
    job.allocations = {{10, 10, 0, 0}, {5, 5, 5, 5}, {0, 0, 10, 10}};
    job.games = 40;
    job.seed = 4000000000u;
    job.answers = {Answer::random, Answer::yes, Answer::random};
    const sim::Results one = sim::run(job, 1);
    for (unsigned workers : {2u, 3u, 7u, 200u}) {
        const sim::Results many = sim::run(job, workers);
        ASSERT_EQ(many.tallies.size(), one.tallies.size());
        for (size_t a = 0; a < one.tallies.size(); ++a)
            EXPECT_EQ(std::memcmp(&many.tallies[a], &one.tallies[a], sizeof(sim::Tally)), 0)
                << workers << " workers, allocation " << a;
        EXPECT_EQ(many.province_ranks, one.province_ranks) << workers << " workers";
    }
    // Game i of allocation a is the game with seed + i.
    const sim::Outcome game = sim::play_silent(job.seed + 17, job.allocations[1], job.answers);
    EXPECT_EQ(one.province_ranks[40 + 17], game.province_rank);
    EXPECT_EQ(one.tallies[1].games, 40u);
}

TEST(Run, EveryLegalAllocationOnce) {
    const std::vector<sim::Allocation> all = sim::all_allocations();
    EXPECT_EQ(all.size(), 891u);
    for (const sim::Allocation& a : all) {
        sim::Allocation parsed{};
        EXPECT_EQ(sim::parse_allocation(sim::allocation_text(a), parsed), "");
        EXPECT_EQ(parsed, a);
    }
}

TEST(Answers, RandomAnswersFollowTheSeedAndDifferByQuestion) {
    const sim::Answers random{Answer::random, Answer::random, Answer::random};
    int yes[sim::kQuestions] = {}, same_as_first = 0;
    for (unsigned seed = 0; seed < 4000; ++seed) {
        for (int q = 0; q < sim::kQuestions; ++q) {
            const bool a = sim::answer_for(random, static_cast<sim::Question>(q), seed);
            EXPECT_EQ(a, sim::answer_for(random, static_cast<sim::Question>(q), seed));
            yes[q] += a;
        }
        same_as_first += sim::answer_for(random, sim::qiangji, seed) ==
                         sim::answer_for(random, sim::together, seed);
    }
    for (int n : yes) EXPECT_NEAR(n, 2000, 200);
    EXPECT_NEAR(same_as_first, 2000, 200);
}

TEST(Statistics, IntervalsPercentilesAndLines) {
    // Wilson's interval: known values, and the edges stay inside 0..1.
    const struct {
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
    EXPECT_EQ(sim::percentile(histogram, 0.0), 2);
    EXPECT_EQ(sim::percentile(histogram, 0.5), 5);
    EXPECT_EQ(sim::percentile(histogram, 1.0), 9);
    std::vector<std::int32_t> values = {9, 5, 2, 5};
    EXPECT_EQ(sim::percentile(values, 0.5), 5);

    // The line falls where admitted games start, a stray below it or not.
    sim::Tally t;
    auto games = [&](int total, int ending, int n, bool applied = false) {
        for (int i = 0; i < n; ++i) {
            sim::Outcome o;
            o.total = static_cast<std::int16_t>(total);
            o.ending = static_cast<std::uint8_t>(ending);
            o.sbd = applied || ending == sim::admitted_qiangji;
            t.add(o);
        }
    };
    EXPECT_EQ(sim::threshold_total(t, false), -1);
    games(600, sim::not_admitted, 50);
    games(640, sim::admitted, 1);
    games(660, sim::not_admitted, 30);
    games(670, sim::admitted, 40);
    games(690, sim::admitted, 40);
    EXPECT_EQ(sim::threshold_total(t, false), 661);
    // Among those that applied: refused at 650 and 668, admitted from 663.
    games(650, sim::not_admitted, 20, true);
    games(663, sim::admitted_qiangji, 10);
    games(668, sim::not_admitted, 1, true);
    games(672, sim::admitted, 10, true);
    EXPECT_EQ(sim::threshold_total(t, true), 651);
}

// What the command line accepts, and the one line it gives for the rest.
TEST(Options, AcceptedAndRefused) {
    const struct {
        std::vector<const char*> args;
        int status;
        const char* says;  // in the message (status 2) or the help
    } cases[] = {
        {{}, -1, ""},
        {{"--alloc", "10,10,0,0", "--games", "5", "--seed", "7", "--jobs", "3"}, -1, ""},
        {{"--all", "--answers", "no", "--csv", "--top", "0"}, -1, ""},
        {{"--answers", "together=yes"}, -1, ""},
        {{"--replay", "20240607", "--alloc", "0,0,10,10"}, -1, ""},
        {{"--help"}, 0, "--alloc"},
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
    };
    for (const auto& c : cases) {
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
        if (c.status == 2) {
            EXPECT_EQ(parsed.message.find('\n'), std::string::npos) << line;
        }
    }
    const char* argv[] = {"qingqiong-sim", "--answers", "qiangji=yes,harder=no"};
    const sim::Options o = sim::parse_options(3, argv, 5).options;
    EXPECT_EQ(sim::answers_text(o.answers), "qiangji=yes,together=random,harder=no");
    EXPECT_EQ(o.jobs, 5u);  // all cores by default
}

}  // namespace
