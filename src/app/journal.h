// The unfinished game as a few lines of text: enough to play it again to
// the wait where it stopped, since a game is what its seeds, its allocation
// and its answers make of it.
//
//     qingqiong-journal 1
//     version 1.0.0
//     seeds 1767312000 1767312004
//     allocation 4 3 3 10
//     answers yn
//     days 57
//
// The reader takes it as data from disk: every field is checked against its
// range, nothing in it names a path or a format, and a file that is not
// exactly this is refused with the line and the reason.
#pragma once

#include <array>
#include <string>
#include <string_view>

struct Journal {
    static constexpr int kFormat = 1;
    static constexpr int kMostAnswers = 3;  // the questions a game can ask

    std::string version;              // the game's that wrote it
    std::array<unsigned, 2> seeds{};  // the start-up's and the campaign's, in that order
    std::array<int, 4> allocation{};  // 语文, 数学, 英语, 综合
    std::string answers;              // 'y' or 'n' for each question answered, in order
    int days = 0;                     // the days the player has passed with a key
};

std::string format_journal(const Journal& journal);

struct JournalReading {
    enum class Result { ok, damaged, other_version, ended } result = Result::damaged;
    Journal journal;
    // Why, when not ok: one line each, no line end.
    std::string why_zh;
    std::string why_en;
};

// `version`: this game's; a journal of another version is not played.
JournalReading read_journal(std::string_view text, std::string_view version);

// The largest journal worth reading; anything longer is not one.
inline constexpr std::size_t kJournalMostBytes = 1024;
