// The start-up every entry point runs: what it finds where the game is
// kept, and the ways it ends before a game starts, on a platform of test
// doubles (nothing here shows a game).
#include "app/start_up.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/journal.h"
#include "app/saved_game.h"

namespace {

// A journal that reads back as playable: its version comes from game_version(), so it keeps
// matching when the version changes. A test that needs a refused one alters a single field of it.
Journal playable_journal() {
    Journal j;
    j.version = game_version();
    j.seeds = {1767312000u, 1767312004u};
    j.allocation = {4, 3, 3, 10};
    j.days = 0;
    return j;
}

// Stands in for the disk. A test sets read_as, text and aside_works before the look, and
// afterwards reads in saves and asides what was asked of the store.
class FakeStore final : public JournalStore {
  public:
    bool save(const std::string& text, std::string&) override {
        saves.push_back(text);
        return true;
    }
    bool drop(std::string&) override { return true; }
    // True for unfit and failed reads as well: something is kept there even when it cannot be
    // read.
    bool holds_a_game() override { return read_as != FileRead::absent; }
    // The text is handed over whatever the result, and both reasons are filled for every result
    // but ok, so a caller has to go by the returned value.
    FileRead read(std::string& out, std::string& why, std::string& why_zh) override {
        out = text;
        if (read_as != FileRead::ok) {
            why = "the disk said no";
            why_zh = "磁盘不让读";
        }
        return read_as;
    }
    // The tag is recorded before the failure is decided, so a failed attempt still shows in
    // asides. Failure is an empty name plus a reason; success with the tag "damaged" returns
    // "journal.txt.damaged-1".
    std::string put_aside(const std::string& tag, std::string& why) override {
        asides.push_back(tag);
        if (!aside_works) {
            why = "no room";
            return {};
        }
        return "journal.txt." + tag + "-1";
    }

