// How a game that ends before its ending says so on standard error: the
// reason's line, and after it the note on how to take the game up again.
#pragma once

#include <string>
#include <string_view>

namespace console_IO {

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
