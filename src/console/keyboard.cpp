/*
 * Turns a key pressed during a click wait into a KeyAnswer, according to what click_wait() says at
 * that moment. The selected row is the only state kept between calls: on_key moves it, the minus
 * and plus clicks are worked out from it, and caret reads it back.
 */
#include "console/keyboard.h"

#include "console/click_layout.h"
#include "console/click_wait.h"

namespace console_IO {
namespace {

using click_layout::kFirstSubjectRow;
using click_layout::kMessageRow;
using click_layout::kPromptRow;
using click_layout::kSubjectRows;
using click_layout::minus_of;
using click_layout::plus_of;
constexpr int kLastSubjectRow = kFirstSubjectRow + kSubjectRows - 1;

KeyAnswer moved() {
    return {KeyAnswer::Kind::moved, {0, 0}};
}
KeyAnswer click(coordinate at) {
    return {KeyAnswer::Kind::click, at};
}

}  // namespace

KeyAnswer KeyboardAnswers::on_key(Key key, char32_t ch) {
    if (click_wait() == ClickWait::question) {
        if (key != Key::text) return {};
        if (ch == 'y' || ch == 'Y') return click(click_layout::kYesClick);
        if (ch == 'n' || ch == 'N') return click(click_layout::kNoClick);
        return {};
    }
    // A none answer makes InputWaits count the key towards its next key wait.
    if (click_wait() != ClickWait::allocation) return {};

    const int index = row_ - kFirstSubjectRow;
    switch (key) {
        case Key::up:
            if (row_ > kFirstSubjectRow) --row_;
            // Answers moved even at the top row, where nothing changes, so that the key is not
            // kept for a later key wait.
            return moved();
        case Key::down:
            if (row_ < kLastSubjectRow) ++row_;
            return moved();
        case Key::back_tab:
            // Adding kSubjectRows keeps the left side of % from going negative: index 0 goes to
            // kSubjectRows - 1, the last subject.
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

std::optional<coordinate> KeyboardAnswers::caret() const {
    if (click_wait() != ClickWait::allocation) return std::nullopt;
    // On the level's units digit.
    return coordinate{click_layout::kLevel.last, row_};
}

}  // namespace console_IO
