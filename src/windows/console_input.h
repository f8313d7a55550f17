// The console's input, read as records: the game's keys and clicks when
// standard input is the console, and in any case the records that may
// follow a change of the window (a resize, focus, the mouse passing over
// it), after which the game looks at its size again.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <deque>

#include "console/input.h"
#include "windows/console_records.h"

namespace console_IO {

class ConsoleInput {
  public:
    ConsoleInput() = default;
    ~ConsoleInput();
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

    // Opens the console's input (or `fallback`, a handle to it, where it
    // cannot be opened). With `keys`, its records are the game's input:
    // mouse and size records on, no selection by mouse, and Ctrl+C, Enter
    // and the rest reach the game as keys, unechoed, one at a time.
    // Without, only size records are asked for. False when there is no
    // console.
    bool open(HANDLE fallback, bool keys);
    // The mode as found, and nothing typed left for the shell. Safe to call
    // again.
    void restore();

    HANDLE handle() const { return in_; }
    // Takes the records waiting, without blocking; the game's events among
    // them go to `events` when it reads keys here. Sets *any when a record
    // came, *resized when one tells of a new buffer size; false when the
    // console has gone.
    bool take(std::deque<InputEvent>* events, COORD origin, bool* any, bool* resized);
    void forget_button() { translator_.forget_button(); }

  private:
    HANDLE in_ = INVALID_HANDLE_VALUE;
    bool in_ours_ = false;
    bool keys_ = false;
    DWORD saved_mode_ = 0;
    bool mode_set_ = false;
    RecordTranslator translator_;
};

}  // namespace console_IO
