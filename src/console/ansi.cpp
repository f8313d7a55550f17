#include "console/ansi.h"

#include <cstdio>

namespace console_IO {

std::string sgr_for_attribute(std::uint16_t attr) {
    // The console's bit 1 is blue and bit 4 red; ANSI numbers them the other
    // way round. Bit 8 picks the bright colour.
    static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x0F;
    const int fg_code = (fg & 8 ? 90 : 30) + kAnsi[fg & 7];
    const int bg_code = (bg & 8 ? 100 : 40) + kAnsi[bg & 7];
    char buf[32];
    std::snprintf(buf, sizeof buf, "\x1b[0;%d;%dm", fg_code, bg_code);
    return buf;
}

std::string cursor_position(int x, int y) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", y + 1, x + 1);
    return buf;
}

}  // namespace console_IO