    // FakePlatform leaves its store at this default, so every run through it finds nothing kept.
    FileRead read_as = FileRead::absent;
    std::string text;
    bool aside_works = true;
    std::vector<std::string> saves;
    std::vector<std::string> asides;
};

TEST(StartUp, LooksAtTheKeptGameAndPutsAsideWhatCannotBeContinued) {
    using Found = start_up::KeptLook::Found;
    using R = JournalReading::Result;
    Journal older = playable_journal();
    older.version = "0.0.1";
    struct Case {
        const char* what;
        FileRead read_as;
        std::string text;
        bool aside_works;
        Found found;
        // Compared only when found is refused; the R::ok in the other rows just fills the place.
        R result;
        std::vector<std::string> asides;
        std::string aside;
    } cases[] = {
        {"nothing kept", FileRead::absent, "", true, Found::none, R::ok, {}, ""},
        {"a game to continue",
         FileRead::ok,
         format_journal(playable_journal()),
         true,
         Found::playable,
         R::ok,
         {},
         ""},
        {"not a journal",
         FileRead::ok,
         "hello",
         true,
         Found::refused,
         R::damaged,
         {"damaged"},
         "journal.txt.damaged-1"},
        {"another version's",
         FileRead::ok,
         format_journal(older),
         true,
         Found::refused,
         R::other_version,
         {"other-version"},
         "journal.txt.other-version-1"},
        {"too big to be one",
         FileRead::unfit,
         "",
         true,
         Found::refused,
         R::damaged,
         {"damaged"},
         "journal.txt.damaged-1"},
        {"nowhere to put it aside",
         FileRead::ok,
         "hello",
         false,
         Found::refused,
         R::damaged,
         {"damaged"},
         ""},
        // Unread is not damaged: it stays where it is.
        {"unreadable", FileRead::failed, "", true, Found::unreadable, R::ok, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new store for each row, so that asides and saves hold only what this look did.
        FakeStore store;
        store.read_as = c.read_as;
        store.text = c.text;
        store.aside_works = c.aside_works;
        Journal journal;
        const start_up::KeptLook look = start_up::look_at_kept_game(store, journal);
        EXPECT_EQ(look.found, c.found);
        if (c.found == Found::refused) {
            EXPECT_EQ(look.result, c.result);
        }
        // Both checks are needed: an empty aside alone could mean that nothing was tried or that
        // the move failed. In the "nowhere to put it aside" row asides holds "damaged" while aside
        // is empty.
        EXPECT_EQ(store.asides, c.asides);
        EXPECT_EQ(look.aside, c.aside);
        if (c.found == Found::refused && !c.aside_works) {
            EXPECT_EQ(look.aside_why, "no room");
        }
        if (c.found == Found::unreadable) {
            EXPECT_EQ(look.why_en, "the disk said no");
        }
        if (c.found == Found::playable) {
            // The journal is compared through its text: formatting what was read must give back
            // exactly what the store held.
            EXPECT_EQ(format_journal(journal), c.text);
        }
        // Looking must not write, whatever was found.
        EXPECT_TRUE(store.saves.empty());
    }
}

// A platform that records what it is asked and never gets to a game.
class FakePlatform final : public start_up::Platform {
  public:
    void print(const std::string& text, bool error) override { (error ? errors : out) += text; }
    std::string cannot_show() override { return cannot; }
    bool is_kept_file(const std::string& path) override { return path == "journal.txt"; }
    JournalStore& store() override { return store_; }
    bool hold_store(std::string&) override {
        held = true;
        return true;
    }
    // && binds tighter than ?:, so stop needs both conditions. Asked with Found::none gives stop;
    // asked with Found::playable, or not asked at all, gives play.
    start_up::Then kept_game(const start_up::KeptLook& look, const Journal&, bool asked) override {
        looked = true;
        return asked && look.found != start_up::KeptLook::Found::playable ? start_up::Then::stop
                                                                          : start_up::Then::play;
    }
    void tell(const std::string& line) override { told.push_back(line); }
    // ADD_FAILURE only records the failure and carries on, and there is no Backend here to return
    // a reference to, so the abort ends the whole test program.
    console_IO::Backend& backend(bool) override {
        ADD_FAILURE() << "a game was started";
        std::abort();
    }

    std::string out, errors, cannot;
    bool held = false, looked = false;
    std::vector<std::string> told;

  private:
    FakeStore store_;
};

// Each row passes its own command line to start_up::run on a new FakePlatform, then checks the
// exit status, the text on both streams and whether the run got as far as holding the store.
TEST(StartUp, EndsBeforeAGameWithAClearLineWhereOneCannotStart) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string cannot_show;
        int status;
        std::string out_has;     // in what goes to standard output
        std::string errors_has;  // in what goes to standard error
        bool holds;              // got as far as holding the store
    } cases[] = {
        {"help", {"--help"}, "", 0, "--continue", "", false},
        {"version", {"--version"}, "", 0, game_version(), "", false},
        {"an unknown option", {"--bogus"}, "", 2, "", "--bogus", false},
        {"no screen to show it", {}, "no screen here\n", 2, "", "no screen here", false},
        {"a log over the kept game",
         {"--log", "journal.txt"},
         "",
         2,
         "",
         "是保存游戏的文件，不能写",
         false},
        {"nothing to continue", {"--continue"}, "", 2, "", "", true},
        {"a log that cannot be written",
         {"--new", "--log", "/nonexistent-qq/folder/game.log"},
         "",
         2,
         "",
         "无法写入记录文件 “/nonexistent-qq/folder/game.log”",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The program's name takes the first place, as in main's argv; the row's options follow
        // it.
        std::vector<std::string> args = {"qingqiong"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // These pointers lead into the strings of args, so args must be complete before this loop
        // and stay unchanged until run returns.
        for (std::string& a : args) argv.push_back(a.data());
        // The closing null that main's argv has. It is not counted in argc: for "--help" argc is 2
        // and argv has three entries.
        argv.push_back(nullptr);
        FakePlatform platform;
        platform.cannot = c.cannot_show;
        EXPECT_EQ(start_up::run(static_cast<int>(args.size()), argv.data(), platform), c.status);
        // find("") succeeds at position 0 in any text, so the search below proves nothing for an
        // empty out_has; silence on standard output needs this check of its own.
        if (c.out_has.empty()) {
            EXPECT_EQ(platform.out, "");
        }
        EXPECT_NE(platform.out.find(c.out_has), std::string::npos) << platform.out;
        EXPECT_NE(platform.errors.find(c.errors_has), std::string::npos) << platform.errors;
        // back() on an empty string is undefined, hence the guard. Whatever was written must end
        // its last line.
        if (!platform.errors.empty()) {
            EXPECT_EQ(platform.errors.back(), '\n');
        }
        EXPECT_EQ(platform.held, c.holds);
    }
}

}  // namespace
