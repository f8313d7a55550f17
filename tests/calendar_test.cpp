// The calendar tables, the daily dispatch and the ten-day report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "schedule/tables.h"
#include "events/events.h"
#include "scripted_console.h"
#include "console/console.h"
#include "random/random.h"

namespace {

struct Stop {};

std::vector<int> g_ran;  // slots run by the stub events, in order
template <int N>
void stub(game_data&) {
    g_ran.push_back(N);
}

// Puts stubs into the random slots for one test and the real events back after.
class StubbedSlots : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int k = 0; k < 10; ++k) saved_[k] = RandomEventList[k];
        const event_fn stubs[9] = {
            stub<slot_none>,        stub<slot_nothing>,       stub<slot_sleep_over>,
            stub<slot_study>,       stub<slot_huge_exercise>, stub<slot_no_sports_class>,
            stub<slot_extra_class>, stub<slot_random_fun>,    stub<slot_sports_class>};
        for (int k = 0; k <= EventsNum; ++k) RandomEventList[k] = stubs[k];
        for (auto& row : EventAllow)
            for (int& cell : row) cell = 0;
        for (int& flag : DayOccupied) flag = 0;
        g_ran.clear();
    }
    void TearDown() override {
        for (int k = 0; k < 10; ++k) RandomEventList[k] = saved_[k];
    }
    event_fn saved_[10];
};

TEST_F(StubbedSlots, RandomDrawSkipsBlockedSlotsAndNeverSlotZero) {
    game_data g{};
    g.day = 40;
    const std::vector<int> blocked = {slot_nothing,         slot_sleep_over,  slot_huge_exercise,
                                      slot_no_sports_class, slot_extra_class, slot_random_fun,
                                      slot_sports_class};  // only slot_study left
    for (int k : blocked) EventAllow[40][k] = 1;
    for (unsigned seed = 1; seed <= 50; ++seed) {
        const std::vector<int> r = rand_sequence(seed, 64);
        int draws = 1;
        while (r[draws - 1] % EventsNum + 1 != slot_study) ++draws;
        qq::srand(seed);
        g_ran.clear();
        event_random(g);
        const int next = qq::rand();
        EXPECT_EQ(g_ran, std::vector<int>{slot_study});
        EXPECT_EQ(next, r[draws]) << "one draw per try, seed " << seed;
    }
    // With nothing blocked the first draw is taken, whatever it is.
    g.day = 41;
    const int first = rand_sequence(9, 1)[0] % EventsNum + 1;
    qq::srand(9);
    g_ran.clear();
    event_random(g);
    EXPECT_EQ(g_ran, std::vector<int>{first});
}

TEST_F(StubbedSlots, NewDayHeaderDispatchAndLastDaysBlock) {
    ScriptedConsole console;
    game_data g{};
    g.day = 93;
    // A calendar entry wins over the draw. Day 94 is still a school day:
    // the last days' rule starts on day 95.
    schedule_event(94, stub<slot_none>);
    schedule_event(95, stub<slot_none>);
    qq::srand(1);
    new_day(g);
    EXPECT_EQ(console.take(), "Day  94:\n{pause 100}");
    for (int k = slot_nothing; k <= EventsNum; ++k) EXPECT_EQ(EventAllow[94][k], 0) << k;
    new_day(g);
    EXPECT_EQ(g.day, 95);
    EXPECT_EQ(g_ran, (std::vector<int>{slot_none, slot_none}));
    EXPECT_EQ(console.take(), "Day  95:\n{pause 100}");
    for (int k = slot_nothing; k <= EventsNum; ++k)
        EXPECT_EQ(EventAllow[95][k], (k == slot_nothing || k == slot_study) ? 0 : 1) << k;

    // Days 96..99 without an entry run only slot_nothing and slot_study.
    for (int day = 96; day <= 99; ++day) new_day(g);
    console.take();
    for (int slot : std::vector<int>(g_ran.begin() + 2, g_ran.end()))
        EXPECT_TRUE(slot == slot_nothing || slot == slot_study) << slot;

    g.day = 6;
    new_day(g);
    EXPECT_EQ(console.take().substr(0, 10), "Day   7:\n{");
    EXPECT_EQ(EventAllow[7][slot_sleep_over], 0);
}

