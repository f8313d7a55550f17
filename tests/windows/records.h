// Console input records as a console reports them, for the tests.
#pragma once

#include <windows.h>

// No scan code: the game reads none, and asking user32 for one makes wine
// start its desktop process, which inherits the asking test's output pipe
// and keeps ctest waiting for as long as any other test uses the desktop.
inline INPUT_RECORD key_record(WORD vk, wchar_t ch, bool down = true, DWORD control = 0) {
    INPUT_RECORD r{};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = vk;
    r.Event.KeyEvent.uChar.UnicodeChar = ch;
    r.Event.KeyEvent.dwControlKeyState = control;
    return r;
}

inline INPUT_RECORD mouse_record(int x, int y, DWORD buttons, DWORD flags = 0) {
    INPUT_RECORD r{};
    r.EventType = MOUSE_EVENT;
    r.Event.MouseEvent.dwMousePosition = COORD{static_cast<SHORT>(x), static_cast<SHORT>(y)};
    r.Event.MouseEvent.dwButtonState = buttons;
    r.Event.MouseEvent.dwEventFlags = flags;
    return r;
}
