// The unfinished game: its journal's text, and a game continued from the
// journal of any of its waits, against the game played without a break.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/journal.h"
#include "app/saved_game.h"
#include "calendar/new_game.h"
#include "console/click_layout.h"
#include "console/console.h"
#include "console/replay.h"
#include "console/screen.h"
#include "scripted_console.h"

namespace {

// ---- The text --------------------------------------------------------------------

Journal sample(std::string answers, int days) {
    // Every test journal starts here and changes what it needs. The seeds differ, so a reader that
    // swapped or repeated them would be noticed, and the levels add to 20, the total the reader
    // insists on.
    Journal j;
    j.version = game_version();
    j.seeds = {1767312000u, 1767312004u};
    j.allocation = {4, 3, 3, 10};
    j.answers = std::move(answers);
    j.days = days;
    return j;
}

TEST(JournalText, ReadsWhatItWrites) {
    Journal edges = sample("yny", 99);
    // The edges together: the lowest and highest 32-bit seeds, levels at both 0 and 10 that still
    // add to 20, three answers, and 99 days.
    edges.seeds = {0u, 4294967295u};
    edges.allocation = {10, 10, 0, 0};
    for (const Journal& j : {sample("", 0), sample("n", 44), edges}) {
        const std::string text = format_journal(j);
        const JournalReading r = read_journal(text, game_version());
        ASSERT_EQ(r.result, JournalReading::Result::ok) << text << r.why_en;
        // Writing the read journal again also covers the version, which has no expectation of its
        // own below.
        EXPECT_EQ(format_journal(r.journal), text);
        EXPECT_EQ(r.journal.seeds, j.seeds);
        EXPECT_EQ(r.journal.allocation, j.allocation);
        EXPECT_EQ(r.journal.answers, j.answers);
        EXPECT_EQ(r.journal.days, j.days);
    }
    // The exact text is pinned because a round trip would still pass if writer and reader changed
    // together. Empty answers are written as "-", so the line still has a value after its name.
    EXPECT_EQ(format_journal(sample("", 57)),
              "qingqiong-journal 1\nversion " + std::string(game_version()) +
                  "\nseeds 1767312000 1767312004\nallocation 4 3 3 10\nanswers -\ndays 57\n");
}

TEST(JournalText, RefusesWhatIsNotAJournal) {
    using R = JournalReading::Result;
    // Six lines, each ended by a newline: format, version, seeds, allocation, answers, days. The
    // line numbers used in the cases count these from 1.
    const std::string good = format_journal(sample("yn", 57));
    // Rebuilds `good` with line n, counted from 1, replaced. The newline is added here, so a
    // replacement comes without one. The search for a line's end always succeeds because `good`
    // itself ends in a newline.
    const auto with_line = [&](int n, const std::string& line) {
        std::string text;
        std::size_t start = 0;
        for (int i = 1; start < good.size(); ++i) {
            const std::size_t end = good.find('\n', start);
            text += (i == n ? line : good.substr(start, end - start)) + "\n";
            start = end + 1;
        }
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
        R result;
        const char* line;  // where the English reason must start
    };
    const std::vector<Case> cases = {
        {"empty", "", R::damaged, "line 1"},
        {"cut in a line", good.substr(0, good.size() - 4), R::damaged, "line 6"},
        {"cut at a line end", good.substr(0, good.find("answers")), R::damaged, "line 5"},
        {"a line more", good + "days 58\n", R::damaged, "line 7"},
        {"not ours", with_line(1, "some-other-file 1"), R::damaged, "line 1"},
        {"a newer format", with_line(1, "qingqiong-journal 2"), R::other_version, "format 2"},
        {"another game version", with_line(2, "version 0.0.1"), R::other_version, "it was saved"},
        {"a version with a path in it", with_line(2, "version ../../x"), R::damaged, "line 2"},
        {"a seed too big", with_line(3, "seeds 4294967296 1"), R::damaged, "line 3"},
        {"a negative seed", with_line(3, "seeds -1 1"), R::damaged, "line 3"},
        {"a leading zero", with_line(3, "seeds 07 1"), R::damaged, "line 3"},
        {"one seed", with_line(3, "seeds 7"), R::damaged, "line 3"},
        {"a level over 10", with_line(4, "allocation 11 3 3 3"), R::damaged, "line 4"},
        {"levels adding to 19", with_line(4, "allocation 4 3 3 9"), R::damaged, "line 4"},
        {"three levels", with_line(4, "allocation 10 10 0"), R::damaged, "line 4"},
        {"an answer not y or n", with_line(5, "answers yx"), R::damaged, "line 5"},
        {"four answers", with_line(5, "answers yyyy"), R::damaged, "line 5"},
        {"days past the game", with_line(6, "days 101"), R::damaged, "line 6"},
        {"a format string for days", with_line(6, "days %s%n"), R::damaged, "line 6"},
        {"two spaces", with_line(6, "days  57"), R::damaged, "line 6"},
        {"Windows line ends", with_line(6, "days 57\r"), R::damaged, "line 6"},
        {"lines out of order", with_line(5, "days 57"), R::damaged, "line 5"},
        {"binary",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\n",
                     10),
         R::damaged, "line 1"},
        {"far too long", good + std::string(2000, 'x'), R::damaged, "line 1"},
    };
    for (const Case& c : cases) {
        const JournalReading r = read_journal(c.text, game_version());
        EXPECT_EQ(r.result, c.result) << c.what;
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the reason begins with the expected words, not whether it contains them.
        EXPECT_EQ(r.why_en.rfind(c.line, 0), 0u) << c.what << ": " << r.why_en;
        EXPECT_FALSE(r.why_zh.empty()) << c.what;
        // The reason has to stay a single line, even for input that is full of newlines or binary
        // bytes.
        EXPECT_EQ(r.why_en.find('\n'), std::string::npos) << c.what;
    }
}

