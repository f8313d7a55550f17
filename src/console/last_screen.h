// The last screen a game leaves behind, as text.
#pragma once

#include <string>

#include "console/screen.h"

namespace console_IO {

// The model's rows as plain UTF-8 text, a line each, trailing blanks and
// the blank rows at the end left out: the ending stays readable once the
// game is gone.
std::string last_screen_text(const Screen& screen);

}  // namespace console_IO
