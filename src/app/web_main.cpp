// The game in a browser tab (or under node, for the tests): the page
// passes the command line as Module.arguments, draws what Module.write
// gets and is told when the game is over. The unfinished game is kept in
// the page's localStorage; the page passes --continue when it finds one.
// The finished games are recorded there too, and the page is handed each
// one's record line and share text for its ending.
#include <emscripten.h>

#include <cstdio>
#include <string>

#include "app/journal.h"
#include "app/journal_file.h"
#include "app/saved_game.h"
#include "app/start_up.h"
#include "sim/odds.h"
#include "web/web_console.h"

using console_IO::WebConsole;

// The page's side, in web_console.js.

// The kept text's length in bytes (written to `into` if it fits, with its
// terminating zero), -1 if nothing is kept, -2 if the storage cannot be read.
EM_JS(int, qq_journal_read, (char* into, int capacity),
      { return Module.qqJournalReadInto(into, capacity); });
// 0 kept, 1 the storage is full, 2 it cannot be used.
EM_JS(int, qq_journal_save, (const char* text, int size),
      { return Module.qqJournalSave(UTF8ToString(text, size)); });
EM_JS(void, qq_journal_drop, (), { Module.qqJournalDrop(); });
// The key the kept text was moved to, in `into`; empty if it could not be.
EM_JS(void, qq_journal_put_aside, (const char* tag, int most, char* into, int capacity),
      { stringToUTF8(Module.qqJournalPutAside(UTF8ToString(tag), most), into, capacity); });
EM_JS(void, qq_continued, (), { Module.qqContinued(); });
EM_JS(void, qq_notice, (const char* text, int size),
      { Module.qqNotice(UTF8ToString(text, size)); });
// The record's length in bytes (written to `into` if it fits, with its
// terminating zero), -1 if there is none, -2 if the storage cannot be read.
EM_JS(int, qq_record_read, (char* into, int capacity),
      { return Module.qqRecordReadInto(into, capacity); });
// 0 written, 1 the storage is full, 2 it cannot be used.
EM_JS(int, qq_record_append, (const char* text, int size),
      { return Module.qqRecordAppend(UTF8ToString(text, size)); });
EM_JS(int, qq_record_replace, (const char* text, int size),
      { return Module.qqRecordReplace(UTF8ToString(text, size)); });
// The game just ended: its record line (no line feed), its share text, and
// 0 if it was recorded, else 1 (the storage is full) or 2 (it cannot be used).
EM_JS(void, qq_recorded,
      (const char* line, int line_size, const char* share, int share_size, int failure), {
          Module.qqRecorded(UTF8ToString(line, line_size), UTF8ToString(share, share_size),
                            failure);
      });

namespace {

void page_notice(const std::string& text) {
    qq_notice(text.data(), static_cast<int>(text.size()));
}

class LocalStore final : public JournalStore {
  public:
    bool save(const std::string& text, std::string& why) override {
        const int result = qq_journal_save(text.data(), static_cast<int>(text.size()));
        if (result == 0) return true;
        why = result == 1 ? "localStorage is full" : "localStorage cannot be used";
        // The player hears of it at once: the page never ends the game.
        if (!told_)
            page_notice(result == 1 ? "浏览器的存储已满，这一局没能保存"
                                    : "浏览器不让保存，这一局没能保存");
        told_ = true;
        return false;
    }
    bool drop(std::string& why) override {
        qq_journal_drop();
        static_cast<void>(why);
        return true;
    }
    bool holds_a_game() override {
        char none[1];
        return qq_journal_read(none, 0) != -1;
    }
    FileRead read(std::string& text, std::string& why, std::string&) override {
        std::string buffer(kJournalMostBytes + 1, '\0');
        const int size = qq_journal_read(buffer.data(), static_cast<int>(buffer.size()));
        if (size == -1) return FileRead::absent;
        if (size == -2) {
            why = "localStorage cannot be read";
            return FileRead::failed;
        }
        if (static_cast<std::size_t>(size) > kJournalMostBytes) {
            why = "longer than a journal can be";
            return FileRead::unfit;
        }
        text.assign(buffer.data(), static_cast<std::size_t>(size));
        return FileRead::ok;
    }
    std::string put_aside(const std::string& tag, std::string& why) override {
        char aside[256];
        qq_journal_put_aside(tag.c_str(), kMostPutAside, aside, static_cast<int>(sizeof aside));
        if (aside[0] == '\0') why = "localStorage cannot be used";
        return aside;
    }

