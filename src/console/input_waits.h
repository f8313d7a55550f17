// The game's two waits for input, the same on every backend: a key wait
// (keys typed earlier count, every key already there is taken) and a click
// wait (the shared click rule, keyboard answers, other keys kept for the
// next key wait). A button held from an earlier wait counts again only from
// one allocation screen to the next. A tap is a key at a key wait when made during the wait,
// and a click on its cell at a click wait, made before the wait or during
// it. A backend only says how to read and decode its input.
//
// Pure: the time and the screen the keyboard answers look at come from
// outside, so that the rules run in virtual time under test.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "console/button_repeat.h"
#include "console/input.h"
#include "console/keyboard.h"

namespace console_IO {

class InputWaits {
  public:
    // What a backend gives the waits.
    class Source {
      public:
        virtual ~Source() = default;
        // The next event decoded from what was read; need_more when none.
        virtual InputEvent next_event() = 0;
        // Waits at most timeout_ms (-1: no limit) for input and reads it;
        // true when something was read.
        virtual bool read(int timeout_ms) = 0;
        // How long an unfinished sequence may still wait; -1: none held back.
        virtual int held_back_ms() const = 0;
        virtual bool ended() const = 0;  // the input has ended
        // Output flushed and the screen repainted if needed; with caret, the
        // cursor on the keyboard selection.
        virtual void settle(bool caret) = 0;
        [[noreturn]] virtual void end_of_input() = 0;
    };

    // Milliseconds on a clock that never goes back.
    using Clock = std::function<std::int64_t()>;
    // On the steady clock by default.
    InputWaits();
    explicit InputWaits(Clock clock);

    void wait_key(Source& in);
    coordinate wait_left_button(Source& in);

    // Where the cursor belongs while a click is awaited.
    std::optional<coordinate> caret() const { return keyboard_.caret(); }
    // Clicks made where the game cannot be seen do not count.
    void forget_button() { button_.release(); }
    // Keys that came during click waits and wait for the next key wait.
    int pending_keys() const { return pending_keys_; }

  private:
    // A wait begins: `allocation`, it is on the allocation screen.
    void begin_wait(bool allocation);
    void track_mouse(const MouseEvent& m);
    void take_key_wait_events(Source& in, bool taps_count, int* keys);
    bool take_click_wait_events(Source& in, bool during_wait, coordinate* answer);

    Clock now_ms_;
    ButtonRepeat button_;
    KeyboardAnswers keyboard_;
    int pending_keys_ = 0;  // keys that arrived while a click was awaited
    // A held button counts again at a later wait only while both are on the
    // allocation screen (holding "+" counts up): a press whose release went
    // missing must not answer every later question.
    bool on_allocation_ = false;          // the wait now
    bool pressed_on_allocation_ = false;  // the wait the held press came at
};

}  // namespace console_IO
