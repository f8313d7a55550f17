// The allocation screen: layout, click zones, the two error lines, the start.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "calendar/new_game.h"
#include "console/click_layout.h"
#include "console/console.h"
#include "scripted_console.h"

namespace {

using click_layout::kFirstSubjectRow;
using click_layout::kLevel;
using click_layout::kMessageRow;
using click_layout::kStartRow;
using click_layout::plus_of;

// Thrown from the on_empty handler to unwind out of new_game at a wait for input. It carries
// nothing because the handler has filled in the result before throwing.
struct Stop {};

// Plays the allocation screen with a script; stops at the first input the
// script lacks (a click: still allocating; a key: day 1 has run).
struct Allocation {
    // Indexed by screen row, 0 to 29, so the layout constants such as kMessageRow can be used
    // directly.
    std::vector<std::string> rows;  // the screen when the script ran out
    int values[4] = {};             // the levels shown then, 语文 to 综合
    std::string transcript;
    ScriptedConsole::Need stopped_at;
    int clicks = 0;
};

// The globals are reset with the same number on each run, so no case inherits levels from the one
// before. The script is queued before new_game starts, and the handler then copies the screen at
// the moment the queue is empty.
Allocation allocate(const std::function<void(ScriptedConsole&)>& script) {
    reset_game_globals(99);
    ScriptedConsole console;
    script(console);
    Allocation result;
    console.on_empty = [&](ScriptedConsole& c, ScriptedConsole::Need need) {
        for (int y = 0; y < 30; ++y) result.rows.push_back(c.row(y));
        // Reads the level back from its two screen cells, not from the game's globals: stoi skips
        // the leading blank, so " 0" gives 0 and "10" gives 10. Cells without a number would make
        // it throw an exception that the catch below does not take.
        for (int i = 0; i < 4; ++i)
            result.values[i] = std::stoi(c.cells(kLevel.first, kFirstSubjectRow + i, 2));
        result.stopped_at = need;
        throw Stop{};
    };
    try {
        new_game();
    } catch (const Stop&) {
    }
    // The transcript still holds text that was later overwritten on the screen, which rows cannot
    // show.
    result.transcript = console.transcript();
    result.clicks = console.clicks_read();
    return result;
}

void click_n(ScriptedConsole& c, coordinate at, int n) {
    for (int i = 0; i < n; ++i) c.click(at);
}

TEST(AllocationScreen, RowsColumnsAndColours) {
    ScriptedConsole* seen = nullptr;
    reset_game_globals(1);
    ScriptedConsole console;
    console.on_empty = [&](ScriptedConsole& c, ScriptedConsole::Need) {
        seen = &c;
        throw Stop{};
    };
    EXPECT_THROW(new_game(), Stop);
    ASSERT_NE(seen, nullptr);
    // The title is five double-width glyphs, so 23 + 10 + 47 fills the 80 columns.
    EXPECT_EQ(console.row(0), "                       青穹之约！" + std::string(47, ' '));
    EXPECT_EQ(console.color_at(23, 0), indigo);
    EXPECT_EQ(console.row(1).substr(0, 15), std::string(15, ' '));
    EXPECT_EQ(console.color_at(15, 1), ScriptedConsole::kDefault);
    const char* labels[4] = {"语文", "数学", "英语", "综合"};
    const std::uint16_t shades[4] = {yellow, orange, indigo, purple};
    for (int i = 0; i < 4; ++i) {
        const int y = kFirstSubjectRow + i;
        const std::string row = console.row(y);
        // The label takes 10 columns from column 23, which puts the minus sign at 36, the two
        // level cells at 39 and 40, and the plus sign at 43. With the 36 blanks at the end that is
        // 80 columns.
        EXPECT_EQ(row,
                  std::string(23, ' ') + labels[i] + "点数：   -   0  +" + std::string(36, ' '));
        // Where the clicks and the keyboard look for them.
        const coordinate minus = click_layout::minus_of(i);
        const coordinate plus = plus_of(i);
        EXPECT_EQ(console.cells(click_layout::kLabelColumn, y, 10),
                  labels[i] + std::string("点数："));
        EXPECT_EQ(console.cells(minus.x, minus.y, 1), "-");
        EXPECT_EQ(console.cells(kLevel.first, y, 2), " 0");
        EXPECT_EQ(console.cells(plus.x, plus.y, 1), "+");
        EXPECT_EQ(console.color_at(minus.x, y), shades[i]);
        EXPECT_EQ(console.color_at(plus.x, y), shades[i]);
    }
    EXPECT_EQ(console.row(kStartRow), std::string(30, ' ') + "开始！" + std::string(44, ' '));
    EXPECT_EQ(console.cells(click_layout::kStartColumn, kStartRow, 6), "开始！");
    EXPECT_EQ(console.color_at(click_layout::kStartColumn, kStartRow), ScriptedConsole::kDefault);
    EXPECT_EQ(console.cursor().y, kMessageRow);
    // Banner pause, then one redraw pause before the first click.
    EXPECT_EQ(console.pauses(), (std::vector<int>{1000, 100}));
    EXPECT_TRUE(console.default_color_in_force());
}

TEST(AllocationScreen, ClickZones) {
    struct Case {
        const char* name;
        std::vector<coordinate> clicks;
        int chinese, maths, english, intergrate;
    };
    // Clicks are {column, row}. The plus zone spans columns 42 to 44 and the minus zone 35 to 37,
    // on rows 2 to 5. In "minus edges" the first subject goes 1, 2, then back to 1, and the second
    // goes 1, then 0.
    const std::vector<Case> cases = {
        {"plus edges", {{42, 2}, {44, 3}, {43, 4}, {43, 5}}, 1, 1, 1, 1},
        {"minus edges", {{43, 2}, {43, 2}, {35, 2}, {43, 3}, {37, 3}}, 1, 0, 0, 0},
        {"minus at zero", {{36, 4}}, 0, 0, 0, 0},
        {"label, value and gaps do nothing",
         {{30, 2},
          {39, 2},
          {40, 2},
          {38, 2},
          {41, 2},
          {34, 2},
          {45, 2},
          {43, 1},
          {43, 7},
          {-1, -1}},
         0,
         0,
         0,
         0},
        {"row 6 beside the start zone", {{35, 6}, {36, 6}, {37, 6}, {43, 6}}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Allocation a = allocate([&](ScriptedConsole& s) {
            for (const coordinate& at : c.clicks) s.click(at.x, at.y);
        });
        ASSERT_EQ(a.stopped_at, ScriptedConsole::Need::click) << c.name;
        EXPECT_EQ(a.values[0], c.chinese) << c.name;
        EXPECT_EQ(a.values[1], c.maths) << c.name;
        EXPECT_EQ(a.values[2], c.english) << c.name;
        EXPECT_EQ(a.values[3], c.intergrate) << c.name;
        // A click taken as a start with these low totals would have printed an error, so a blank
        // row also proves that the start zone was not hit.
        EXPECT_EQ(a.rows[kMessageRow], std::string(80, ' ')) << c.name << ": no error line";
    }
}

TEST(AllocationScreen, PlusStopsAtTenAndAHeldButtonCountsUp) {
    // The hold asks for 14 but the level ends at 10. The click on the next subject still counts,
    // so the surplus neither spills over nor blocks later input.
    const Allocation a = allocate(
        [](ScriptedConsole& s) { s.hold(plus_of(0).x, plus_of(0).y, 14).click(plus_of(1)); });
    EXPECT_EQ(a.values[0], 10);
    EXPECT_EQ(a.values[1], 1);
}

// Both messages are 55 columns wide with their blanks (14 + 28 + 13), so printing one covers the
// other completely.
const std::string kOver = "              错误：你使用了超过限制的点数             ";
const std::string kUnspent = "              错误：你还没有用完所有的点数             ";

TEST(AllocationScreen, StartChecksTheTotal) {
    struct Case {
        const char* name;
        int levels[4];
        std::string error;  // empty: the game starts
    };
    // The total must be exactly 20: 25 and 19 fail with different messages, and 0 counts as
    // unspent.
    const std::vector<Case> cases = {
        {"10 10 0 0 starts", {10, 10, 0, 0}, ""},
        {"total 25 is over", {10, 10, 5, 0}, kOver},
        {"total 19 is short", {5, 5, 5, 4}, kUnspent},
        {"nothing spent", {0, 0, 0, 0}, kUnspent},
    };
    for (const Case& c : cases) {
        const Allocation a = allocate([&](ScriptedConsole& s) {
            for (int i = 0; i < 4; ++i) click_n(s, plus_of(i), c.levels[i]);
            // The start zone is seven columns wide, so the remainder stays inside it: first levels
            // of 10, 5 and 0 click at offsets 3, 5 and 0.
            s.click(click_layout::kStart.first + (c.levels[0] % 7), kStartRow);  // across 开始！
        });
        if (c.error.empty()) {
            EXPECT_EQ(a.stopped_at, ScriptedConsole::Need::key) << c.name;
            EXPECT_EQ(a.rows[kMessageRow].substr(0, 8), "Day   1:") << c.name;
        } else {
            EXPECT_EQ(a.stopped_at, ScriptedConsole::Need::click) << c.name;
            EXPECT_EQ(a.rows[kMessageRow], c.error + std::string(80 - 55, ' ')) << c.name;
        }
    }
}

TEST(AllocationScreen, StartZoneBounds) {
    // Columns 27 and 35 lie just outside the zone. All 20 points are spent first, so a hit would
    // start the game and stop at a key instead of a click.
    for (int x : {27, 35}) {
        const Allocation a = allocate([&](ScriptedConsole& s) {
            click_n(s, plus_of(0), 10);
            click_n(s, plus_of(1), 10);
            s.click(x, kStartRow);
        });
        EXPECT_EQ(a.stopped_at, ScriptedConsole::Need::click) << x;
    }
}

TEST(AllocationScreen, AnErrorStaysUntilReplacedAndIsBlankedAtTheStart) {
    // The first start click comes with 0 points and prints the short message. The plus clicks then
    // bring the total to 21, so the second one replaces it with the over message.
    const Allocation after_both = allocate([](ScriptedConsole& s) {
        s.click(click_layout::kStartClick);  // short
        click_n(s, plus_of(0), 10);
        click_n(s, plus_of(1), 10);
        s.click(plus_of(2));
        s.click(click_layout::kStartClick);  // over
        s.click(plus_of(0).x,
                kFirstSubjectRow - 1);  // a click that changes nothing keeps the message
    });
    EXPECT_EQ(after_both.rows[kMessageRow], kOver + std::string(25, ' '));

    // The two start clicks use the last and first columns of the zone, so both edges are shown to
    // work: one draws the error at 0 points, the other starts the game at 20.
    const Allocation started = allocate([](ScriptedConsole& s) {
        s.click(click_layout::kStart.last, kStartRow);
        click_n(s, plus_of(0), 10);
        click_n(s, plus_of(3), 10);
        s.click(click_layout::kStart.first, kStartRow);
    });
    EXPECT_EQ(started.stopped_at, ScriptedConsole::Need::key);
    // The error row was blanked and the campaign's first line took its place.
    EXPECT_EQ(started.rows[kMessageRow].substr(0, 8), "Day   1:");
    // The screen no longer shows the error by now, so the transcript is searched to prove that it
    // was printed before being blanked.
    EXPECT_EQ(started.transcript.find(kUnspent) != std::string::npos, true);
}

}  // namespace
