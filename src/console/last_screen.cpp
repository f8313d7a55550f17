/*
 * Builds the text row by row from the cells of the screen model.
 */
#include "console/last_screen.h"

namespace console_IO {

std::string last_screen_text(const Screen& screen) {
    std::string all;
    std::size_t blank_rows = 0;
    for (int y = 0; y < kRows; ++y) {
        std::string line;
        for (int x = 0; x < kColumns; ++x) line += screen.cell(x, y).text();
        // On an all-blank row npos + 1 wraps to 0, so the whole line goes.
        line.erase(line.find_last_not_of(' ') + 1);
        if (line.empty()) {
            ++blank_rows;
            continue;
        }
        all.append(blank_rows, '\n');
        blank_rows = 0;
        all += line;
        all += '\n';
    }
    return all;
}

}  // namespace console_IO