// ---- Continued games ---------------------------------------------------------------

// The journals a game leaves, in memory, with what the player saw at each.
class MemoryStore final : public JournalStore {
  public:
    // Only a reference is kept, so the console has to be declared before the store and outlive it.
    explicit MemoryStore(const ScriptedConsole& console) : console_(console) {}
    bool save(const std::string& text, std::string& why) override;
    bool drop(std::string& why) override {
        if (cannot_drop) {
            why = "read-only";
            return false;
        }
        // Only the flag is set; `saved` stays as it was, so a test can still look through the
        // journals after the game has finished.
        dropped = true;
        return true;
    }
    // True for a game kept from before or for one this store has saved. Putting aside clears the
    // first, while a drop changes neither.
    bool holds_a_game() override { return kept_before || !saved.empty(); }
    FileRead read(std::string& text, std::string&, std::string&) override {
        // With nothing saved the text is left untouched and the file counts as absent; otherwise
        // the newest save is what a file written over each time would hold.
        if (saved.empty()) return FileRead::absent;
        text = saved.back();
        return FileRead::ok;
    }
    std::string put_aside(const std::string& tag, std::string& why) override {
        // Noted before the failure check, so a refused attempt is recorded too. The number of
        // saves so far shows whether it came before the first one.
        events.push_back("aside " + tag + " after " + std::to_string(saved.size()) + " saves");
        if (cannot_put_aside) {
            why = "no room";
            return std::string();
        }
        kept_before = false;
        return "journal.txt." + tag + "-1";
    }

    // `saved`, `screens` and `shown_before` grow together: index w in each belongs to the same
    // save.
    std::vector<std::string> saved;
    std::vector<std::string> screens;       // at each save's wait
    std::vector<std::size_t> shown_before;  // the transcript's length then
    std::vector<std::string> events;        // the put-asides
    bool dropped = false;
    bool fail = false;
    bool kept_before = false;  // another game was kept when this one started
    bool cannot_put_aside = false;
    bool cannot_drop = false;

  private:
    const ScriptedConsole& console_;
};

// What the player sees at a wait: every cell's glyph and colour, the
// cursor, and the colour the next text takes.
std::string screen_now() {
    const console_IO::Screen& s = console_IO::screen();
    std::string out;
    for (int y = 0; y < console_IO::kRows; ++y) {
        for (int x = 0; x < console_IO::kColumns; ++x) {
            out += s.cell(x, y).text();
            // The low four bits of the colour become a letter from A to P, so colour 7 is written
            // as H. Cells that differ only in higher colour bits compare equal here; the colour at
            // the end is written whole.
            out += static_cast<char>('A' + (s.cell(x, y).color & 0x0F));
        }
        out += '\n';
    }
    const coordinate at = s.cursor();
    return out + "cursor " + std::to_string(at.x) + "," + std::to_string(at.y) + " colour " +
           std::to_string(s.color());
}

