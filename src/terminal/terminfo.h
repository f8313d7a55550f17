// Whether the terminal named by TERM can place the cursor, which the game
// needs to draw its screen. Reads the compiled terminfo entry directly, so
// the game does not depend on a curses library.
#pragma once

#include <string>
#include <string_view>

namespace console_IO {

enum class CursorAddressing { yes, no, unknown };

// From the bytes of a compiled terminfo entry (the legacy format and the
// extended-number format): whether its `cup` capability is present.
// Malformed or truncated data gives unknown.
CursorAddressing terminfo_cursor_addressing(std::string_view compiled);

// Finds TERM's entry where ncurses would look ($TERMINFO, ~/.terminfo,
// $TERMINFO_DIRS, the system directories). No entry, or a name that is not a
// plain terminal name, gives unknown.
CursorAddressing lookup_cursor_addressing(const std::string& term);

// False for TERM=dumb and for an entry without cursor addressing. An unset or
// empty TERM, or one without an entry, is given the benefit of the doubt:
// nearly every terminal today is xterm-like.
bool terminal_can_show_game(const char* term);

}  // namespace console_IO
