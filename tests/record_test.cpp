// The record of finished games: its lines, what a reader skips, how it is
// kept short, the day's seed, the report, and games ending at once.
#include "app/record.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/journal_file.h"
#include "app/record_file.h"
#include "console/screen.h"

namespace {

// Checks the text form of finished games and what is built on it: reading, trimming, the day's
// seed, the report and adding a game. The tests share one valid game in which only total, ending
// and daily vary, so a total can tell which game came back. Adding goes through record_game, first
// on a store in memory that can be told to fail, then on real files from many forked processes.
// Results are mostly checked by reading the stored text back with read_record.
GameRecord sample(int total, int ending, std::string daily = "") {
    GameRecord g;
    g.when = "2027-01-04T21:09:07+0800";
    g.version = "1.0.0";
    g.seed = 4294967295u;
    g.allocation = {10, 10, 0, 0};
    g.answers = "yyn";
    g.marks = {121, 150, 135, 258};
    g.total = total;
    g.rank = 123456;
    g.ending = ending;
    g.daily = std::move(daily);
    return g;
}

TEST(Record, ReadsWhatItWritesAndSkipsWhatIsNotAGameOfItsFormat) {
    const std::string good = format_record(sample(664, 3, "20270104-retry"));
    const RecordReading back = read_record(good);
    ASSERT_EQ(back.games.size(), 1u);
    EXPECT_EQ(back.skipped, 0);
    // Formatting the parsed game again and comparing bytes covers every written field at once. The
    // seed in it is the largest that 32 bits hold.
    EXPECT_EQ(format_record(back.games[0]), good);
    EXPECT_EQ(read_record(format_record(sample(700, 1))).games[0].daily, "");

    // Changes the first occurrence of `from` in a copy of the good line. `from` must occur there:
    // otherwise find gives npos and replace throws.
    const auto with = [&good](const std::string& from, const std::string& to) {
        std::string line = good;
        line.replace(line.find(from), from.size(), to);
        return line;
    };
    // Each entry should break one rule alone. 11,9,0,0 still adds up to 20, so only the limit of
    // 10 can refuse it, while 10,10,1,0 keeps every level in range but adds up to 21.
    const std::vector<std::pair<const char*, std::string>> skipped = {
        {"a newer format", with("qingqiong-record 1", "qingqiong-record 2")},
        {"another file's line", with("qingqiong-record", "qingqiong-journal")},
        {"a field missing", with(" rank=123456", "")},
        {"a field twice", with(" rank=123456", " rank=1 rank=2")},
        {"points not 20", with("allocation=10,10,0,0", "allocation=10,10,1,0")},
        {"a level past 10", with("allocation=10,10,0,0", "allocation=11,9,0,0")},
        {"three levels", with("allocation=10,10,0,0", "allocation=10,10,0")},
        {"an unknown ending", with("ending=missed", "ending=maybe")},
        {"a bad day", with("daily=20270104-retry", "daily=2027-01-04")},
        {"a seed past 32 bits", with("seed=4294967295", "seed=4294967296")},
        {"an answer not y or n", with("answers=yyn", "answers=yes")},
        {"a line cut short", good.substr(0, good.size() - 10)},
        {"junk", std::string("\x01\xff\xfe garbage \x80\n")},
    };
    for (const auto& [what, line] : skipped) {
        SCOPED_TRACE(what);
        // The bad line stands between two good ones, so the reader must also pick up again after
        // it. The shortened line has lost its line feed and gets one here; without it, it would
        // run into the second good line and spoil that too.
        const RecordReading r = read_record(good + line + (line.back() == '\n' ? "" : "\n") + good);
        EXPECT_EQ(r.games.size(), 2u);
        EXPECT_EQ(r.skipped, 1);
    }
    // The last line without its line feed: a write that did not finish.
    EXPECT_EQ(read_record(good + good.substr(0, good.size() - 1)).skipped, 1);
    EXPECT_EQ(read_record("\n\n").skipped, 0);  // blank lines are nothing
}

TEST(Record, KeepsTheNewestGamesAndTheBestOfEachEnding) {
    std::string text;
    text += format_record(sample(740, 1));  // the oldest: the best admitted game
    text += format_record(sample(600, 2));  // the only 强基计划 game
    text += "junk\n";
    // Five more than the limit pushes the first two games out of the newest, so they can stay only
    // as the best of endings 1 and 2. The best of ending 3 is already among the newest and adds
    // nothing, hence the limit plus 2 below.
    for (std::size_t i = 0; i < kRecordMostGames + 5; ++i) text += format_record(sample(500, 3));
    const RecordReading kept = read_record(trimmed_record(text));
    EXPECT_EQ(kept.skipped, 0);
    ASSERT_EQ(kept.games.size(), kRecordMostGames + 2);
    EXPECT_EQ(kept.games[0].total, 740);
    EXPECT_EQ(kept.games[1].total, 600);
    // Short enough already: only what is not a game goes.
    EXPECT_EQ(read_record(trimmed_record(format_record(sample(1, 3)) + "junk\n")).games.size(), 1u);
}

TEST(Record, TheDaysSeedIsItsDate) {
    const struct {
        int year, month, day;
        unsigned seed;
    } days[] = {{2027, 1, 4, 20270104u},  {1999, 12, 31, 19991231u}, {2000, 1, 1, 20000101u},
                {2028, 2, 29, 20280229u}, {2100, 12, 31, 21001231u}, {1970, 1, 1, 19700101u}};
    for (const auto& d : days) {
        std::tm t{};
        // A tm counts years from 1900 and months from 0: 2027-01-04 goes in as 127, 0, 4 and must
        // come out as 20270104.
        t.tm_year = d.year - 1900;
        t.tm_mon = d.month - 1;
        t.tm_mday = d.day;
        t.tm_hour = 23;  // the hour is no part of it
        EXPECT_EQ(daily_seed(t), d.seed);
        EXPECT_EQ(daily_tag(t), std::to_string(d.seed));
    }
}

// Every line within 80 columns, a Chinese character two.
TEST(Record, TheReportFitsEightyColumnsAndSaysTheBestGame) {
    RecordReading r;
    // One game of each ending, so each share is 1 of 3, or 33.3%. The best total stands in the
    // middle, where taking the first or last game would miss it.
    r.games = {sample(664, 3, "20270104"), sample(750, 1, "20270104-retry"), sample(9, 2)};
    r.skipped = 2;
    const std::string table = record_report(r, RecordFormat::table);
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        int width = 0;
        for (std::string_view rest = line; !rest.empty();) {
            char32_t cp = 0;
            // Width is counted per character, not per byte: "3 局" is 5 bytes but 4 columns. The
            // loop ends only because each decoded length is taken off the front.
            const auto len = static_cast<std::size_t>(console_IO::decode_utf8(rest, &cp));
            width += console_IO::model_width(cp);
            rest.remove_prefix(len);
        }
        EXPECT_LE(width, 80) << line;
    }
    EXPECT_NE(table.find("3 局"), std::string::npos) << table;
    EXPECT_NE(table.find("2 行读不懂"), std::string::npos);
    EXPECT_NE(table.find("最高总分 750"), std::string::npos);
    EXPECT_NE(table.find("qingqiong --seed 4294967295 重玩"), std::string::npos);
    EXPECT_NE(table.find("考入青穹 1（33.3%）"), std::string::npos);
    EXPECT_NE(table.find("重试"), std::string::npos);
    EXPECT_EQ(share_text(r.games[0], "https://x/?seed=4294967295"),
              "青穹之约·今日挑战 2027-01-04：语文10 数学10 英语0 综合0，总分 664，本省排名 "
              "123456，未被录取 https://x/?seed=4294967295");
    // Without a daily tag the challenge title goes, and without a link no space is left at the
    // end.
    EXPECT_EQ(share_text(r.games[2], ""),
              "青穹之约 2027-01-04：语文10 数学10 英语0 综合0，总分 9，本省排名 123456，强基计划");
}

