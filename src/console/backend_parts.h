// What every platform's backend does the same way: the clock its waits run
// on, the last screen it leaves behind, the notice it shows while the
// window is too small, and the lines a game ends with on standard error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/input_waits.h"
#include "console/screen.h"

namespace console_IO {

// Milliseconds on the steady clock.
std::int64_t now_ms();

// The model's rows as plain UTF-8 text, a line each, trailing blanks and
// the blank rows at the end left out: the ending stays readable once the
// game is gone.
std::string last_screen_text(const Screen& screen);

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
inline constexpr char kInputClosedText[] = "青穹之约：输入已关闭（终端断开或管道结束），游戏中止。";
// The output could not be written, for `reason`.
std::string write_failed_text(std::string_view reason);

// The line a game that ends before its ending (the quit key, a hang-up, a
// signal, the input or the output gone) leaves last on standard error,
// after its own: how to take the game up again. Empty: none.
void set_leaving_note(std::string utf8);
// A line told before that note on every early end, whatever the note is
// then (a transcript that could not be written). Added once.
void add_leaving_line(std::string_view utf8);
// The lines and the note, joined by line ends, without a last one.
const std::string& leaving_note();

}  // namespace console_IO
