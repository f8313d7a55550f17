#include "windows/console_records.h"

namespace console_IO {
namespace {

std::optional<InputEvent> key_event(const KEY_EVENT_RECORD& k) {
    if (!k.bKeyDown) return std::nullopt;
    InputEvent e{};
    e.kind = InputEvent::Kind::key;
    e.key = Key::text;
    switch (k.wVirtualKeyCode) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_LWIN:
        case VK_RWIN:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
            return std::nullopt;  // alone they type nothing, in a terminal either
        case VK_UP:
            e.key = Key::up;
            break;
        case VK_DOWN:
            e.key = Key::down;
            break;
        case VK_LEFT:
            e.key = Key::left;
            break;
        case VK_RIGHT:
            e.key = Key::right;
            break;
        case VK_TAB:
            if (k.dwControlKeyState & SHIFT_PRESSED)
                e.key = Key::back_tab;
            else
                e.ch = '\t';
            break;
        case VK_RETURN:
            e.ch = '\r';
            break;
        case VK_ESCAPE:
            e.key = Key::escape;
            break;
        default:
            if (k.uChar.UnicodeChar != 0)
                e.ch = k.uChar.UnicodeChar;
            else
                e.key = Key::other;  // a function key, Home, ...
    }
    return e;
}

}  // namespace

std::optional<InputEvent> RecordTranslator::take(const INPUT_RECORD& record, COORD origin) {
    if (record.EventType == KEY_EVENT) return key_event(record.Event.KeyEvent);
    if (record.EventType != MOUSE_EVENT) return std::nullopt;  // size, focus and menu records
    const MOUSE_EVENT_RECORD& m = record.Event.MouseEvent;
    if (m.dwEventFlags & (MOUSE_WHEELED | MOUSE_HWHEELED)) return std::nullopt;
    // A press comes with no flag, or as DOUBLE_CLICK when it follows a
    // click quickly: either way the left button's state changed.
    const bool down = (m.dwButtonState & FROM_LEFT_1ST_BUTTON_PRESSED) != 0;
    MouseAction action;
    if (down != left_down_)
        action = down ? MouseAction::press : MouseAction::release;
    else if (down && (m.dwEventFlags & MOUSE_MOVED))
        action = MouseAction::motion;
    else
        return std::nullopt;  // another button, or moving with the left one up
    left_down_ = down;
    InputEvent e{};
    e.kind = InputEvent::Kind::mouse;
    e.mouse = MouseEvent{MouseButton::left, action, m.dwMousePosition.X - origin.X,
                         m.dwMousePosition.Y - origin.Y};
    return e;
}

}  // namespace console_IO
