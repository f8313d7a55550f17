// Our sources are UTF-8; a terminal gets UTF-8 or GBK.
#pragma once

#include <string>
#include <string_view>

#include "console/backend.h"

namespace console_IO {

// Appends `utf8` in `encoding` to `out`. A character GBK lacks becomes '?';
// returns false when that happened.
bool encode(std::string_view utf8, Encoding encoding, std::string& out);

}  // namespace console_IO