  private:
    bool told_ = false;
};

// The finished games, under their own key beside the unfinished one. Only
// the tab that keeps its game records (the page gives the others
// --no-save), and each change is one synchronous call of the page's, so
// nothing needs locking here.
class LocalRecord final : public RecordStore {
  public:
    // Why the last change failed: 1 the storage is full, 2 it cannot be used.
    int failure() const { return failure_; }

    bool lock(std::string&) override { return true; }
    void unlock() override {}
    FileRead read(std::string& text, std::string& why) override {
        std::string buffer;
        // Its length first, then the text (the storage changes only
        // between the page's tasks, never between these two calls).
        for (;;) {
            const int size = qq_record_read(buffer.data(), static_cast<int>(buffer.size()));
            if (size == -1) return FileRead::absent;
            if (size < 0) {
                failure_ = 2;
                why = "localStorage cannot be read";
                return FileRead::failed;
            }
            if (static_cast<std::size_t>(size) > kRecordMostBytes) {
                failure_ = 2;
                why = "longer than a record can be";
                return FileRead::unfit;
            }
            if (static_cast<std::size_t>(size) < buffer.size()) {
                text.assign(buffer.data(), static_cast<std::size_t>(size));
                return FileRead::ok;
            }
            buffer.assign(static_cast<std::size_t>(size) + 1, '\0');
        }
    }
    bool append(const std::string& line, std::string& why) override {
        return written(qq_record_append(line.data(), static_cast<int>(line.size())), why);
    }
    bool replace(const std::string& text, std::string& why) override {
        return written(qq_record_replace(text.data(), static_cast<int>(text.size())), why);
    }

  private:
    bool written(int result, std::string& why) {
        if (result == 0) return true;
        failure_ = result == 1 ? 1 : 2;
        why = result == 1 ? "localStorage is full" : "localStorage cannot be used";
        return false;
    }
    int failure_ = 0;
};

// The game in the page: messages go to its status line, the game is kept
// in its storage.
class WebPlatform final : public start_up::Platform {
  public:
    // What was printed instead of a game (help, an error), for the page.
    const std::string& printed() const { return printed_; }

    void print(const std::string& text, bool) override {
        printed_ += text;
        // The page shows it as lines: no empty one after the last.
        if (!printed_.empty() && printed_.back() == '\n') printed_.pop_back();
    }

    JournalStore& store() override { return store_; }
    // Another tab's game is the page's to see to: it asks for --no-save then.
    bool hold_store(std::string&) override { return true; }

    // A kept game that cannot be continued gives way to a new one, which
    // the page says; one that could not be moved aside is not replaced.
    start_up::Then kept_game(const start_up::KeptLook& look, const Journal&, bool) override {
        using Found = start_up::KeptLook::Found;
        switch (look.found) {
            case Found::none:  // gone meanwhile: just a new game
            case Found::playable:
                return start_up::Then::play;
            case Found::unreadable:
                page_notice("浏览器的存储读不了，上次的一局无法继续；这是新的一局");
                return start_up::Then::play;
            case Found::refused:
                break;
        }
        using R = JournalReading::Result;
        // The details for the curious, in the page's console log (not as an
        // error: the page goes on); the status line is short.
        const std::string why =
            std::string(saved_game::unusable_en(look.result)) + ": " + look.why_en;
        std::printf(
            "qingqiong: %s; %s\n", why.c_str(),
            look.aside.empty() ? "it could not be moved aside" : ("kept as " + look.aside).c_str());
        const std::string what = look.result == R::damaged         ? "上次的一局已损坏"
                                 : look.result == R::other_version ? "上次的一局是另一个版本的"
                                                                   : "上次的一局已经结束";
        if (look.aside.empty()) {
            page_notice(what + "，也没能另存；这一局不保存");
            return start_up::Then::play_unkept;
        }
        page_notice(what + "，已另存；这是新的一局");
        return start_up::Then::play;
    }

