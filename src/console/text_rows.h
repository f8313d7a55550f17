// A row of the screen model as text in runs of one colour, for a view that
// flows the game's text at a size of its own instead of drawing cells (the
// page's story): the same glyphs and colours the grid shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/screen.h"

namespace console_IO {

struct ColorRun {
    std::size_t bytes;    // of the row's text
    std::uint16_t color;  // a palette value, or kDefaultColor
};

// Row y's glyphs in UTF-8 into `text` and its runs of one colour into
// `runs` (both replaced). Blanks at the end of the row are left out: they
// show nothing on the black ground, whatever their colour.
void row_text(const Screen& screen, int y, std::string& text, std::vector<ColorRun>& runs);

}  // namespace console_IO
