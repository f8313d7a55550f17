// The game in a browser tab (or under node, for the tests): the page
// passes the command line as Module.arguments, draws what Module.write
// gets and is told when the game is over. The unfinished game is kept in
// the page's localStorage; the page passes --continue when it finds one.
#include <emscripten.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "app/command_line.h"
#include "app/journal.h"
#include "app/journal_file.h"
#include "app/saved_game.h"
#include "calendar/new_game.h"
#include "console/console.h"
#include "console/replay.h"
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

namespace {

void notice(const std::string& text) {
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
            notice(result == 1 ? "浏览器的存储已满，这一局没能保存"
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
    std::string put_aside(const std::string& tag, std::string& why) override {
        char aside[256];
        qq_journal_put_aside(tag.c_str(), kMostPutAside, aside, static_cast<int>(sizeof aside));
        if (aside[0] == '\0') why = "localStorage cannot be used";
        return aside;
    }

  private:
    bool told_ = false;
};

enum class Kept { none, playable, set_aside, stuck };

// The unfinished game the page found, if it can be played again. One that
// is damaged or of another version is moved to a key of its own (never
// deleted), and the page says a new game starts instead.
Kept take_journal(Journal& journal) {
    char text[kJournalMostBytes + 1];
    const int size = qq_journal_read(text, static_cast<int>(sizeof text));
    if (size == -1) return Kept::none;  // gone meanwhile: just a new game
    JournalReading reading;
    if (size == -2) {
        notice("浏览器的存储读不了，上次的一局无法继续；这是新的一局");
        return Kept::none;
    }
    if (static_cast<std::size_t>(size) > kJournalMostBytes) {
        reading.why_en = "longer than a journal can be";
    } else {
        reading =
            saved_game::read_kept_game(std::string_view(text, static_cast<std::size_t>(size)));
    }
    if (reading.result == JournalReading::Result::ok) {
        journal = reading.journal;
        return Kept::playable;
    }
    using R = JournalReading::Result;
    char aside[256];
    qq_journal_put_aside(saved_game::aside_tag(reading.result), kMostPutAside, aside,
                         static_cast<int>(sizeof aside));
    const std::string kept = aside;
    // The details for the curious, in the page's console log (not as an
    // error: the page goes on); the status line is short.
    const std::string why =
        std::string(saved_game::unusable_en(reading.result)) + ": " + reading.why_en;
    std::printf("qingqiong: %s; %s\n", why.c_str(),
                kept.empty() ? "it could not be moved aside" : ("kept as " + kept).c_str());
    const std::string what = reading.result == R::damaged         ? "上次的一局已损坏"
                             : reading.result == R::other_version ? "上次的一局是另一个版本的"
                                                                  : "上次的一局已经结束";
    if (kept.empty()) {
        notice(what + "，也没能另存；这一局不保存");
        return Kept::stuck;
    }
    notice(what + "，已另存；这是新的一局");
    return Kept::set_aside;
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine command = parse_command_line(argc, argv);
    switch (command.action) {
        case CommandLine::Action::help:
            WebConsole::game_over(0, usage_text());
            return 0;
        case CommandLine::Action::version:
            WebConsole::game_over(0, version_text());
            return 0;
        case CommandLine::Action::error:
            WebConsole::game_over(2, command.error);
            return 2;
        case CommandLine::Action::play:
            break;
    }

    // A transcript goes to the module's own file system, where the test
    // that asked for it reads it.
    std::FILE* log = nullptr;
    if (!command.options.log_path.empty()) {
        log = std::fopen(command.options.log_path.c_str(), "wb");
        if (log == nullptr) {
            WebConsole::game_over(
                2, "cannot write " + command.options.log_path + ": " + std::strerror(errno));
            return 2;
        }
    }
    if (command.options.seeded) fix_seed(static_cast<std::time_t>(command.options.seed));

    // A kept game that cannot be continued gives way to a new one, which
    // the page says; one that could not be moved aside is not replaced.
    static Journal journal;
    const Kept kept = command.options.continuing ? take_journal(journal) : Kept::none;
    const bool continuing = kept == Kept::playable;
    static LocalStore store;
    // The page's status line is short; the store tells of a full storage itself.
    saved_game::set_notice_listener([](saved_game::Notice what, const std::string&) {
        switch (what) {
            case saved_game::Notice::set_aside:
                notice("上一局已另存；这是新的一局");
                break;
            case saved_game::Notice::not_set_aside:
                notice("上一局没能另存；这一局不保存，以免盖掉它");
                break;
            case saved_game::Notice::saved_again:
                notice("这一局又能保存了");
                break;
            case saved_game::Notice::save_failed:
                break;
        }
    });
    saved_game::start(command.options.no_save || kept == Kept::stuck ? nullptr : &store,
                      continuing ? &journal : nullptr);

    static WebConsole console;  // the page keeps the last screen
    // A continued game is played again up to the wait where it stopped:
    // unseen in the grid, which is drawn from there, while the story gets
    // the days again, to be read back.
    if (continuing) console.start_replay();
    static console_IO::ReplayBackend replay(console, saved_game::replay_script(), [] {
        console.go_live();
        saved_game::go_live();
    });
    console_IO::set_backend(&replay);
    if (continuing) qq_continued();
    console_IO::set_log(log);
    console_IO::full_screen();
    new_game();
    console.flush();
    saved_game::finish();
    // A transcript that could not be written whole is a failure, as in a
    // terminal: the test that asked for it would read a truncated game.
    if (log != nullptr) {
        const bool flushed = console_IO::log_ok();
        console_IO::set_log(nullptr);
        if (std::fclose(log) != 0 || !flushed) {
            WebConsole::game_over(1, "cannot write " + command.options.log_path + " whole");
            return 1;
        }
    }
    WebConsole::game_over(0);
    return 0;
}
