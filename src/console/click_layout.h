// Where the game's two click screens put what a player clicks: the
// allocation screen and the Yes/No question on the bottom row. The game
// draws them and reads its clicks by these numbers; the keyboard answers,
// the simulator and the tests click by them.
#pragma once

#include "console/backend.h"
#include "console/screen.h"

namespace click_layout {

// Columns first..last of one row, both included.
struct Span {
    int first;
    int last;
    constexpr bool holds(int x) const { return x >= first && x <= last; }
    // Where a careful click lands.
    constexpr int middle() const { return (first + last) / 2; }
};

// ---- The allocation screen ------------------------------------------------
// A row for each subject from kFirstSubjectRow, in the subject table's
// order: the label (语文点数：) from kLabelColumn, "-" at column 36, the
// level on 39..40, "+" at 43. Below them 开始！ from column 30, and below
// that the row of the error line, where the cursor waits for a click.
constexpr int kFirstSubjectRow = 2;
constexpr int kSubjectRows = 4;
constexpr int kLabelColumn = 23;
constexpr int kNameCells = 4;       // the subject's name begins the label: two glyphs
constexpr int kPointsToSpend = 20;  // all of them, before 开始！ starts the game
constexpr Span kMinus{35, 37};      // clicks that take a point away
constexpr Span kLevel{39, 40};
constexpr Span kPlus{42, 44};  // clicks that add one
constexpr int kStartRow = kFirstSubjectRow + kSubjectRows;
constexpr int kStartColumn = 30;
constexpr Span kStart{28, 34};  // clicks that start the campaign
constexpr int kMessageRow = kStartRow + 1;

// The cell of the sign a click on subject 0..kSubjectRows-1 aims at.
constexpr coordinate minus_of(int subject) {
    return {kMinus.middle(), kFirstSubjectRow + subject};
}
constexpr coordinate plus_of(int subject) {
    return {kPlus.middle(), kFirstSubjectRow + subject};
}
constexpr coordinate kStartClick{kStart.middle(), kStartRow};

// ---- The Yes/No question --------------------------------------------------
// The prompt fills the start of the bottom row and the cursor waits right
// after it. Each question has answers of its own: Yes from column 5 to 11
// or 12, No from 16 to 21 or 22.
inline constexpr char kPrompt[] = "     ( Yes )    ( No )";
constexpr int kPromptRow = console_IO::kRows - 1;
constexpr int kPromptEnd = sizeof kPrompt - 1;  // the column after the prompt

struct Answers {
    Span yes;
    Span no;
};
constexpr Answers kWideAnswers{{5, 12}, {16, 22}};
constexpr Answers kNarrowAnswers{{5, 11}, {16, 21}};

// Clicks inside every question's answers.
constexpr coordinate kYesClick{kNarrowAnswers.yes.middle(), kPromptRow};
constexpr coordinate kNoClick{kNarrowAnswers.no.middle(), kPromptRow};

}  // namespace click_layout
