/*
 * Trims the row from the right, then walks its cells, extending the last run while the colour
 * holds.
 */
#include "console/text_rows.h"

namespace console_IO {

void row_text(const Screen& screen, int y, std::string& text, std::vector<ColorRun>& runs) {
    text.clear();
    runs.clear();
    // One past the last column kept; 0 for a blank row, which leaves both outputs empty.
    int end = kColumns;
    while (end > 0 &&
           (screen.cell(end - 1, y).text() == " " || screen.cell(end - 1, y).right_half()))
        --end;
    for (int x = 0; x < end; ++x) {
        const Cell& c = screen.cell(x, y);
        if (c.right_half()) continue;
        if (runs.empty() || runs.back().color != c.color) runs.push_back({0, c.color});
        text += c.text();
        runs.back().bytes += c.size;
    }
}

}  // namespace console_IO
