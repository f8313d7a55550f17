#include "console/input_waits.h"

#include <algorithm>
#include <utility>

#include "console/click_wait.h"
#include "console/clock.h"
#include "console/console.h"

namespace console_IO {
namespace {

// A wait reads what has arrived at most this many times, when it begins
// and, at a key wait, once it has its key: what had arrived by then, and
// not a stream that never stops.
constexpr int kMostReads = 16;
// Counts of keys stop here: any key is enough to end a key wait.
constexpr int kMostKeys = 1 << 20;

int min_timeout(int a, int b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

}  // namespace

InputWaits::InputWaits() : InputWaits(now_ms) {}

InputWaits::InputWaits(Clock clock) : now_ms_(std::move(clock)) {}

void InputWaits::begin_wait(bool allocation) {
    on_allocation_ = allocation;
    // What is read from here on belongs to this wait; a press held from an
    // earlier one counts again only on the allocation screen, as it began.
    if (!(allocation && pressed_on_allocation_)) button_.release();
}

void InputWaits::track_mouse(const MouseEvent& m) {
    if (m.button == MouseButton::left && m.action == MouseAction::press) {
        button_.press({m.x, m.y});
        pressed_on_allocation_ = on_allocation_;
    } else if (m.button == MouseButton::left && m.action == MouseAction::motion)
        button_.drag({m.x, m.y});
    else if (m.action == MouseAction::release &&
             (m.button == MouseButton::left || m.button == MouseButton::none))
        button_.release();  // a legacy release does not say which button
}

void InputWaits::take_key_wait_events(Source& in, bool taps_count, int* keys) {
    for (;;) {
        const InputEvent e = in.next_event();
        switch (e.kind) {
            case InputEvent::Kind::need_more:
                return;
            case InputEvent::Kind::invalid:
                break;
            case InputEvent::Kind::key:
                if (*keys < kMostKeys) ++*keys;
                break;
            case InputEvent::Kind::tap:  // a phone has no key to press
                if (taps_count && *keys < kMostKeys) ++*keys;
                break;
            case InputEvent::Kind::mouse:
                track_mouse(e.mouse);
                break;
        }
    }
}

bool InputWaits::take_click_wait_events(Source& in, bool during_wait, coordinate* answer) {
    for (;;) {
        const InputEvent e = in.next_event();
        switch (e.kind) {
            case InputEvent::Kind::need_more:
                return false;
            case InputEvent::Kind::invalid:
                break;
            case InputEvent::Kind::key: {
                const KeyAnswer a = keyboard_.on_key(e.key, e.ch);
                if (a.kind == KeyAnswer::Kind::click) {
                    *answer = a.click;
                    return true;
                }
                // For the next key wait.
                if (a.kind == KeyAnswer::Kind::none && pending_keys_ < kMostKeys) ++pending_keys_;
                break;
            }
            case InputEvent::Kind::mouse:
                track_mouse(e.mouse);
                // A press counts when it arrives; what follows it waits.
                if (during_wait && button_.wait_ms(now_ms_()) == 0) return false;
                break;
            case InputEvent::Kind::tap:
                // Unlike a click, a tap made before the wait still counts:
                // it is all a finger does, and it comes whole.
                if (e.mouse.x < 0) break;  // beside the grid: no cell to click
                *answer = {e.mouse.x, e.mouse.y};
                return true;
        }
    }
}

void InputWaits::wait_key(Source& in) {
    begin_wait(false);
    in.settle(false);
    int keys = pending_keys_;
    pending_keys_ = 0;
    // What came before the wait: keys typed ahead count, as on a keyboard,
    // but a tap made while the day was still being drawn passes no day: a
    // second quick tap would skip a day the player never read.
    bool read_some = false;
    for (int i = 0; i < kMostReads && in.read(0); ++i) read_some = true;
    if (read_some) in.settle(false);  // as after every read: the window may have changed
    take_key_wait_events(in, false, &keys);
    int reads_after_a_key = 0;
    for (;;) {
        take_key_wait_events(in, true, &keys);
        if (in.ended()) {
            if (keys > 0) return;
            in.end_of_input();
        }
        const int held_back = in.held_back_ms();
        if (keys > 0 && held_back < 0) {
            // Done once nothing more is waiting to be read, or once what
            // keeps coming has been read for long enough.
            if (reads_after_a_key++ == kMostReads || (!in.read(0) && !in.ended())) return;
            continue;
        }
        in.read(held_back);  // -1: sleeps until something comes
        in.settle(false);
    }
}

coordinate InputWaits::wait_left_button(Source& in) {
    begin_wait(click_wait() == ClickWait::allocation);
    in.settle(false);
    // What arrived before this call: keys may answer at once, mouse reports
    // only tell whether the button is down now (a click already over does
    // not count).
    for (int i = 0; i < kMostReads && in.read(0); ++i) {
    }
    coordinate at{0, 0};
    if (take_click_wait_events(in, false, &at)) return at;
    for (;;) {
        // At end of input a held button says nothing more: only a press
        // that came before the end still counts.
        if (in.ended() && !button_.press_pending()) in.end_of_input();
        const std::int64_t now = now_ms_();
        if (button_.wait_ms(now) == 0) return button_.take(now);
        in.settle(true);
        in.read(min_timeout(in.held_back_ms(), button_.wait_ms(now_ms_())));
        if (take_click_wait_events(in, true, &at)) return at;
    }
}

}  // namespace console_IO
