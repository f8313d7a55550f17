// The console's input records as the game's key and mouse events. Pure:
// no console is needed to call it, so every record can be tested alone.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <optional>

#include "console/input.h"

namespace console_IO {

class RecordTranslator {
  public:
    // The event a record stands for, if any: a key going down, or the left
    // button going down, moving while down or coming up. `origin` is the
    // buffer cell where the game's top-left cell is drawn.
    std::optional<InputEvent> take(const INPUT_RECORD& record, COORD origin);
    // Clicks made where the game cannot be seen do not count.
    void forget_button() { left_down_ = false; }

  private:
    bool left_down_ = false;  // the left button as the console last reported it
};

}  // namespace console_IO
