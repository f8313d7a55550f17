#include "console/input.h"

#include <algorithm>

namespace console_IO {
namespace {

constexpr unsigned char kEsc = 0x1B;
// A control sequence longer than this is garbage, not a sequence in flight.
constexpr std::size_t kMaxSequence = 64;
// Mouse numbers are clamped here so that a flood of digits cannot overflow;
// no screen is that large, so a clamped cell is simply outside every zone.
constexpr int kMaxNumber = 9999;

InputEvent make(InputEvent::Kind kind, std::size_t length) {
    InputEvent e{};
    e.kind = kind;
    e.length = length;
    e.key = Key::other;
    e.function_key = 0;
    e.ch = 0;
    e.mouse = MouseEvent{MouseButton::none, MouseAction::press, 0, 0};
    return e;
}

InputEvent need_more() {
    return make(InputEvent::Kind::need_more, 0);
}
InputEvent invalid(std::size_t length) {
    return make(InputEvent::Kind::invalid, length);
}

InputEvent key(Key k, std::size_t length, int function_key = 0) {
    InputEvent e = make(InputEvent::Kind::key, length);
    e.key = k;
    e.function_key = function_key;
    return e;
}

InputEvent mouse(MouseButton button, MouseAction action, int x, int y, std::size_t length) {
    InputEvent e = make(InputEvent::Kind::mouse, length);
    e.mouse = MouseEvent{button, action, x, y};
    return e;
}

unsigned char byte_at(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}

InputEvent text_key(std::size_t length, char32_t ch) {
    InputEvent e = key(Key::text, length);
    e.ch = ch;
    return e;
}

// One character of typed text in the terminal's encoding.
InputEvent decode_text(std::string_view bytes, bool complete, Encoding text) {
    unsigned char b0 = byte_at(bytes, 0);
    if (b0 < 0x80) return text_key(1, b0);

    std::size_t need = 0;
    char32_t cp = 0;
    if (text == Encoding::gbk) {
        if (b0 < 0x81 || b0 > 0xFE) return invalid(1);
        if (bytes.size() < 2) return complete ? invalid(1) : need_more();
        unsigned char b1 = byte_at(bytes, 1);
        if (b1 < 0x40 || b1 > 0xFE || b1 == 0x7F) return invalid(1);
        return text_key(2, 0);
    }

    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        cp = b0 & 0x07;
    } else {
        return invalid(1);
    }
    for (std::size_t i = 1; i < need; ++i) {
        if (i >= bytes.size()) return complete ? invalid(i) : need_more();
        if ((byte_at(bytes, i) & 0xC0) != 0x80) return invalid(i);
        cp = (cp << 6) | (byte_at(bytes, i) & 0x3F);
    }
    // Still one key, but an overlong form must not pass for the ASCII
    // character it spells (E0 80 AB is no '+').
    static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[need] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    return text_key(need, cp);
}

Key function_key_code(int n, int* number) {
    *number = n;
    return Key::function;
}

// Final byte of an SS3 sequence (ESC O x) or of a CSI without a number.
Key letter_key(unsigned char final, int* number) {
    switch (final) {
        case 'A':
            return Key::up;
        case 'B':
            return Key::down;
        case 'C':
            return Key::right;
        case 'D':
            return Key::left;
        case 'H':
            return Key::home;
        case 'F':
            return Key::end;
        case 'P':
            return function_key_code(1, number);
        case 'Q':
            return function_key_code(2, number);
        case 'R':
            return function_key_code(3, number);
        case 'S':
            return function_key_code(4, number);
        case 'Z':
            return Key::back_tab;
        default:
            return Key::other;
    }
}

// CSI n ~ as sent by the editing keypad and F5 onwards.
Key tilde_key(int n, int* number) {
    switch (n) {
        case 1:
        case 7:
            return Key::home;
        case 2:
            return Key::insert;
        case 3:
            return Key::del;
        case 4:
        case 8:
            return Key::end;
        case 5:
            return Key::page_up;
        case 6:
            return Key::page_down;
        default:
            break;
    }
    static const int kCodes[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
    for (int i = 0; i < 12; ++i)
        if (kCodes[i] == n) return function_key_code(i + 1, number);
    return Key::other;
}

// Button byte of a report -> which button and what happened.
bool mouse_from_code(int code, bool released, MouseButton* button, MouseAction* action) {
    if (code < 0 || code > 255) return false;
    int low = code & 3;
    bool motion = (code & 32) != 0;
    if (code & 128) {
        *button = MouseButton::other;  // buttons 8 to 11
    } else if (code & 64) {
        *button = low == 0   ? MouseButton::wheel_up
                  : low == 1 ? MouseButton::wheel_down
                             : MouseButton::other;
    } else {
        static const MouseButton kButtons[] = {MouseButton::left, MouseButton::middle,
                                               MouseButton::right, MouseButton::none};
        *button = kButtons[low];
    }
    if (released || (low == 3 && !motion && !(code & (64 | 128))))
        *action = MouseAction::release;  // the legacy report's "some button went up"
    else if (motion)
        *action = MouseAction::motion;
    else
        *action = MouseAction::press;
    return true;
}

// Parses "b;x;y" with exactly three plain decimal numbers.
bool parse_three_numbers(std::string_view body, int out[3]) {
    int count = 0;
    int value = 0;
    bool digits = false;
    for (std::size_t i = 0; i <= body.size(); ++i) {
        char c = i < body.size() ? body[i] : ';';
        if (c >= '0' && c <= '9') {
            value = std::min(value * 10 + (c - '0'), kMaxNumber);
            digits = true;
        } else if (c == ';') {
            if (!digits || count == 3) return false;
            out[count++] = value;
            value = 0;
            digits = false;
        } else {
            return false;
        }
    }
    return count == 3;
}

// ESC [ < b ; x ; y M|m (body is what lies between '<' and the final byte).
InputEvent decode_sgr_mouse(std::string_view body, unsigned char final, std::size_t length) {
    int n[3];
    if (!parse_three_numbers(body, n)) return invalid(length);
    if (n[1] < 1 || n[2] < 1) return invalid(length);  // cells count from 1
    MouseButton button;
    MouseAction action;
    if (!mouse_from_code(n[0], final == 'm', &button, &action)) return invalid(length);
    return mouse(button, action, n[1] - 1, n[2] - 1, length);
}

// ESC [ M b x y with each value sent as one byte plus 32.
InputEvent decode_x10_mouse(std::string_view bytes, bool complete) {
    // The button byte is at least 32 and each cell byte at least 33: a byte
    // below that is no part of a report, so it is read again at once rather
    // than held back and dropped with the broken report.
    static const unsigned char kLeast[] = {32, 33, 33};
    for (std::size_t i = 3; i < 6 && i < bytes.size(); ++i)
        if (byte_at(bytes, i) < kLeast[i - 3]) return invalid(3);
    if (bytes.size() < 6) return complete ? invalid(bytes.size()) : need_more();
    int code = byte_at(bytes, 3) - 32;
    int x = byte_at(bytes, 4) - 33;
    int y = byte_at(bytes, 5) - 33;
    MouseButton button;
    MouseAction action;
    mouse_from_code(code, false, &button, &action);
    return mouse(button, action, x, y, 6);
}

int first_number(std::string_view body) {
    int value = 0;
    for (char c : body) {
        if (c < '0' || c > '9') break;
        value = std::min(value * 10 + (c - '0'), kMaxNumber);
    }
    return value;
}

InputEvent decode_csi(std::string_view bytes, bool complete) {
    if (bytes.size() == 2) return complete ? key(Key::alt, 2) : need_more();
    if (byte_at(bytes, 2) == 'M') return decode_x10_mouse(bytes, complete);

    // Parameter and intermediate bytes, then one final byte.
    std::size_t i = 2;
    for (;; ++i) {
        if (i >= kMaxSequence) return invalid(i);
        if (i == bytes.size()) return complete ? invalid(i) : need_more();
        unsigned char c = byte_at(bytes, i);
        if (c >= 0x20 && c <= 0x3F) continue;
        if (c >= 0x40 && c <= 0x7E) break;
        return invalid(i);  // not part of a sequence: leave it to be read again
    }
    unsigned char final = byte_at(bytes, i);
    std::size_t length = i + 1;
    std::string_view body = bytes.substr(2, i - 2);

    if (!body.empty() && body[0] == '<') {
        if (final != 'M' && final != 'm') return invalid(length);
        return decode_sgr_mouse(body.substr(1), final, length);
    }
    int number = 0;
    Key k = final == '~' ? tilde_key(first_number(body), &number) : letter_key(final, &number);
    return key(k, length, number);
}

}  // namespace

InputEvent decode_input(std::string_view bytes, bool complete, Encoding text) {
    if (bytes.empty()) return need_more();
    if (byte_at(bytes, 0) != kEsc) return decode_text(bytes, complete, text);
    if (bytes.size() == 1) return complete ? key(Key::escape, 1) : need_more();

    unsigned char b1 = byte_at(bytes, 1);
    if (b1 == '[') return decode_csi(bytes, complete);
    if (b1 == 'O') {
        if (bytes.size() == 2) return complete ? key(Key::alt, 2) : need_more();
        unsigned char b2 = byte_at(bytes, 2);
        if (b2 < 0x40 || b2 > 0x7E) return key(Key::alt, 2);
        int number = 0;
        Key k = letter_key(b2, &number);
        return key(k, 3, number);
    }
    if (b1 == kEsc) return key(Key::escape, 1);

    // Alt held with a character: ESC then that character.
    InputEvent rest = decode_input(bytes.substr(1), complete, text);
    if (rest.kind == InputEvent::Kind::need_more) return rest;
    if (rest.kind == InputEvent::Kind::key && rest.key == Key::text)
        return key(Key::alt, 1 + rest.length);
    return key(Key::escape, 1);
}

void InputDecoder::feed(std::string_view bytes, std::int64_t now_ms) {
    if (bytes.empty()) return;
    if (pos_ == buffer_.size()) {
        buffer_.clear();
        pos_ = 0;
    } else if (pos_ > 4096) {
        buffer_.erase(0, pos_);
        pos_ = 0;
    }
    buffer_.append(bytes.data(), bytes.size());
    last_feed_ms_ = now_ms;
}

InputEvent InputDecoder::next(std::int64_t now_ms) {
    if (empty()) return need_more();
    bool complete = finished_ || now_ms - last_feed_ms_ >= kEscapeTimeoutMs;
    InputEvent e = decode_input(std::string_view(buffer_).substr(pos_), complete, text_);
    pos_ += e.length;
    return e;
}

int InputDecoder::wait_ms(std::int64_t now_ms) const {
    if (empty()) return -1;
    if (finished_) return 0;
    InputEvent e = decode_input(std::string_view(buffer_).substr(pos_), false, text_);
    if (e.kind != InputEvent::Kind::need_more) return 0;
    std::int64_t left = kEscapeTimeoutMs - (now_ms - last_feed_ms_);
    return left < 0 ? 0 : static_cast<int>(left);
}

int InputDecoder::take_byte() {
    if (empty()) return -1;
    return static_cast<unsigned char>(buffer_[pos_++]);
}

}  // namespace console_IO
