// Outside text (an argument, a path, a variable) as a message may show it.
#pragma once

#include <string>
#include <string_view>

// Control characters (C0, DEL, C1) and bytes that are no UTF-8 as \xNN, so
// that nothing of it drives the terminal or turns to question marks.
std::string shown(std::string_view text);
