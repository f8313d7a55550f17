#include "console/keyboard.h"

#include <string_view>

namespace console_IO {
namespace {

// The allocation screen's click targets: the middle of each zone, so a
// key lands where a careful click would.
constexpr int kMinusColumn = 36;
constexpr int kPlusColumn = 43;
constexpr int kValueColumn = 40;
constexpr coordinate kStart{31, 6};

// Inside every question's Yes (5..11 or 12) and No (16..21 or 22) answers.
constexpr coordinate kYes{8, 29};
constexpr coordinate kNo{18, 29};

constexpr std::string_view kPrompt = "     ( Yes )    ( No )";
constexpr int kPromptEnd = 22;  // the column after the prompt

// True when the cells from (x, y) show `text` (UTF-8); the right halves of
// wide glyphs add nothing, so a wide glyph is matched in its left cell.
bool shows_at(const Screen& screen, int x, int y, std::string_view text) {
    std::string shown;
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
    static const std::string_view kLabels[] = {"语文点数：", "数学点数：", "英语点数：",
                                               "综合点数："};
    for (int i = 0; i < 4; ++i) {
        const int y = 2 + i;
        if (!shows_at(screen, 23, y, kLabels[i]) || !shows_at(screen, kMinusColumn, y, "-") ||
            !shows_at(screen, kPlusColumn, y, "+"))
            return false;
    }
    const coordinate cursor = screen.cursor();
    return shows_at(screen, 30, 6, "开始！") && cursor.x == 0 && cursor.y == 7;
}

bool shows_yes_no_prompt(const Screen& screen) {
    const coordinate cursor = screen.cursor();
    return cursor.x == kPromptEnd && cursor.y == kRows - 1 &&
           shows_at(screen, 0, kRows - 1, kPrompt);
}

KeyAnswer KeyboardAnswers::on_key(const Screen& screen, Key key, char32_t ch) {
    if (shows_yes_no_prompt(screen)) {
        if (key != Key::text) return {};
        if (ch == 'y' || ch == 'Y') return click(kYes);
        if (ch == 'n' || ch == 'N') return click(kNo);
        return {};
    }
    if (!shows_allocation(screen)) return {};

    constexpr int kSubjects = kLastSubjectRow - kFirstSubjectRow + 1;
    const int index = row_ - kFirstSubjectRow;
    switch (key) {
        case Key::up:
            if (row_ > kFirstSubjectRow) --row_;
            return moved();
        case Key::down:
            if (row_ < kLastSubjectRow) ++row_;
            return moved();
        case Key::back_tab:
            row_ = kFirstSubjectRow + (index + kSubjects - 1) % kSubjects;
            return moved();
        case Key::left:
            return click({kMinusColumn, row_});
        case Key::right:
            return click({kPlusColumn, row_});
        case Key::text:
            break;
        default:
            return {};
    }
    switch (ch) {
        case '\t':
            row_ = kFirstSubjectRow + (index + 1) % kSubjects;
            return moved();
        case '-':
            return click({kMinusColumn, row_});
        case '+':
        case '=':
            return click({kPlusColumn, row_});
        case '\r':
        case '\n':
            return click(kStart);
        default:
            return {};
    }
}

std::optional<coordinate> KeyboardAnswers::caret(const Screen& screen) const {
    if (!shows_allocation(screen)) return std::nullopt;
    return coordinate{kValueColumn, row_};
}

}  // namespace console_IO
