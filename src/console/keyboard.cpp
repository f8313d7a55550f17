/*
 * Turns a key pressed during a click wait into the click it stands for, by comparing cells and
 * cursor of the screen model with two known layouts. `on_key` tests the Yes/No prompt first, then
 * the allocation screen; on any other screen the key comes back as none and the selection stays
 * put. The selected row is the only state kept between calls: `on_key` changes it and `caret`
 * reads it to place the cursor.
 */
#include "console/keyboard.h"

#include <string_view>

#include "console/click_layout.h"

namespace console_IO {
namespace {

using click_layout::kFirstSubjectRow;
using click_layout::kMessageRow;
using click_layout::kPromptRow;
using click_layout::kSubjectRows;
using click_layout::minus_of;
using click_layout::plus_of;
constexpr int kLastSubjectRow = kFirstSubjectRow + kSubjectRows - 1;

// True when the cells from (x, y) show `text` (UTF-8); the right halves of
// wide glyphs add nothing, so a wide glyph is matched in its left cell.
bool shows_at(const Screen& screen, int x, int y, std::string_view text) {
    std::string shown;
    // Stops once enough bytes are gathered or the row ends, so text cut off by the right edge
    // compares unequal instead of reading past the last column.
    for (; x < kColumns && shown.size() < text.size(); ++x) shown += screen.cell(x, y).text();
    return shown == text;
}

KeyAnswer moved() {
    return {KeyAnswer::Kind::moved, {0, 0}};
}
KeyAnswer click(coordinate at) {
    return {KeyAnswer::Kind::click, at};
}

}  // namespace

bool shows_allocation(const Screen& screen) {
    static const std::string_view kLabels[kSubjectRows] = {"语文点数：", "数学点数：", "英语点数：",
                                                           "综合点数："};
    for (int i = 0; i < kSubjectRows; ++i) {
        const coordinate minus = minus_of(i);
        const coordinate plus = plus_of(i);
        if (!shows_at(screen, click_layout::kLabelColumn, minus.y, kLabels[i]) ||
            !shows_at(screen, minus.x, minus.y, "-") || !shows_at(screen, plus.x, plus.y, "+"))
            return false;
    }
    // Labels and signs alone are not enough: the cursor must also rest at column 0 of the message
    // row.
    const coordinate cursor = screen.cursor();
    return shows_at(screen, click_layout::kStartColumn, click_layout::kStartRow, "开始！") &&
           cursor.x == 0 && cursor.y == kMessageRow;
}

bool shows_yes_no_prompt(const Screen& screen) {
    const coordinate cursor = screen.cursor();
    return cursor.x == click_layout::kPromptEnd && cursor.y == kPromptRow &&
           shows_at(screen, 0, kPromptRow, click_layout::kPrompt);
}

KeyAnswer KeyboardAnswers::on_key(const Screen& screen, Key key, char32_t ch) {
    if (shows_yes_no_prompt(screen)) {
        if (key != Key::text) return {};
        if (ch == 'y' || ch == 'Y') return click(click_layout::kYesClick);
        if (ch == 'n' || ch == 'N') return click(click_layout::kNoClick);
        return {};
    }
    if (!shows_allocation(screen)) return {};

    const int index = row_ - kFirstSubjectRow;
    switch (key) {
        case Key::up:
            if (row_ > kFirstSubjectRow) --row_;
            // Also at the first row, where nothing moves: none would make the wait count the key
            // for the next key wait.
            return moved();
        case Key::down:
            if (row_ < kLastSubjectRow) ++row_;
            return moved();
        case Key::back_tab:
            // Adding kSubjectRows before the subtraction keeps the remainder from going negative:
            // with four rows, index 0 gives (0 + 4 - 1) % 4 = 3, the last row.
            row_ = kFirstSubjectRow + (index + kSubjectRows - 1) % kSubjectRows;
            return moved();
        case Key::left:
            return click(minus_of(index));
        case Key::right:
            return click(plus_of(index));
        case Key::text:
            break;
        default:
            return {};
    }
    // Only Key::text gets here, so `ch` holds a real character or control code.
    switch (ch) {
        case '\t':
            row_ = kFirstSubjectRow + (index + 1) % kSubjectRows;
            return moved();
        case '-':
            return click(minus_of(index));
        case '+':
        case '=':
            return click(plus_of(index));
        case '\r':
        case '\n':
            return click(click_layout::kStartClick);
        default:
            return {};
    }
}

std::optional<coordinate> KeyboardAnswers::caret(const Screen& screen) const {
    if (!shows_allocation(screen)) return std::nullopt;
    // On the level's units digit.
    return coordinate{click_layout::kLevel.last, row_};
}

}  // namespace console_IO
