// The left button's click rule, played the way the game reads the mouse:
// wait, count, redraw and pause 100 ms, wait again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/button_repeat.h"

using console_IO::ButtonRepeat;

namespace {

struct Mouse {
    enum What { press, drag, release } what;
    std::int64_t at;  // ms
    coordinate cell;
};

struct Count {
    std::int64_t at;
    coordinate cell;
};

// Drives ButtonRepeat as a backend does inside the game's loop. Before each
// wait it feeds what happened meanwhile; during a wait it sleeps until the
// next mouse report or the due repeat and asks again after each report.
// Stops when the button is up and the mouse does nothing more.
std::vector<Count> play(const std::vector<Mouse>& mouse, std::int64_t wait_begins, int redraw_ms) {
    ButtonRepeat button;
    std::size_t next = 0;
    auto feed = [&] {
        const Mouse& m = mouse[next++];
        if (m.what == Mouse::press) button.press(m.cell);
        if (m.what == Mouse::drag) button.drag(m.cell);
        if (m.what == Mouse::release) button.release();
    };
    std::vector<Count> counts;
    std::int64_t now = wait_begins;
    while (counts.size() < 1000) {
        while (next < mouse.size() && mouse[next].at <= now) feed();
        for (int wait; (wait = button.wait_ms(now)) != 0;) {
            const bool more = next < mouse.size();
            if (wait < 0 && !more) return counts;
            std::int64_t wake = wait < 0 ? mouse[next].at : now + wait;
            if (more) wake = std::min(wake, mouse[next].at);
            now = std::max(now, wake);
            if (more && mouse[next].at <= now) feed();
        }
        counts.push_back({now, button.take(now)});
        now += redraw_ms + 100;
    }
    ADD_FAILURE() << "the button never stopped counting";
    return counts;
}

constexpr coordinate kPlus{43, 2};

std::vector<Mouse> hold(std::int64_t from, std::int64_t ms, coordinate at = kPlus) {
    return {{Mouse::press, from, at}, {Mouse::release, from + ms, at}};
}

TEST(ButtonRepeat, HoldsOfEveryLength) {
    struct Case {
        int hold_ms;
        int redraw_ms;  // what the game's redraw costs before its 100 ms pause
        std::size_t counts;
    };
    // Roughly 1 + (hold - 400) / 100 + 1 once a hold passes the first repeat.
    const Case cases[] = {
        {50, 0, 1},   {150, 0, 1},  {300, 0, 1},   {399, 0, 1},   {450, 0, 2},
        {1000, 0, 7}, {1000, 5, 7}, {1000, 30, 6}, {5000, 0, 47}, {5000, 10, 43},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("hold " + std::to_string(c.hold_ms) + " ms, redraw " +
                     std::to_string(c.redraw_ms) + " ms");
        const std::vector<Count> counts = play(hold(0, c.hold_ms), -30, c.redraw_ms);
        EXPECT_EQ(counts.size(), c.counts);
        ASSERT_FALSE(counts.empty());
        EXPECT_EQ(counts[0].at, 0) << "a press counts when it arrives";
        if (counts.size() > 1) {
            EXPECT_EQ(counts[1].at, console_IO::kFirstRepeatMs);
        }
    }
}

TEST(ButtonRepeat, WhenTheCallerCounts) {
    struct Case {
        const char* name;
        std::int64_t wait_begins;
        std::vector<Mouse> mouse;
        std::vector<std::int64_t> times;
        std::vector<int> rows;  // the row of each count; empty: all on kPlus
    };
    const std::vector<Case> cases = {
        {"a click during the game's pause does not count", 0, hold(-80, 60), {}, {}},
        {"a press still down when the wait begins counts at once", 0, hold(-50, 150), {0}, {}},
        {"press and release in one read during a wait", 0, hold(50, 0), {50}, {}},
        {"one second hold", -30, hold(0, 1000), {0, 400, 500, 600, 700, 800, 900}, {}},
        {"the repeat follows a drag",
         -30,
         {{Mouse::press, 0, {43, 2}}, {Mouse::drag, 450, {43, 3}}, {Mouse::release, 650, {43, 3}}},
         {0, 400, 500, 600},
         {2, 2, 3, 3}},
        {"a new press counts at once and waits the whole first repeat again",
         -30,
         {{Mouse::press, 0, kPlus},
          {Mouse::release, 550, kPlus},
          {Mouse::press, 700, kPlus},
          {Mouse::release, 1050, kPlus}},
         {0, 400, 500, 700},
         {}},
        {"a press after a lost release is a new press",
         -30,
         {{Mouse::press, 0, {43, 2}}, {Mouse::press, 250, {43, 4}}, {Mouse::release, 300, {43, 4}}},
         {0, 250},
         {2, 4}},
        {"motion without a press is no click", -30, {{Mouse::drag, 10, kPlus}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Count> counts = play(c.mouse, c.wait_begins, 0);
        std::vector<std::int64_t> times;
        std::vector<int> rows;
        for (const Count& n : counts) {
            times.push_back(n.at);
            rows.push_back(n.cell.y);
            EXPECT_EQ(n.cell.x, 43);
        }
        EXPECT_EQ(times, c.times);
        if (!c.rows.empty()) {
            EXPECT_EQ(rows, c.rows);
        }
    }
}

}  // namespace
