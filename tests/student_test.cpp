// The student record, the level changes and the marking formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scripted_console.h"
#include "student/exam.h"
#include "student/student.h"
#include "console/console.h"
#include "random/random.h"

namespace {

// ini() runs on each call and the record is returned by value, so a test may change its copy
// without touching the next one's.
game_data fresh() {
    static game_data g;
    g.ini();
    return g;
}

TEST(GameData, IniClearsEverySheetAndTheLevels) {
    static game_data g;
    // Fills the record with a nonzero pattern first, so a field that ini() forgets cannot pass as
    // zero by luck.
    std::memset(&g, 0x5A, sizeof g);
    g.ini();
    EXPECT_EQ(g.sbd, 0);
    EXPECT_EQ(g.day, 0);
    EXPECT_EQ(g.health, 50);
    EXPECT_EQ(g.mood, 50);
    EXPECT_EQ(g.exam_numbers, 0);
    // Starts at 1 because the first exam writes to scores[1].
    for (int i = 1; i < 200; ++i) {
        const subjects& s = g.scores[i];
        // The OR of the fields is zero only if each of them is.
        EXPECT_EQ(s.rank | s.maths | s.chinese | s.english | s.intergrate | s.day | s.diff, 0) << i;
    }
    const subjects& k = g.knowledge;
    EXPECT_EQ(k.rank | k.maths | k.chinese | k.english | k.intergrate | k.day | k.diff, 0);
}

// Uses the subject numbers of buff, debuff and calculate_mark, and returns a reference so that
// tests can set a level as well as read it.
int& level(game_data& g, int sub) {
    switch (sub) {
        case 1:
            return g.knowledge.chinese;
        case 2:
            return g.knowledge.maths;
        case 3:
            return g.knowledge.english;
        default:
            return g.knowledge.intergrate;
    }
}

const char* const kNames[5] = {"", "语文", "数学", "英语", "综合"};

TEST(LevelChanges, BuffAndDebuffDrawOnceAndTouchOnlyTheDrawnSubject) {
    struct Case {
        bool up;
        int sub, before, num, after;
        bool printed;
    };
    // A level at 0 or below is not lowered: debuff then changes nothing and prints no line, but
    // still uses its draw. buff works from a negative level too, -1 becoming 0.
    const std::vector<Case> cases = {
        {true, 1, 10, 2, 12, true},   {true, 2, 0, 1, 1, true},  {true, 3, -1, 1, 0, true},
        {true, 4, 5, 1, 6, true},     {false, 1, 1, 1, 0, true}, {false, 2, 0, 1, 0, false},
        {false, 3, -1, 1, -1, false}, {false, 4, 9, 1, 8, true},
    };
    for (const Case& c : cases) {
        // Searches for a seed whose first draw picks the wanted subject by the same formula, r % 4
        // + 1.
        const unsigned seed =
            find_seed(1, [&](const std::vector<int>& r) { return r[0] % 4 + 1 == c.sub; });
        ScriptedConsole console;
        game_data g = fresh();
        level(g, c.sub) = c.before;
        const std::vector<int> draws = rand_sequence(seed, 2);
        qq::srand(seed);
        if (c.up)
            buff(g, c.num);
        else
            debuff(g, c.num);
        // If the next number is the second of the sequence, the call has used exactly one.
        const int next = qq::rand();
        EXPECT_EQ(next, draws[1]) << "exactly one draw";
        EXPECT_EQ(level(g, c.sub), c.after);
        for (int other = 1; other <= 4; ++other) {
            if (other != c.sub) {
                EXPECT_EQ(level(g, other), 0);
            }
        }
        std::string line = c.printed ? std::string("    ") + kNames[c.sub] + "水平" +
                                           (c.up ? "+" : "-") + std::to_string(c.num) + "\n"
                                     : "";
        // The colour is set and reset even when no line is printed between.
        EXPECT_EQ(console.transcript(),
                  std::string(c.up ? "{green}" : "{orange}") + line + "{default}");
        EXPECT_EQ(g.health, 50);
        EXPECT_EQ(g.mood, 50);
    }
}

TEST(LevelChanges, CallerColourIsNotKept) {
    ScriptedConsole console;
    game_data g = fresh();
    console_IO::set_color(gold);
    buff(g, 1);
    EXPECT_TRUE(console.default_color_in_force());
}

// With 综合 at level 2 on day 35 the base mark is 226, so every step of the
// factor `a` shows in the mark.
TEST(Marking, HealthAndMoodAdjustTheFactor) {
    struct Case {
        int health, mood, adjust;
    };
    // The adjustments for health and mood add up. Mood 62 and health 50 each give 0, so most rows
    // show one of them alone; 80 with 50 gives 2 + 2, and 20 with 95 gives -2 - 3.
    const std::vector<Case> cases = {
        {74, 62, +1}, {75, 62, +2}, {54, 62, 0},  {55, 62, +1}, {45, 62, -1}, {46, 62, 0},
        {24, 62, -2}, {25, 62, -1}, {-7, 62, -2}, {50, 55, +2}, {50, 45, +2}, {50, 56, +1},
        {50, 60, +1}, {50, 61, 0},  {50, 69, 0},  {50, 70, -1}, {50, 79, -1}, {50, 80, -2},
        {50, 89, -2}, {50, 90, -3}, {50, 0, -3},  {50, 50, +2}, {80, 50, +4}, {20, 95, -5},
    };
    for (const Case& c : cases) {
        game_data g = fresh();
        g.day = 35;
        g.knowledge.intergrate = 2;
        g.health = c.health;
        g.mood = c.mood;
        const int difficulty = rand_sequence(7, 1)[0] % 11 + 95;
        qq::srand(7);
        // Starts at 3 and not at 0, to show that the difficulty is added to diff and does not
        // replace it.
        int diff = 3;
        const int mark = calculate_mark(g, 4, diff);
        EXPECT_EQ(diff, 3 + difficulty);
        // One step of adjust is half a percent, here 226/200 = 1.13 marks, so it shows even after
        // the division cuts the fraction: at difficulty 100, 0 gives 226 and +1 gives 227.
        EXPECT_EQ(mark, 226 * (2 * difficulty + c.adjust) / 200)
            << "health " << c.health << " mood " << c.mood;
    }
}

TEST(Marking, MarksAreCappedPerSubject) {
    // The highest difficulty factor, 10 + 95 = 105, together with level 40 takes each subject to
    // its cap.
    const unsigned seed = find_seed(1, [](const std::vector<int>& r) { return r[0] % 11 == 10; });
    const int expected[5] = {0, 140, 150, 150, 300};
    for (int sub = 1; sub <= 4; ++sub) {
        game_data g = fresh();
        g.day = 100;
        g.health = 80;
        level(g, sub) = 40;
        qq::srand(seed);
        int diff = 0;
        EXPECT_EQ(calculate_mark(g, sub, diff), expected[sub]) << sub;
        EXPECT_EQ(diff, 105);
    }
}

TEST(Marking, WorkedExampleOfDayThirtyFive) {
    // Factors 100, 104, 95, 98, then a rank cap of 33.
    const unsigned seed = find_seed(5, [](const std::vector<int>& r) {
        return r[0] % 11 == 5 && r[1] % 11 == 9 && r[2] % 11 == 0 && r[3] % 11 == 3 &&
               r[4] % 3 == 1;
    });
    game_data g = fresh();
    g.day = 35;
    g.knowledge.chinese = 8;
    g.knowledge.maths = 6;
    g.knowledge.english = 4;
    g.knowledge.intergrate = 2;
    g.mood = 62;
    // Six numbers: five for the exam and one more to show that it stopped there.
    const std::vector<int> draws = rand_sequence(seed, 6);
    qq::srand(seed);
    examination(g);
    const int next = qq::rand();
    EXPECT_EQ(next, draws[5]) << "exactly five draws";
    const subjects& s = g.scores[1];
    EXPECT_EQ(g.exam_numbers, 1);
    EXPECT_EQ(s.chinese, 115);
    EXPECT_EQ(s.maths, 136);
    EXPECT_EQ(s.english, 118);
    // 226 * 98 / 100 = 221.48, cut to 221; health 50 and mood 62 adjust nothing.
    EXPECT_EQ(s.intergrate, 221);
    // The mean of the four factors, 397 / 4, cut to a whole number.
    EXPECT_EQ(s.diff, 99);
    EXPECT_EQ(s.day, 35);
    // The total is 115 + 136 + 118 + 221 = 590, and its rank 22 lies below the cap of 33, so the
    // cap does not act.
    EXPECT_EQ(s.rank, 22);
    EXPECT_EQ(g.scores[2].chinese, 0);
}

TEST(Marking, FifthExamFillsTheFifthSheet) {
    game_data g = fresh();
    qq::srand(3);
    for (int i = 0; i < 5; ++i) examination(g);
    EXPECT_EQ(g.exam_numbers, 5);
    EXPECT_GT(g.scores[5].chinese, 0);
    // Exams fill the sheets from 1 upwards, so five of them must leave sheet 6 empty.
    EXPECT_EQ(g.scores[6].chinese, 0);
}

TEST(Ranking, DistanceFromTheBestTotal) {
    struct Case {
        int total, day, diff;
        int rank;  // 0: the cap drawn
    };
    const std::vector<Case> cases = {
        {710, 0, 100, 1},  {711, 25, 105, 1}, {714, 100, 95, 1}, {750, 100, 100, 2},
        {400, 72, 100, 0}, {590, 35, 99, 22}, {700, 10, 100, 1}, {650, 10, 100, 6},
    };
    for (const Case& c : cases) {
        // Several seeds vary the cap between 32 and 34; ranks below that must come out the same
        // for each.
        for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
            subjects sheet{};
            sheet.intergrate = c.total;  // only the total counts
            sheet.diff = c.diff;
            const int cap = rand_sequence(seed, 1)[0] % 3 + 32;
            qq::srand(seed);
            EXPECT_EQ(calculate_rank(sheet, c.day), c.rank == 0 ? cap : std::min(c.rank, cap))
                << c.total << " on day " << c.day;
        }
    }
}

}  // namespace
