// The console's input records as the game's events, without a console.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "records.h"
#include "windows/console_records.h"

namespace {

using console_IO::InputEvent;
using console_IO::Key;
using console_IO::MouseAction;

// Feeds hand-built input records to a RecordTranslator and compares the optional event it returns,
// flattened to a short string by describe, with the string in a table. The translator remembers
// between records whether the left button is held, so each table case starts with a new one, and
// the steps of a mouse case must run in order on the same one. The second argument of take is the
// game's origin in the console, which is subtracted from mouse positions.
INPUT_RECORD other(WORD type) {
    INPUT_RECORD r{};
    r.EventType = type;
    return r;
}

// An event as one word, for tables: "key text 'a'", "mouse press 3,4", "-".
std::string describe(const std::optional<InputEvent>& e) {
    // An empty optional means the record was swallowed: the game sees no event for it.
    if (!e) return "-";
    if (e->kind == InputEvent::Kind::mouse) {
        const char* action = e->mouse.action == MouseAction::press     ? "press"
                             : e->mouse.action == MouseAction::release ? "release"
                                                                       : "motion";
        return std::string("mouse ") + action + " " + std::to_string(e->mouse.x) + "," +
               std::to_string(e->mouse.y);
    }
    // Only key events get here, since the mouse branch has returned.
    switch (e->key) {
        case Key::text:
            // The code is printed as a number, so control characters and Chinese stay readable in
            // a failure: Enter shows as "text 13".
            return "text " + std::to_string(static_cast<unsigned>(e->ch));
        case Key::up:
            return "up";
        case Key::down:
            return "down";
        case Key::left:
            return "left";
        case Key::right:
            return "right";
        case Key::back_tab:
            return "back_tab";
        case Key::escape:
            return "escape";
        case Key::other:
            return "other";
        // No table expects this string, so a key missing from the switch fails its comparison.
        default:
            return "unexpected key";
    }
}

TEST(ConsoleRecords, KeysOnTheWayDown) {
    struct Case {
        const char* name;
        INPUT_RECORD record;
        std::string event;
    };
    // The character alone does not decide the result. Tab and Shift+Tab both carry '\t' and differ
    // only in the modifier state, and Escape carries 27 yet must come out as its own key, while
    // Enter and Ctrl+C stay text. The input method's record must be judged by its character, not
    // by its virtual key code. Modifier and lock keys pressed alone give nothing, unlike F1, which
    // gives "other".
    const std::vector<Case> cases = {
        {"a letter", key_record('A', 'a'), "text 97"},
        {"the same key let go", key_record('A', 'a', false), "-"},
        {"Ctrl+C is a key, not a signal", key_record('C', 3, true, LEFT_CTRL_PRESSED), "text 3"},
        {"Enter", key_record(VK_RETURN, '\r'), "text 13"},
        {"Tab", key_record(VK_TAB, '\t'), "text 9"},
        {"Shift+Tab", key_record(VK_TAB, '\t', true, SHIFT_PRESSED), "back_tab"},
        {"Escape", key_record(VK_ESCAPE, 27), "escape"},
        {"an arrow", key_record(VK_UP, 0), "up"},
        {"another", key_record(VK_RIGHT, 0), "right"},
        {"a function key", key_record(VK_F1, 0), "other"},
        {"Chinese from an input method", key_record(VK_PROCESSKEY, L'语'), "text 35821"},
        {"Shift alone", key_record(VK_SHIFT, 0, true, SHIFT_PRESSED), "-"},
        {"Ctrl alone", key_record(VK_CONTROL, 0, true, LEFT_CTRL_PRESSED), "-"},
        {"Alt alone", key_record(VK_MENU, 0, true, LEFT_ALT_PRESSED), "-"},
        {"Caps Lock", key_record(VK_CAPITAL, 0), "-"},
        {"focus", other(FOCUS_EVENT), "-"},
        {"menu", other(MENU_EVENT), "-"},
        {"a new buffer size", other(WINDOW_BUFFER_SIZE_EVENT), "-"},
    };
    for (const Case& c : cases) {
        // A new translator for each row keeps the rows independent of their order.
        console_IO::RecordTranslator t;
        EXPECT_EQ(describe(t.take(c.record, COORD{0, 0})), c.event) << c.name;
    }
}

TEST(ConsoleRecords, TheLeftButtonFromTheGamesOrigin) {
    // A mouse record's button state is a bit mask of the buttons held now, not of the one that
    // changed, so a press or release shows only by comparison with the state before.
    const DWORD left = FROM_LEFT_1ST_BUTTON_PRESSED;
    struct Step {
        INPUT_RECORD record;
        std::string event;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // With the origin at column 10, row 5, console cell 12,7 is 12 - 10 = 2 and 7 - 5 = 2 in the
    // game, and cell 5,0 becomes -5,-5: positions outside the game are passed on, not clamped or
    // dropped. Motion is reported only while the left button is held. The wheel records have the
    // left bit set on purpose, to check that they are not taken for presses; a vertical wheel's
    // rotation sits in the high word of the same field.
    const std::vector<Case> cases = {
        {"a click",
         {{mouse_record(12, 7, left), "mouse press 2,2"},
          {mouse_record(12, 7, 0), "mouse release 2,2"}}},
        {"a drag with the button down, a move with it up",
         {{mouse_record(12, 7, left), "mouse press 2,2"},
          {mouse_record(13, 7, left, MOUSE_MOVED), "mouse motion 3,2"},
          {mouse_record(13, 7, 0), "mouse release 3,2"},
          {mouse_record(14, 7, 0, MOUSE_MOVED), "-"}}},
        {"a second press reported as a double click",
         {{mouse_record(12, 7, left), "mouse press 2,2"},
          {mouse_record(12, 7, 0), "mouse release 2,2"},
          {mouse_record(12, 7, left, DOUBLE_CLICK), "mouse press 2,2"}}},
        {"other buttons and the wheel",
         {{mouse_record(12, 7, RIGHTMOST_BUTTON_PRESSED), "-"},
          {mouse_record(12, 7, 0), "-"},
          {mouse_record(12, 7, FROM_LEFT_2ND_BUTTON_PRESSED), "-"},
          {mouse_record(12, 7, 0x00780000 | left, MOUSE_WHEELED), "-"},
          {mouse_record(12, 7, left, MOUSE_HWHEELED), "-"}}},
        {"the right button while the left is held",
         {{mouse_record(12, 7, left), "mouse press 2,2"},
          {mouse_record(12, 7, left | RIGHTMOST_BUTTON_PRESSED), "-"},
          {mouse_record(12, 7, RIGHTMOST_BUTTON_PRESSED), "mouse release 2,2"}}},
        {"left of and above the game", {{mouse_record(5, 0, left), "mouse press -5,-5"}}},
    };
    for (const Case& c : cases) {
        console_IO::RecordTranslator t;
        // The index is printed on failure because a wrong held state at one record can also upset
        // the ones after it.
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(describe(t.take(c.steps[i].record, COORD{10, 5})), c.steps[i].event)
                << c.name << ", record " << i;
    }
}

TEST(ConsoleRecords, AButtonForgottenPressesAgain) {
    // Held while the notice was up: the next report of it held is a new press.
    console_IO::RecordTranslator t;
    // Leaves the translator believing the left button is down; the zero origin keeps the console's
    // coordinates as they are.
    ASSERT_EQ(describe(t.take(mouse_record(1, 1, FROM_LEFT_1ST_BUTTON_PRESSED), COORD{0, 0})),
              "mouse press 1,1");
    // Drops the held state without producing a release event.
    t.forget_button();
    // Although flagged as a move, this must be a press at the new position. Had the button still
    // counted as held, the same record would give "mouse motion 2,1", as in the drag case above.
    EXPECT_EQ(describe(t.take(mouse_record(2, 1, FROM_LEFT_1ST_BUTTON_PRESSED, MOUSE_MOVED),
                              COORD{0, 0})),
              "mouse press 2,1");
}

}  // namespace
