// The notice a terminal or console shows instead of the game while its
// window is smaller than the game, and giving up there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/input_waits.h"

namespace console_IO {

// Shown instead of the game while the window is smaller than the game, a
// line each (UTF-8), for a window of `columns` by `rows`: the headline, what
// is needed and what there is, the advice if any, how to give up.
std::vector<std::string> too_small_notice(int columns, int rows,
                                          std::string_view headline = "窗口太小，请把它放大。",
                                          std::string_view advice = {});
// What is typed at the notice is not for the game, which cannot be seen;
// only q, to give up, counts. Takes every event decoded so far; true when
// one of them was q.
bool quit_typed_at_notice(InputWaits::Source& in);

// How a game ends when the player gives up at the notice.
const char* too_small_quit_text(bool game_started);

}  // namespace console_IO