bool MemoryStore::save(const std::string& text, std::string& why) {
    // A failing save returns before any of the three lists grows, which keeps their indexes in
    // step.
    if (fail) {
        why = "disk full";
        return false;
    }
    saved.push_back(text);
    screens.push_back(screen_now());
    shown_before.push_back(console_.plain().size());
    return true;
}

enum class Policy { yes, no, alternate };

// Answers as a player with `policy` would: a key a day, a click an answer.
void play_as(ScriptedConsole& console, Policy policy, int* asked) {
    // `asked` is captured as a pointer, so the caller's counter must live until the game is over.
    // The policy is copied.
    console.on_empty = [policy, asked](ScriptedConsole& c, ScriptedConsole::Need need) {
        if (need == ScriptedConsole::Need::key) {
            c.key();
            return;
        }
        // The alternate policy goes by how many questions came before: yes at 0, no at 1, yes at
        // 2. A continued game must therefore start the count at the number of answers already in
        // its journal.
        const bool yes = policy == Policy::yes || (policy == Policy::alternate && *asked % 2 == 0);
        ++*asked;
        c.click(yes ? click_layout::kYesClick : click_layout::kNoClick);
    };
}

// Adds to 20, and is the same allocation that `sample` writes.
constexpr int kAllocation[4] = {4, 3, 3, 10};

// A new game kept in `store`, allocated by clicks and played as `policy`.
void play_new_game(ScriptedConsole& console, MemoryStore& store, Policy policy) {
    // No journal is passed, so there is nothing to replay and the game goes live at once. In a
    // continued game the replay's callback makes that call instead. Both calls come before the
    // first seeding in full_screen().
    saved_game::start(&store, nullptr);
    saved_game::go_live();
    // One click on a skill's plus for each level, 4 + 3 + 3 + 10 = 20 in all, queued before the
    // game runs. The handler set by play_as answers once these are used up.
    for (int k = 0; k < 4; ++k)
        for (int n = 0; n < kAllocation[k]; ++n) console.click(click_layout::plus_of(k));
    console.click(click_layout::kStartClick);
    int asked = 0;
    play_as(console, policy, &asked);
    console_IO::full_screen();  // the first seeding, as the program makes it
    new_game();
}

// Seeds from a clock that moves on between the two seedings, as a player's
// does while the allocation screen waits.
std::time_t g_clock = 0;
std::time_t moving_clock(std::time_t* out) {
    // Returns the time before the step, so the first call gives exactly the value the test set and
    // the second gives 5 more.
    const std::time_t now = g_clock;
    g_clock += 5;
    if (out != nullptr) *out = now;
    return now;
}

struct Case {
    std::time_t clock;
    Policy policy;
};

class ContinuedGame : public ::testing::TestWithParam<Case> {};