TEST(Calendar, CoolDownStartsTheDayAfter) {
    for (auto& row : EventAllow)
        for (int& cell : row) cell = 0;
    block_slot(94, slot_sleep_over, 30);
    EXPECT_EQ(EventAllow[94][slot_sleep_over], 0);
    EXPECT_EQ(EventAllow[95][slot_sleep_over], 1);
    EXPECT_EQ(EventAllow[124][slot_sleep_over], 1);
    EXPECT_EQ(EventAllow[125][slot_sleep_over], 0);
    EXPECT_EQ(EventAllow[100][slot_nothing], 0);
}

// A process that plays more than one campaign (the simulator, the tests)
// starts each from what the first one found: school-days study in the
// revision slot and every anecdote untold.
TEST(Calendar, ResetCampaignPutsBackWhatACampaignLeaves) {
    RandomEventList[slot_study] = Final_Review;  // as the last days at home leave it
    used[1] = used[all_fun] = 1;
    reset_campaign();
    EXPECT_EQ(RandomEventList[slot_study], Study_Hard);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(used[i], 0) << "anecdote " << i;
}

TEST(Calendar, CampaignLaysDownTheFixedCalendarFromTwoDraws) {
    for (unsigned seed : {1u, 2u, 3u, 10u, 11u, 12u, 13u}) {
        reset_game_globals(seed);
        // Leftovers that the campaign must clear.
        for (auto& row : EventAllow)
            for (int& cell : row) cell = 1;
        for (int& flag : DayOccupied) flag = 1;
        ScriptedConsole console;
        console.on_empty = [](ScriptedConsole&, ScriptedConsole::Need) { throw Stop{}; };
        const std::vector<int> r = rand_sequence(seed, 2);
        game_data g;
        g.ini();
        EXPECT_THROW(continue_game(g), Stop);  // stops at day 1's key wait

        const int determined = 7 + r[0] % 5, together = 51 + r[1] % 5;
        const std::vector<std::pair<int, event_fn>> fixed = {
            {2, First_Simulation},      {determined, Determined},
            {35, Second_Simulation},    {45, Strengthening_Basis},
            {together, Study_Together}, {72, Third_Simulation},
            {88, Last_Simulation},      {100, Last_Day}};
        for (int day = 1; day <= 100; ++day) {
            event_fn expected = event_null;
            for (const auto& [d, fn] : fixed)
                if (d == day) expected = fn;
            EXPECT_EQ(DayOccupied[day], expected == event_null ? 0 : 1) << day;
            EXPECT_EQ(EventQueue[day] == expected, true) << day;
        }
        // Day 1 ran a random event; nothing else is blocked on the days after
        // but by that event's own cool-down (at most 30 days of one slot).
        int blocked = 0;
        for (int day = 1; day < 200; ++day)
            for (int k = 0; k < 10; ++k) blocked += EventAllow[day][k];
        EXPECT_LE(blocked, 30) << seed;
        EXPECT_EQ(console.transcript().substr(0, 9), "Day   1:\n");
    }
}

TEST(Calendar, TenDayReport) {
    reset_game_globals(5);
    ScriptedConsole console;
    console.key();  // day 10's key; the wait after day 11 stops the campaign
    console.on_empty = [](ScriptedConsole&, ScriptedConsole::Need) { throw Stop{}; };
    game_data g;
    g.ini();
    g.day = 9;  // the loop starts at day 10, so its first pass ends with a report
    g.knowledge = subjects{0, 123, 7, -1, 10, 0, 0};
    g.health = 100;
    g.mood = -3;
    // Day 10 is a random day that may change a value; the report's layout and
    // colours are what count here.
    EXPECT_THROW(continue_game(g), Stop);
    const std::string t = console.transcript();
    const size_t at = t.find("--------------------第 10天结束");
    ASSERT_NE(at, std::string::npos);
    const std::string report = t.substr(at);
    const std::vector<std::string> parts = {
        "--------------------第 10天结束--------------------------------\n",
        "{yellow}    语文点数：",
        "{orange}    数学点数：",
        "\n{indigo}    英语点数：",
        "{purple}    综合点数：",
        "\n{turquoise}    身体状况：",
        "{green}    心情状态：",
        "\n{default}---------------------------------------------------------------\n{key}\n"};
    size_t pos = 0;
    for (const std::string& part : parts) {
        const size_t found = report.find(part, pos);
        ASSERT_NE(found, std::string::npos) << part;
        pos = found + part.size();
    }
    EXPECT_NE(report.find("数学点数：1"), std::string::npos) << "wide values are printed whole";
}

}  // namespace
