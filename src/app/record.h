// The record of finished games: one line for each game that reached its
// ending, appended whole, for the player to look back on and to replay.
//
//     qingqiong-record 1 when=2027-01-04T21:09:07+0800 version=1.0.0 seed=20270104
//       allocation=5,5,5,5 answers=yn marks=121,118,117,236 total=592 rank=3120
//       ending=admitted daily=20270104
//
// (one line). Fields are key=value, separated by one space, none holding a
// space; the first two words are the format's name and number, so that a
// reader skips a line of a format it does not know. `ending` is admitted
// (on the marks), qiangji (through 强基计划) or missed; `daily` is the day's
// date for the day's game (YYYYMMDD), that with "-retry" for another try
// the same day, or "-".
#pragma once

#include <array>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "app/journal_file.h"

struct GameRecord {
    std::string when;                 // local time, 2027-01-04T21:09:07+0800
    std::string version;              // the game's
    unsigned seed = 0;                // `qingqiong --seed` plays the game again
    std::array<int, 4> allocation{};  // 语文, 数学, 英语, 综合
    std::string answers;              // 'y' or 'n' for each question, in order
    std::array<int, 4> marks{};       // the final exam's, in the same order
    int total = 0;                    // as printed
    int rank = 0;                     // the province rank, as printed
    int ending = 0;     // 1 admitted on the marks, 2 through 强基计划, 3 not admitted
    std::string daily;  // "", "20270104" or "20270104-retry"
};

inline constexpr int kRecordFormat = 1;
// Past this many games the oldest go, but for the best of each ending.
inline constexpr std::size_t kRecordMostGames = 10000;
// The largest record worth reading (10,000 lines and room for more).
inline constexpr std::size_t kRecordMostBytes = 8u << 20;

// One line, with its line feed.
std::string format_record(const GameRecord& game);

struct RecordReading {
    std::vector<GameRecord> games;  // in the file's order: oldest first
    int skipped = 0;                // damaged lines, or of a format this game does not know
};
RecordReading read_record(std::string_view text);

// `text` with the oldest lines dropped past kRecordMostGames games; the best
// (highest total) game of each ending is kept whatever its age. Lines that
// are no game of this format are dropped first.
std::string trimmed_record(std::string_view text);

// The day's game: its seed is the local date as YYYYMMDD (2027-01-04 plays
// 20270104), the same for everyone that day, whatever the time zone's hour.
unsigned daily_seed(const std::tm& local);
std::string daily_tag(const std::tm& local);

// 考入青穹, 强基计划, 未被录取; admitted, qiangji, missed.
const char* ending_zh(int ending);
const char* ending_word(int ending);

// The line to share: the date (or 今日挑战), the allocation, the total, the
// rank, the ending and `replay` (a link or a command that plays it again).
std::string share_text(const GameRecord& game, const std::string& replay);

// `text` broken into lines of at most `width` columns (a Chinese character
// two), after a '，' or a space where it can, the lines after the first
// indented by two columns; each line ends in a line feed.
std::string wrapped(const std::string& text, int width);

// `qingqiong --record`: a table that fits 80 columns, newest first, after a
// summary; as CSV or JSON for programs.
enum class RecordFormat { table, csv, json };
std::string record_report(const RecordReading& reading, RecordFormat format);

// Where the record is kept, and how one game's line is added. A platform
// gives the storage; the rules are here.
class RecordStore {
  public:
    virtual ~RecordStore() = default;
    // Held while the record is read and changed, so that games ending at
    // once never mix or lose lines; false and why when it cannot be.
    virtual bool lock(std::string& why) = 0;
    virtual void unlock() = 0;
    virtual FileRead read(std::string& text, std::string& why) = 0;
    // Adds `line` whole or not at all.
    virtual bool append(const std::string& line, std::string& why) = 0;
    // Replaces the whole record with `text`, never leaving a part.
    virtual bool replace(const std::string& text, std::string& why) = 0;
};

// Adds `game` to the record (a daily game already counted today becomes a
// retry). What the player should hear, one line each (lines skipped, a
// record that could not be written), in `told`; false when the game is not
// recorded.
bool record_game(RecordStore& store, GameRecord& game, std::vector<std::string>& told);