TEST_P(ContinuedGame, FromEveryWaitShowsItsScreenAndPlaysOnTheSame) {
    const Case c = GetParam();
    // The game's state lives in globals that outlast a test, so it is reset before each game
    // played here.
    reset_game_globals(0);
    g_clock = c.clock;
    seed_clock = &moving_clock;
    std::vector<std::string> journals, screens;
    std::vector<std::size_t> shown_before;
    std::string whole;
    {
        // The inner block ends the first console and store before the continued games make their
        // own. What those games are compared with is copied out first.
        ScriptedConsole console;
        MemoryStore store(console);
        play_new_game(console, store, c.policy);
        saved_game::finish();
        EXPECT_TRUE(store.dropped) << "the finished game kept its journal";
        journals = store.saved;
        screens = store.screens;
        shown_before = store.shown_before;
        whole = console.plain();
    }
    // A journal at each of the 100 key waits and at each question.
    ASSERT_GE(journals.size(), 100u);
    // The journal of the last key wait says 99 days, since the hundredth day is not done until
    // that key comes.
    const Journal last = read_journal(journals.back(), game_version()).journal;
    ASSERT_EQ(last.days, 99);
    EXPECT_EQ(last.seeds[0] + 5, last.seeds[1]) << "each seeding's seed, in order";

    // The first waits are tried one by one, then one in seven, and the step drops back to one for
    // the last three. With 103 journals, w runs 0, 1, 2, 3, 10 and so on to 94, 101, 102.
    for (std::size_t w = 0; w < journals.size(); w += (w < 3 || w + 4 > journals.size()) ? 1 : 7) {
        SCOPED_TRACE("the journal of wait " + std::to_string(w) + ":\n" + journals[w]);
        const JournalReading r = read_journal(journals[w], game_version());
        ASSERT_EQ(r.result, JournalReading::Result::ok) << r.why_en;
        ASSERT_EQ(saved_game::how_it_plays(r.journal), saved_game::KeptPlay::to_a_wait);

        reset_game_globals(0);
        seed_clock = &moving_clock;  // not read: the journal's seeds are
        // Unlike the clock of any case, so seeds taken from it and kept would show in the saved
        // journals compared below.
        g_clock = 12345;
        ScriptedConsole console;
        MemoryStore store(console);
        std::string at_live;
        // The replay feeds the journal's script to the game and runs the callback when the game
        // goes live. The screen is taken before go_live(), so it shows what the replay alone has
        // built up.
        console_IO::ReplayBackend replay(console, saved_game::script_for(r.journal), [&] {
            at_live = screen_now();
            saved_game::go_live();
        });
        console_IO::set_backend(&replay);
        saved_game::start(&store, &r.journal);
        // Starts from the answers already given, so the alternate policy keeps its turn: after
        // "yn" the next answer is yes, as in the unbroken game.
        int asked = static_cast<int>(r.journal.answers.size());
        play_as(console, c.policy, &asked);
        console_IO::full_screen();
        new_game();
        saved_game::finish();
        // Puts the console back while `replay` still exists; the backend is held by pointer, and
        // `replay` is destroyed at the end of this pass.
        console_IO::set_backend(&console);

        EXPECT_EQ(at_live, screens[w]);
        // Nothing drawn or paused before the wait; the rest as it was.
        EXPECT_EQ(console.plain(), whole.substr(shown_before[w]));
        // One key for each day left: a journal of 57 days leaves 43 key waits.
        EXPECT_EQ(console.keys_waited(), 100 - r.journal.days);
        // The continued game keeps the same journals from there on (the
        // one it was continued from is not written again).
        EXPECT_EQ(store.saved, std::vector<std::string>(journals.begin() + static_cast<long>(w) + 1,
                                                        journals.end()));
        EXPECT_TRUE(store.dropped);
    }
}

INSTANTIATE_TEST_SUITE_P(SeedsAndAnswers, ContinuedGame,
                         ::testing::Values(Case{1767312000, Policy::yes},
                                           Case{20240607, Policy::no}, Case{7, Policy::alternate}));

TEST(ContinuedGame, AJournalThatDoesNotFitTheGameIsRefused) {
    // The game of seed 20240607 with every question answered Yes: its
    // journals say where its questions are.
    Journal j = sample("", 0);
    j.seeds = {20240607u, 20240607u};
    j.allocation = {kAllocation[0], kAllocation[1], kAllocation[2], kAllocation[3]};
    reset_game_globals(0);
    using saved_game::KeptPlay;
    struct Row {
        const char* what;
        std::string answers;
        int days;
        KeptPlay plays;
    };
    // The first question comes after 44 days. So 44 days with no answer is a wait at that
    // question, 60 days with no answer has run past it, and 10 days with a "y" has an answer
    // nothing asked for. With all three answered, 99 days is the last key wait and 100 is the end.
    const std::vector<Row> rows = {
        {"day 1's key wait", "", 0, KeptPlay::to_a_wait},
        {"the 强基计划 question", "", 44, KeptPlay::to_a_wait},
        {"past a question without its answer", "", 60, KeptPlay::misfit},
        {"an answer before its question", "y", 10, KeptPlay::misfit},
        {"the last key wait", "yyy", 99, KeptPlay::to_a_wait},
        {"past the last wait: the game is over", "yyy", 100, KeptPlay::to_the_end},
    };
    for (const Row& row : rows) {
        j.answers = row.answers;
        j.days = row.days;
        EXPECT_EQ(saved_game::how_it_plays(j), row.plays) << row.what;
    }
    j.answers = "yyy";
    j.days = 100;
    // The text is well formed, and read_journal accepts 100 days. It is read_kept_game that
    // reports the game as ended.
    EXPECT_EQ(saved_game::read_kept_game(format_journal(j)).result, JournalReading::Result::ended);
}

