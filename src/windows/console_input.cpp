/*
 * Puts the console's input into the mode the game needs, drains its records and later puts the old
 * mode back. open comes first, since it picks the handle and saves the mode that restore needs.
 * With keys on, take runs the records in order through one translator, which remembers the left
 * button between calls.
 */
#include "windows/console_input.h"

#include <algorithm>

namespace console_IO {
namespace {

// Without ENABLE_EXTENDED_FLAGS the console ignores the clearing of quick edit.
constexpr DWORD kKeysOn = ENABLE_EXTENDED_FLAGS | ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT;
constexpr DWORD kKeysOff = ENABLE_QUICK_EDIT_MODE | ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                           ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT;

}  // namespace

ConsoleInput::~ConsoleInput() {
    restore();
    // Only after restore, which still uses the handle; a fallback stays the caller's to close.
    if (in_ours_) CloseHandle(in_);
}

bool ConsoleInput::open(HANDLE fallback, bool keys) {
    // The console's input itself: a standard input handle that is the
    // console may be inherited with rights of its own.
    in_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    in_ours_ = in_ != INVALID_HANDLE_VALUE;
    if (!in_ours_) in_ = fallback;
    if (in_ == INVALID_HANDLE_VALUE || in_ == nullptr) return false;
    keys_ = keys;
    mode_set_ = GetConsoleMode(in_, &saved_mode_) != 0;
    if (!mode_set_) return true;
    SetConsoleMode(in_,
                   keys ? (saved_mode_ | kKeysOn) & ~kKeysOff : saved_mode_ | ENABLE_WINDOW_INPUT);
    return true;
}

void ConsoleInput::restore() {
    if (!mode_set_) return;
    // Cleared first, so the destructor's call after an explicit restore neither sets the mode nor
    // flushes again.
    mode_set_ = false;
    SetConsoleMode(in_, saved_mode_);
    // What the player typed for the game must not reach the shell.
    FlushConsoleInputBuffer(in_);
}

bool ConsoleInput::take(std::deque<InputEvent>* events, COORD origin, bool* any, bool* resized) {
    DWORD count = 0;
    if (!GetNumberOfConsoleInputEvents(in_, &count)) return false;
    // ReadConsoleInputW would block on an empty queue.
    if (count == 0) return true;
    INPUT_RECORD records[64];
    DWORD got = 0;
    // With 100 records waiting, this call takes 64 and leaves 36 for the next.
    if (!ReadConsoleInputW(in_, records, std::min<DWORD>(count, 64), &got)) return false;
    *any = *any || got > 0;
    for (DWORD i = 0; i < got; ++i) {
        if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) *resized = true;
        if (!keys_) continue;
        if (const std::optional<InputEvent> e = translator_.take(records[i], origin))
            events->push_back(*e);
    }
    return true;
}

}  // namespace console_IO
