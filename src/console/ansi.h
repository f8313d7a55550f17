// Control sequences shared by the backends that draw on an xterm-like
// terminal (a POSIX terminal, xterm.js in a browser).
#pragma once

#include <cstdint>
#include <string>

namespace console_IO {

// The SGR sequence for a console attribute: low nibble foreground, high
// nibble background (bit 1 blue, 2 green, 4 red, 8 bright).
std::string sgr_for_attribute(std::uint16_t attr);

// Moves the cursor to cell (x, y), both from 0.
std::string cursor_position(int x, int y);

}  // namespace console_IO