// Kept outside the tests because the listener is a plain function with nowhere of its own to store
// lines. Each test that listens clears it first.
std::vector<std::string> g_told;
void note_told(saved_game::Notice, const std::string& line) {
    g_told.push_back(line);
}

TEST(ContinuedGame, AFailedSaveIsToldAtOnceInOneLineAndTheGameGoesOn) {
    reset_game_globals(3);
    ScriptedConsole console;
    MemoryStore store(console);
    store.fail = true;
    g_told.clear();
    saved_game::set_notice_listener(&note_told);
    play_new_game(console, store, Policy::no);
    // The listener is removed before finish(), so only what was told during play is counted.
    saved_game::set_notice_listener(nullptr);
    // All 100 key waits happened, so the failed save did not stop the game.
    EXPECT_EQ(console.keys_waited(), 100);
    EXPECT_NE(saved_game::failure().find("disk full"), std::string::npos);
    EXPECT_EQ(saved_game::failure().find("qingqiong: 这一局没能保存，没有可以继续的一局"), 0u)
        << saved_game::failure();
    EXPECT_EQ(saved_game::failure().find('\n'), std::string::npos);
    ASSERT_EQ(g_told.size(), 1u) << "once, at the first failed save, not at every wait";
    EXPECT_EQ(g_told[0], saved_game::failure());
    saved_game::finish();
}

// A new game over a kept one: that one is put aside before the first save,
// and never written over when it cannot be.
TEST(ContinuedGame, ANewGameNeverReplacesAKeptOne) {
    for (const bool can_put_aside : {true, false}) {
        SCOPED_TRACE(can_put_aside ? "set aside" : "cannot be set aside");
        reset_game_globals(3);
        ScriptedConsole console;
        MemoryStore store(console);
        store.kept_before = true;
        store.cannot_put_aside = !can_put_aside;
        g_told.clear();
        saved_game::set_notice_listener(&note_told);
        play_new_game(console, store, Policy::no);
        saved_game::set_notice_listener(nullptr);
        // The same single event is expected in both passes: one attempt, before the first save,
        // and no new attempt at later waits when it was refused.
        EXPECT_EQ(store.events, std::vector<std::string>{"aside earlier after 0 saves"});
        EXPECT_EQ(console.keys_waited(), 100);
        ASSERT_EQ(g_told.size(), 1u);
        if (can_put_aside) {
            EXPECT_FALSE(store.saved.empty());
            EXPECT_NE(g_told[0].find("已另存为 journal.txt.earlier-1"), std::string::npos)
                << g_told[0];
        } else {
            EXPECT_TRUE(store.saved.empty()) << "the kept game was written over";
            EXPECT_NE(g_told[0].find("这一局不保存"), std::string::npos) << g_told[0];
            EXPECT_EQ(saved_game::failure(), g_told[0]);
        }
        saved_game::finish();
        EXPECT_EQ(store.dropped, can_put_aside) << "a game that kept nothing drops nothing";
    }
}

// The ending removes the journal; one that cannot be removed is marked as
// a game that has ended, and the player hears of it.
TEST(ContinuedGame, AnEndedGameThatCannotBeDroppedIsMarkedEnded) {
    reset_game_globals(3);
    ScriptedConsole console;
    MemoryStore store(console);
    store.cannot_drop = true;
    play_new_game(console, store, Policy::no);
    // Counted before finish(), because the mark is itself one more save, made when the drop fails.
    const std::size_t saves = store.saved.size();
    saved_game::finish();
    ASSERT_EQ(store.saved.size(), saves + 1);
    const JournalReading marked = read_journal(store.saved.back(), game_version());
    ASSERT_EQ(marked.result, JournalReading::Result::ok);
    EXPECT_EQ(marked.journal.days, 100);
    // The mark works through the day count: 100 days plays to the end, so the journal left behind
    // is not taken for a game waiting to be continued.
    EXPECT_EQ(saved_game::how_it_plays(marked.journal), saved_game::KeptPlay::to_the_end);
    EXPECT_NE(saved_game::failure().find("没能删除（read-only）"), std::string::npos)
        << saved_game::failure();
}

}  // namespace