// A store in memory whose parts can fail.
class MemoryRecord final : public RecordStore {
  public:
    // The reason is filled in even on success, so a caller must go by the returned value.
    bool lock(std::string& why) override {
        why = "busy";
        return lockable;
    }
    void unlock() override {}
    FileRead read(std::string& out, std::string&) override {
        out = text;
        // Empty text counts as a record that does not exist yet.
        return text.empty() ? FileRead::absent : FileRead::ok;
    }
    bool append(const std::string& line, std::string& why) override {
        why = "disk full";
        if (!appendable) return false;
        text += line;
        return true;
    }
    bool replace(const std::string& with, std::string&) override {
        text = with;
        ++replaced;
        return true;
    }
    std::string text;
    bool lockable = true, appendable = true;
    int replaced = 0;
};

TEST(Record, AGameIsAddedWithWhatThePlayerShouldHear) {
    MemoryRecord store;
    std::vector<std::string> told;
    GameRecord first = sample(600, 3, "20270104");
    EXPECT_TRUE(record_game(store, first, told));
    EXPECT_TRUE(told.empty());
    // record_game may change the game it is given: the same day is already stored, so this one's
    // tag gains "-retry".
    GameRecord again = sample(601, 3, "20270104");
    EXPECT_TRUE(record_game(store, again, told));
    EXPECT_EQ(again.daily, "20270104-retry");  // the day's first try counts
    GameRecord next_day = sample(602, 3, "20270105");
    EXPECT_TRUE(record_game(store, next_day, told));
    EXPECT_EQ(next_day.daily, "20270105");
    EXPECT_EQ(read_record(store.text).games.size(), 3u);

    store.text += "junk\nqingqiong-record 9 when=x\n";
    store.text += "cut short";  // no line feed
    GameRecord after = sample(603, 1);
    EXPECT_TRUE(record_game(store, after, told));
    ASSERT_EQ(told.size(), 1u);  // one note for every line skipped
    EXPECT_NE(told[0].find("3 行读不懂"), std::string::npos) << told[0];
    // Had the new line been joined to "cut short", both would be skipped as one and the last game
    // would still be 602.
    EXPECT_EQ(read_record(store.text).games.back().total, 603);

    // Appending fails in both rounds. With the lock refused as well, the single note must give the
    // lock's reason.
    for (const bool lock_fails : {true, false}) {
        MemoryRecord broken;
        broken.lockable = !lock_fails;
        broken.appendable = false;
        told.clear();
        GameRecord lost = sample(1, 3);
        EXPECT_FALSE(record_game(broken, lost, told));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(lock_fails ? "busy" : "disk full"), std::string::npos);
    }

    MemoryRecord full;
    for (std::size_t i = 0; i < kRecordMostGames; ++i) full.text += format_record(sample(5, 3));
    told.clear();
    // This game is both the newest and the best of its ending, so no older one is kept beside the
    // limit and the count stays exact.
    GameRecord one_more = sample(6, 3);
    EXPECT_TRUE(record_game(full, one_more, told));
    EXPECT_EQ(full.replaced, 1);
    EXPECT_EQ(read_record(full.text).games.size(), kRecordMostGames);
    EXPECT_EQ(read_record(full.text).games.back().total, 6);
}

