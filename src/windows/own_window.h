// A console that Windows made for the game alone (double-clicked, or
// started from Explorer) closes when the game ends, and what it last showed
// (the ending, or a message) would vanish unread.
#pragma once

namespace console_IO {

// True when no other process shares this console: it goes with us.
bool console_is_ours_alone();

// In a console of our own: a line saying so, then a key before the window
// closes. Anywhere else (cmd, PowerShell, a terminal's shell) at once.
void keep_window_until_key();

}  // namespace console_IO
