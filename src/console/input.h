// Terminal input bytes -> keys and mouse events.
//
// Pure: no I/O and no clock of its own. The terminal backend reads bytes,
// feeds them here with the time it read them, and asks for events. An
// escape sequence that has not finished arriving is held back; once no new
// byte has come for kEscapeTimeoutMs it is resolved (a lone ESC becomes the
// Escape key, a cut-off sequence is dropped), so a lone ESC never blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/backend.h"

namespace console_IO {

// Long enough for a sequence split by a slow link, short enough that Escape
// still feels like a key press.
constexpr int kEscapeTimeoutMs = 100;

enum class Key {
    text,  // a printable character or a control code (Ctrl+C arrives here)
    escape,
    alt,  // ESC followed by one character
    up,
    down,
    right,
    left,
    home,
    end,
    insert,
    del,
    page_up,
    page_down,
    function,  // F1..F12, number in InputEvent::function_key
    back_tab,  // Shift+Tab
    other,     // a complete sequence we have no name for
};

enum class MouseButton { left, middle, right, none, wheel_up, wheel_down, other };
enum class MouseAction { press, release, motion };

struct MouseEvent {
    MouseButton button;
    MouseAction action;
    int x;  // 0-based cell
    int y;
};

struct InputEvent {
    enum class Kind {
        need_more,  // the bytes so far start a sequence that is not complete
        invalid,    // bytes that form nothing; skip `length` of them
        key,
        mouse,
        // A finger's tap on a touch screen: pressed and lifted at the cell
        // in `mouse` (x < 0: beside the grid). The decoder never makes one;
        // the page does. A key at a key wait, a click at a click wait, and
        // kept like a key when it comes before the wait.
        tap,
    };
    Kind kind;
    std::size_t length;  // bytes the event takes from the start of the input
    Key key;
    int function_key;  // 1..12 for Key::function
    // The character of a Key::text event: the byte itself for ASCII and
    // control codes (Enter is '\r', Tab '\t'), the code point of a UTF-8
    // character (U+FFFD for an overlong, surrogate or out-of-range form),
    // and 0 for a GBK double-byte character, which has no code point
    // without a table. 0 for every other event.
    char32_t ch;
    MouseEvent mouse;
};

// Decodes the event at the start of `bytes` (which must not be empty).
// `complete` says no more bytes are coming soon (the timeout passed or the
// input ended): a sequence that is still a prefix is then resolved instead
// of answering need_more. `text` tells how multi-byte characters are built.
InputEvent decode_input(std::string_view bytes, bool complete, Encoding text);

// Holds the bytes read so far and hands them out as events.
class InputDecoder {
  public:
    explicit InputDecoder(Encoding text = Encoding::utf8) : text_(text) {}

    void feed(std::string_view bytes, std::int64_t now_ms);
    // The next key, mouse or invalid event; need_more (nothing consumed)
    // when the buffer is empty or holds an unfinished sequence still within
    // its timeout.
    InputEvent next(std::int64_t now_ms);
    // The input has ended: whatever is left is resolved by the next calls.
    void finish() { finished_ = true; }

    // How long the caller may block waiting for more bytes before next()
    // would resolve a held-back sequence: -1 when nothing is held back.
    int wait_ms(std::int64_t now_ms) const;
    bool empty() const { return pos_ == buffer_.size(); }
    // Bytes fed and not yet taken.
    std::size_t pending() const { return buffer_.size() - pos_; }
    // Takes one raw byte, undecoded, or -1 when none is buffered.
    int take_byte();

  private:
    Encoding text_;
    std::string buffer_;
    std::size_t pos_ = 0;
    std::int64_t last_feed_ms_ = 0;
    bool finished_ = false;
};

}  // namespace console_IO