// 200 processes ending their games at the same moment: every line whole,
// none lost.
TEST(RecordFile, GamesEndingAtOnceLeaveEveryLineWhole) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qq-record-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    JournalPlace place;
    place.folder = folder.string();
    place.record = (folder / "record.txt").string();
    place.record_lock = (folder / "record.lock").string();
    std::string why;

    // Must not exceed kRecordMostGames, or trimming could drop games and the count below would
    // fail.
    constexpr int kGames = 200;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int n = 0; n < kGames; ++n) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A child's own copy of the write end would keep the pipe open, and its read would
            // never return.
            close(go[1]);
            char c;
            static_cast<void>(read(go[0], &c, 1));  // all start when the pipe closes
            FileRecord store(place);
            GameRecord game = sample(1000 + n, 1);
            std::vector<std::string> told;
            // _exit leaves without running the exit handlers or flushing the output buffers copied
            // from the test process.
            _exit(record_game(store, game, told) ? 0 : 1);
        }
        children.push_back(pid);
    }
    close(go[0]);
    // Nothing is ever written: the reads return at end of file, once this last copy and those of
    // all children are closed. So no child goes ahead before every one has started.
    close(go[1]);
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string text;
    ASSERT_EQ(read_small_file(place.record, kRecordMostBytes, text, why), FileRead::ok) << why;
    const RecordReading after = read_record(text);
    EXPECT_EQ(after.skipped, 0);
    EXPECT_EQ(after.games.size(), static_cast<std::size_t>(kGames));
    // The count alone would miss one game stored twice and another lost. Totals run from 1000 to
    // 1199, so each marks its own child's slot.
    std::vector<bool> seen(kGames, false);
    for (const GameRecord& g : after.games)
        if (g.total >= 1000) seen[static_cast<std::size_t>(g.total - 1000)] = true;
    for (int n = 0; n < kGames; ++n) EXPECT_TRUE(seen[static_cast<std::size_t>(n)]) << n;
    std::filesystem::remove_all(folder);
}

}  // namespace
