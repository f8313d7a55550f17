// Taps at the game's two waits, through the shared waits every backend
// uses: a key at a key wait, a click on its cell at a click wait, and kept
// when they come before the wait, unlike a mouse click.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "console/input.h"
#include "console/input_waits.h"

using console_IO::InputEvent;
using console_IO::InputWaits;
using console_IO::MouseAction;
using console_IO::MouseButton;

namespace {

InputEvent event(InputEvent::Kind kind, int x = 0, int y = 0) {
    InputEvent e{};
    e.kind = kind;
    e.key = console_IO::Key::other;
    e.mouse = {MouseButton::left, MouseAction::press, x, y};
    return e;
}
InputEvent tap(int x, int y) {
    return event(InputEvent::Kind::tap, x, y);
}
InputEvent key(char c) {
    InputEvent e = event(InputEvent::Kind::key);
    e.key = console_IO::Key::text;
    e.ch = static_cast<char32_t>(c);
    return e;
}
InputEvent mouse(MouseAction action, int x, int y) {
    InputEvent e = event(InputEvent::Kind::mouse, x, y);
    e.mouse.action = action;
    return e;
}

struct EndOfInput {};

// Events already read before a wait, and events that arrive while the game
// blocks; when both are used up the input ends.
class FakeSource final : public InputWaits::Source {
  public:
    std::deque<InputEvent> read_so_far;
    std::deque<InputEvent> arriving;

    InputEvent next_event() override {
        if (read_so_far.empty()) return event(InputEvent::Kind::need_more);
        const InputEvent e = read_so_far.front();
        read_so_far.pop_front();
        return e;
    }
    bool read(int timeout_ms) override {
        if (timeout_ms == 0) return false;  // nothing new at once
        if (arriving.empty()) {
            ended_ = true;
            return false;
        }
        read_so_far.push_back(arriving.front());
        arriving.pop_front();
        return true;
    }
    int held_back_ms() const override { return -1; }
    bool ended() const override { return ended_; }
    void settle(bool) override {}
    [[noreturn]] void end_of_input() override { throw EndOfInput{}; }

  private:
    bool ended_ = false;
};

// Runs the waits ('k' a key wait, 'c' a click wait) and says what each
// gave: "key", "x,y" for a click, "end" when the input ended there.
std::string play(const std::string& waits, std::vector<InputEvent> before,
                 std::vector<InputEvent> during) {
    FakeSource source;
    source.read_so_far.assign(before.begin(), before.end());
    source.arriving.assign(during.begin(), during.end());
    InputWaits in;
    std::string got;
    try {
        for (const char w : waits) {
            if (!got.empty()) got += ' ';
            if (w == 'k') {
                in.wait_key(source);
                got += "key";
            } else {
                const coordinate at = in.wait_left_button(source);
                got += std::to_string(at.x) + "," + std::to_string(at.y);
            }
        }
    } catch (const EndOfInput&) {
        got += "end";
    }
    return got;
}

struct TapCase {
    const char* what;
    const char* waits;
    std::vector<InputEvent> before;  // made during the pause before the first wait
    std::vector<InputEvent> during;
    const char* want;
};

TEST(InputWaitsTest, TapsCountAsKeysAtKeyWaitsAndAsClicksAtClickWaits) {
    const std::vector<TapCase> cases = {
        {"a tap at a key wait is a key", "k", {}, {tap(10, 5)}, "key"},
        {"beside the grid too", "k", {}, {tap(-1, -1)}, "key"},
        {"a tap made before a key wait is kept", "kk", {tap(10, 5)}, {}, "key end"},
        {"taps already there are one key press, as keys are",
         "kk",
         {tap(1, 1), tap(2, 2), key('a')},
         {},
         "key end"},
        {"a tap at a click wait is a click on its cell", "c", {}, {tap(16, 29)}, "16,29"},
        {"taps made before click waits each count, in order",
         "cccc",
         {tap(43, 2), tap(43, 3), tap(30, 6)},
         {},
         "43,2 43,3 30,6 end"},
        {"a tap beside the grid clicks nothing and is no key for later",
         "ck",
         {tap(-1, -1)},
         {tap(5, 29)},
         "5,29 end"},
        {"a key typed before a tap still waits for the next key wait",
         "ck",
         {key('x'), tap(8, 29)},
         {},
         "8,29 key"},
        // What a tap must not become: a click made before the wait is over
        // and does not count.
        {"a mouse click before a click wait does not count",
         "c",
         {mouse(MouseAction::press, 43, 2), mouse(MouseAction::release, 43, 2)},
         {},
         "end"},
        {"a mouse click is no key",
         "k",
         {},
         {mouse(MouseAction::press, 3, 3), mouse(MouseAction::release, 3, 3)},
         "end"},
    };
    for (const TapCase& c : cases) EXPECT_EQ(play(c.waits, c.before, c.during), c.want) << c.what;
}

}  // namespace