    void tell(const std::string& line) override { page_notice(line); }

    // The page's status line is short; the store tells of a full storage itself.
    void notice(saved_game::Notice what, const std::string&) override {
        switch (what) {
            case saved_game::Notice::set_aside:
                page_notice("上一局已另存；这是新的一局");
                break;
            case saved_game::Notice::not_set_aside:
                page_notice("上一局没能另存；这一局不保存，以免盖掉它");
                break;
            case saved_game::Notice::saved_again:
                page_notice("这一局又能保存了");
                break;
            case saved_game::Notice::save_failed:
                break;
        }
    }

    // A continued game is played again up to the wait where it stopped:
    // unseen in the grid, which is drawn from there, while the story gets
    // the days again, to be read back.
    console_IO::Backend& backend(bool continuing) override {
        if (continuing) {
            console_.start_replay();
            qq_continued();
        }
        return console_;
    }
    void go_live() override { console_.go_live(); }
    void ended() override { console_.flush(); }

    RecordStore* record_store() override { return &record_; }
    // The page shows the ending's share button and odds from these; a game
    // that could not be recorded is still shared (the page says why it
    // was not recorded, in its own words).
    void game_recorded(const GameRecord& game, bool recorded) override {
        std::string line = format_record(game);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        const std::string share = share_text(game, "");
        qq_recorded(line.data(), static_cast<int>(line.size()), share.data(),
                    static_cast<int>(share.size()), recorded ? 0 : record_.failure());
    }

  private:
    LocalStore store_;
    LocalRecord record_;
    WebConsole console_;
    std::string printed_;
};

}  // namespace

namespace {

// `--odds L,L,L,L ANSWERS GAMES SEED`: a second instance of the module,
// made by the page after a game has ended, plays the simulator's games for
// that allocation and those answers ("yyn"; "-" for none) and answers with
// their figures in JSON; no game is shown.
int odds(int argc, char** argv) {
    sim::Allocation allocation{};
    unsigned long long games = 0, seed = 0;
    int points = 0;
    bool ok = argc == 6 &&
              std::sscanf(argv[2], "%d,%d,%d,%d", &allocation[0], &allocation[1], &allocation[2],
                          &allocation[3]) == 4 &&
              std::sscanf(argv[4], "%llu", &games) == 1 && games >= 1 && games <= 1000000 &&
              std::sscanf(argv[5], "%llu", &seed) == 1 && seed <= 0xFFFFFFFFull;
    for (const int level : allocation) {
        ok = ok && level >= 0 && level <= 10;
        points += level;
    }
    if (!ok || points != 20) {
        WebConsole::game_over(2, "usage: --odds L,L,L,L ANSWERS GAMES SEED");
        return 2;
    }
    const std::string given = std::string(argv[3]) == "-" ? "" : argv[3];
    const sim::Odds result =
        sim::play_odds(allocation, sim::answers_of(given), games, static_cast<unsigned>(seed));
    WebConsole::game_over(0, sim::odds_json(result));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--odds") return odds(argc, argv);
    static WebPlatform platform;  // its console keeps the last screen for the page
    const int status = start_up::run(argc, argv, platform);
    WebConsole::game_over(status, platform.printed());
    return status;
}
