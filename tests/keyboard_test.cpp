// Keys that answer the game's click waits, played through the game itself:
// at each click wait the typed keys are decoded and turned into clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calendar/new_game.h"
#include "console/click_layout.h"
#include "console/click_wait.h"
#include "console/console.h"
#include "console/input.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "events/events.h"
#include "random/random.h"
#include "schedule/tables.h"
#include "scripted_console.h"
#include "student/student.h"

using console_IO::InputEvent;
using console_IO::Key;
using console_IO::KeyAnswer;
using console_IO::KeyboardAnswers;
using console_IO::Screen;

namespace {

const std::string ESC = "\x1b";
const std::string UP = ESC + "[A";
const std::string DOWN = ESC + "[B";
const std::string RIGHT = ESC + "[C";
const std::string LEFT = ESC + "[D";
const std::string SHIFT_TAB = ESC + "[Z";

std::string times(int n, const std::string& s) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The key events a terminal's bytes decode to.
std::deque<InputEvent> keys_of(const std::string& typed) {
    // Decodes the whole string as finished input, so an ESC at its very end would count as a key
    // instead of waiting for more.
    std::deque<InputEvent> keys;
    std::string_view rest = typed;
    while (!rest.empty()) {
        const InputEvent e = console_IO::decode_input(rest, true, console_IO::Encoding::utf8);
        if (e.kind == InputEvent::Kind::key) keys.push_back(e);
        // Advances even when the event was no key and was dropped; otherwise the loop would never
        // end.
        rest.remove_prefix(e.length);
    }
    return keys;
}

// Thrown out of the game when the typed keys have run out. It carries which kind of wait was left
// unanswered, which is how a test tells the allocation screen from the first day.
struct Stop {
    ScriptedConsole::Need need;
};

// The typed keys go to the game's click waits one at a time, as a player
// types them; the game stops when they run out.
void type_then_stop(ScriptedConsole& console, const std::string& typed) {
    console.keys(typed);
    // The exception unwinds through the game's own code to the test, the way out of a game that
    // would otherwise go on asking for input.
    console.on_empty = [](ScriptedConsole&, ScriptedConsole::Need need) { throw Stop{need}; };
}

// The rows the cursor was put on at each read of a click wait; -1 where the
// screen wanted it nowhere in particular.
std::vector<int> caret_rows(const ScriptedConsole& console) {
    // Keeps one entry per recorded read, the -1 entries included, so tests can check the number of
    // reads as well as the rows.
    std::vector<int> rows;
    for (const std::optional<coordinate>& at : console.carets()) {
        if (at) {
            EXPECT_EQ(at->x, click_layout::kLevel.last) << "not on the level's units digit";
        }
        rows.push_back(at ? at->y : -1);
    }
    return rows;
}

// A snapshot of the screen and the counters, taken while the console still exists, so tests can
// look at it after the game has been unwound.
struct Allocation {
    ScriptedConsole::Need stopped_at;
    // Stay 0 when the game stopped at a key wait, because the levels are then not read.
    int values[4] = {};  // 语文, 数学, 英语, 综合 as shown when the keys ran out
    std::string row7;
    int pending = 0;  // keys that answered nothing, left for the first day
    std::vector<int> caret_rows;
    // Counts key waits met by keys that were already pending, not the keys themselves: eight keys
    // left over and taken by one wait count as 1.
    int keys_waited = 0;
};

// Plays a new game from reset globals with the given keys until they run out, then reads the
// result off the screen as a player would see it.
Allocation allocate_by_keys(const std::string& typed) {
    reset_game_globals(99);
    ScriptedConsole console;
    type_then_stop(console, typed);
    Allocation a;
    try {
        new_game();
        // new_game() should be left through Stop; returning normally means it never ran out of
        // keys.
        ADD_FAILURE() << "the game ended";
    } catch (const Stop& stop) {
        a.stopped_at = stop.need;
    }
    // The level cells hold numbers while the allocation screen is up. After day 1 has begun they
    // may hold other text, on which std::stoi would throw.
    if (a.stopped_at == ScriptedConsole::Need::click)
        for (int i = 0; i < 4; ++i)
            a.values[i] = std::stoi(
                console.cells(click_layout::kLevel.first, click_layout::kFirstSubjectRow + i, 2));
    a.row7 = console.row(click_layout::kMessageRow);
    a.pending = console.pending_keys();
    a.caret_rows = caret_rows(console);
    a.keys_waited = console.keys_waited();
    return a;
}

// Compared cell for cell, so the spaces matter. Each message fills 55 columns, its Chinese
// characters taking two apiece, and the tests add 25 spaces to reach the full 80.
const std::string kOver = "              错误：你使用了超过限制的点数             ";
const std::string kUnspent = "              错误：你还没有用完所有的点数             ";
// One whole row of spaces, used both as the expected empty message row and to wipe a row out.
const std::string kBlank(80, ' ');

TEST(KeyboardAllocation, KeysSpreadThePointsAsClicksWould) {
    struct Case {
        const char* name;
        std::string typed;
        int values[4];
    };
    // In the first row the fourth Down finds 综合 already selected and stays there, so the last "+"
    // raises it from 4 to 5. In the third, four Tabs lead back to 语文 and Shift+Tab goes from there
    // to 综合. In the last, twelve "+" stop at 10, and "+--" goes 1, 0, 0 before Right makes it 1.
    const std::vector<Case> cases = {
        {"Down reaches every subject; '+', '=' and Right add",
         "+" + DOWN + "==" + DOWN + times(3, RIGHT) + DOWN + "++++" + DOWN + "+",
         {1, 2, 3, 5}},
        {"Up stops at 语文; '-' and Left take away",
         "+++" + UP + "-" + DOWN + "++" + UP + UP + UP + LEFT,
         {1, 2, 0, 0}},
        {"Tab and Shift+Tab go round", "\t\t\t\t+" + SHIFT_TAB + "+\t+", {2, 0, 0, 1}},
        {"no subject goes below 0 or above 10",
         "-" + LEFT + times(12, "+") + DOWN + "+--" + RIGHT,
         {10, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Allocation a = allocate_by_keys(c.typed);
        ASSERT_EQ(a.stopped_at, ScriptedConsole::Need::click);
        // Copied into vectors because comparing the arrays themselves would compare their
        // addresses.
        EXPECT_EQ(std::vector<int>(a.values, a.values + 4),
                  std::vector<int>(c.values, c.values + 4));
        EXPECT_EQ(a.row7, kBlank);
        // A key that hits a limit, such as "-" at 0, still counts as an answer and must not be
        // left for a later key wait.
        EXPECT_EQ(a.pending, 0);
    }
}

TEST(KeyboardAllocation, EnterStartsOnlyWithTwentyPoints) {
    // A subject holds at most 10, so 20 points need at least two of them. 数学 stays selected
    // afterwards, and the "-" in the rows below takes it to 9, for a total of 19.
    const std::string ten_and_ten = times(10, "+") + DOWN + times(10, "+");
    struct Case {
        const char* name;
        std::string typed;
        std::string row7;  // the game's error line, or empty when day 1 began
    };
    const std::vector<Case> cases = {
        {"20 points, Enter as CR", ten_and_ten + "\r", ""},
        {"20 points, Enter as LF", times(3, times(5, "+") + "\t") + times(5, "+") + "\n", ""},
        {"19 points", ten_and_ten + "-\r", kUnspent},
        {"21 points", ten_and_ten + DOWN + "+\r", kOver},
        {"nothing spent", "\r", kUnspent},
        // The error line shares row 7 with the cursor; the keys still work.
        {"19, then one more", ten_and_ten + "-\r+\r", ""},
        {"21, then one less", ten_and_ten + DOWN + "+\r-\r", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Allocation a = allocate_by_keys(c.typed);
        if (c.row7.empty()) {
            // Day 1 opens with a key wait, so stopping there shows that Enter was accepted.
            EXPECT_EQ(a.stopped_at, ScriptedConsole::Need::key);
            // The day's text starts on the row that held the error line, so the same snapshot
            // field serves both outcomes.
            EXPECT_EQ(a.row7.substr(0, 8), "Day   1:");
        } else {
            EXPECT_EQ(a.stopped_at, ScriptedConsole::Need::click);
            EXPECT_EQ(a.row7, c.row7 + std::string(25, ' '));
        }
        EXPECT_EQ(a.keys_waited, 0) << "no key was left over for day 1";
    }
}

TEST(KeyboardAllocation, OtherKeysStayPendingForTheFirstDay) {
    // Eight keys: x, y, Y, space, F1, Page Up, 中 and Alt+a. The letters y and Y are among them
    // because they answer questions, not this screen.
    const std::string others = "xyY " + ESC + "OP" + ESC + "[5~" + "中" + ESC + "a";
    const Allocation waiting = allocate_by_keys(others);
    EXPECT_EQ(waiting.stopped_at, ScriptedConsole::Need::click);
    EXPECT_EQ(waiting.pending, 8);
    EXPECT_EQ(std::vector<int>(waiting.values, waiting.values + 4), std::vector<int>(4, 0));

    // Day 1's key wait takes them without asking for a new key.
    const Allocation started =
        allocate_by_keys(others + times(10, "+") + DOWN + times(10, "+") + "\r");
    EXPECT_EQ(started.stopped_at, ScriptedConsole::Need::key);
    // One wait took all eight pending keys; the next found none, and that is where the game
    // stopped.
    EXPECT_EQ(started.keys_waited, 1);
}

TEST(KeyboardAllocation, CaretFollowsTheSelection) {
    // Rows 2 to 5 are the four subjects. The moves give 3, 4, 5, 5 for Down, 4 for Up, 5 and 2 for
    // the Tabs, and 5, 4, 3 for Shift+Tab. "+" ends that wait and the next begins on row 3, so the
    // selection outlives the wait.
    const Allocation a = allocate_by_keys(times(4, DOWN) + UP + "\t\t" + times(3, SHIFT_TAB) + "+" +
                                          times(3, UP) + "\r");
    // The first wait, each move, the wait after "+", the moves, the wait
    // after the error line.
    EXPECT_EQ(a.caret_rows, (std::vector<int>{2, 3, 4, 5, 5, 4, 5, 2, 5, 4, 3, 3, 2, 2, 2, 2}));
    EXPECT_EQ(a.row7, kUnspent + std::string(25, ' '));
}

// ---------------------------------------------------------------------------
// The Yes/No questions.

// Fills the screen so that the next line is the bottom row, as it is by the
// time a question is asked.
void fill_to_bottom_row() {
    // Reaches the bottom row from the top of a fresh screen, so it has to run after the console is
    // made and before anything else is printed.
    for (int i = 0; i < console_IO::kRows - 1; ++i) console_IO::print("\n");
}

// An event doesn't return its answer, so each question brings a check that reads it from what the
// event changed in the game.
struct Question {
    const char* name;
    event_fn event;
    bool (*said_yes)(const game_data&);
};

const Question kQuestions[] = {
    {"Strengthening_Basis", Strengthening_Basis, [](const game_data& g) { return g.sbd == 1; }},
    // The narrower answers: Yes is columns 5..11 and No 16..21.
    {"Study_Together", Study_Together,
     [](const game_data& g) { return DayOccupied[g.day + 7] != 0; }},
};

TEST(KeyboardYesNo, YAndNAnswerEveryQuestion) {
    enum Outcome { yes, no, unanswered };
    struct Case {
        std::string typed;
        Outcome outcome;
        // How many keys answered nothing and must still be pending afterwards.
        int none;
    };
    // The eight keys before "n" are x, Enter, +, -, Tab, Down, Right and 中. In the last row ESC
    // and y decode to one Alt key, which with Enter makes two.
    const std::vector<Case> cases = {
        {"y", yes, 0},
        {"Y", yes, 0},
        {"n", no, 0},
        {"N", no, 0},
        {"x\r+-\t" + DOWN + RIGHT + "中n", no, 8},
        {ESC + "y" + "\r", unanswered, 2},  // Alt+y is not y
    };
    for (const Question& q : kQuestions) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(q.name) + " typing " + c.typed);
            // A Yes to Study_Together marks a day here; without clearing it the next case would
            // read as Yes whatever was typed.
            std::memset(DayOccupied, 0, sizeof DayOccupied);
            ScriptedConsole console;
            type_then_stop(console, c.typed);
            fill_to_bottom_row();
            game_data g;
            g.ini();
            g.day = 45;
            // Any value but 1 would do: said_yes looks for 1, so the event itself has to set it.
            g.sbd = 7;
            // Reseeded for every case, so that all of them draw the same random numbers and differ
            // just in what was typed.
            qq::srand(7);
            Outcome outcome = unanswered;
            try {
                q.event(g);
                // Reached when the event returns. If the keys run out first, Stop skips this line
                // and the outcome stays unanswered.
                outcome = q.said_yes(g) ? yes : no;
            } catch (const Stop&) {
            }
            EXPECT_EQ(outcome, c.outcome);
            EXPECT_EQ(console.pending_keys(), c.none);
            const std::vector<int> rows = caret_rows(console);
            // Without a recorded read the count below would compare 0 with 0 and prove nothing.
            EXPECT_FALSE(rows.empty());
            EXPECT_EQ(std::count(rows.begin(), rows.end(), -1), static_cast<long>(rows.size()))
                << "a caret at a question";
        }
    }
}

// ---------------------------------------------------------------------------
// Which click wait it is: the game says so before it waits.

using console_IO::ClickWait;

// What the game said when it first waited for a click in `run`.
ClickWait said_at_first_click(const std::function<void()>& run) {
    ClickWait said = ClickWait::none;
    reset_game_globals(5);
    ScriptedConsole console;
    console.on_empty = [&](ScriptedConsole&, ScriptedConsole::Need need) {
        if (need == ScriptedConsole::Need::click) said = console_IO::click_wait();
        throw Stop{need};
    };
    try {
        run();
    } catch (const Stop&) {
    }
    return said;
}

TEST(KeyboardWaits, TheGameSaysWhichClickWaitItIsAt) {
    EXPECT_EQ(said_at_first_click(new_game), ClickWait::allocation);
    game_data g;
    g.ini();
    g.day = 45;
    EXPECT_EQ(said_at_first_click([&] {
                  fill_to_bottom_row();
                  Strengthening_Basis(g);
              }),
              ClickWait::question);
    // Once answered, the days that follow are no click wait.
    ScriptedConsole console;
    console.click(click_layout::kYesClick);
    fill_to_bottom_row();
    Strengthening_Basis(g);
    EXPECT_EQ(console_IO::click_wait(), ClickWait::none);
}

TEST(KeyboardWaits, KeysAnswerOnlyAtTheClickWaitTheGameSays) {
    using Kind = KeyAnswer::Kind;
    struct Case {
        ClickWait wait;
        std::string typed;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {ClickWait::question, "y", Kind::click},   {ClickWait::question, "n", Kind::click},
        {ClickWait::question, "+", Kind::none},    {ClickWait::question, DOWN, Kind::none},
        {ClickWait::allocation, "+", Kind::click}, {ClickWait::allocation, DOWN, Kind::moved},
        {ClickWait::allocation, "y", Kind::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        console_IO::set_click_wait(c.wait);
        KeyboardAnswers answers;
        for (const InputEvent& e : keys_of(c.typed))
            EXPECT_EQ(answers.on_key(e.key, e.ch).kind, c.kind);
        EXPECT_EQ(answers.caret().has_value(), c.wait == ClickWait::allocation);
    }
    // With no click wait said (a day's key wait), every key stays pending.
    console_IO::set_click_wait(ClickWait::none);
    KeyboardAnswers answers;
    EXPECT_FALSE(answers.caret().has_value());
    const std::string all_answers = "yYnN+-=\r\n\t" + UP + DOWN + LEFT + RIGHT + SHIFT_TAB;
    for (const InputEvent& e : keys_of(all_answers))
        EXPECT_EQ(answers.on_key(e.key, e.ch).kind, Kind::none)
            << "key " << static_cast<int>(e.key) << " U+" << std::hex << e.ch;
}

}  // namespace
