// The one start-up every entry point runs (a terminal, a Windows console,
// the page): the command line, the transcript, the kept game, the game
// itself and what is said when it ends. A platform supplies only what it
// does differently: where messages go, where the game is kept, what shows
// the game.
#pragma once

#include <string>

#include "app/journal.h"
#include "app/record.h"
#include "app/saved_game.h"
#include "console/backend.h"

namespace start_up {

// What was found where the game is kept, looked at before the game starts.
struct KeptLook {
    enum class Found {
        none,        // nothing: a new game
        playable,    // a game to continue, in the journal
        unreadable,  // it could not be read (`why_*`), and is left where it is
        refused,     // damaged, of another version or ended (`result`, `why_*`): put aside
    } found = Found::none;
    JournalReading::Result result = JournalReading::Result::ok;
    std::string why_zh;
    std::string why_en;
    std::string aside;      // refused: the name it was put aside under, or empty and
    std::string aside_why;  // why it could not be
};

// What the game does after the kept game was looked at.
enum class Then {
    play,         // a new game, or the kept one continued
    play_unkept,  // a new game that keeps nothing (the kept one is stuck where it is)
    stop,         // no game: the platform said why (exit status 2)
};

class Platform {
  public:
    virtual ~Platform() = default;

    // Help or the version (error false), or why no game starts (error
    // true): whole lines, each ending in a line feed.
    virtual void print(const std::string& text, bool error) = 0;
    // Why the game cannot be shown here, as lines for print; empty if it can.
    virtual std::string cannot_show() { return {}; }
    // Whether `path` names one of the files the game is kept in.
    virtual bool is_kept_file(const std::string& path) {
        static_cast<void>(path);
        return false;
    }
    // Where the game is kept: read for a game to continue, and written by
    // this game if it holds it.
    virtual JournalStore& store() = 0;
    // Holds the store for this game alone: false when another game holds
    // it, with a line that says so.
    virtual bool hold_store(std::string& busy_line) = 0;
    // Says what was found (`asked`: the player asked to continue) and
    // whether the game goes on.
    virtual Then kept_game(const KeptLook& look, const Journal& journal, bool asked) = 0;

    // A line for the player while the game plays.
    virtual void tell(const std::string& line) = 0;
    // What keeping the game came to, said at once.
    virtual void notice(saved_game::Notice what, const std::string& line) {
        static_cast<void>(what);
        tell(line);
    }
    // What shows the game, made when everything before it is settled.
    virtual console_IO::Backend& backend(bool continuing) = 0;
    // A continued game reached the wait where it stopped.
    virtual void go_live() {}
    // The game's screen is up.
    virtual void screen_up() {}
    // The game reached its end, before the kept game is finished.
    virtual void ended() {}
    // A line for when everything is over (empty lines are not said).
    virtual void at_the_end(const std::string& line) { static_cast<void>(line); }

    // How often `game`'s allocation and answers reach each ending over
    // 10,000 of the simulator's games (seeds 1 on), one line; empty where
    // the simulator is not built in.
    virtual std::string odds(const GameRecord& game) {
        static_cast<void>(game);
        return {};
    }
    // Where finished games are recorded; nullptr: nowhere.
    virtual RecordStore* record_store() { return nullptr; }
    // The game that reached its ending, as recorded (`recorded` false: it
    // could not be, and at_the_end was told why).
    virtual void game_recorded(const GameRecord& game, bool recorded) {
        static_cast<void>(game);
        static_cast<void>(recorded);
    }
};

// The record's line for the game just played to its ending: `seed` the one
// it was played with, `started` the local time it started (for the day's
// game), `now` the local time it ended.
GameRecord this_game(unsigned seed, const std::tm& started, const std::tm& now);

// `store` read for a kept game: what was found, and the journal in
// `journal` when it is playable. One that cannot be continued is put aside
// (never deleted), so that a new game never replaces it.
KeptLook look_at_kept_game(JournalStore& store, Journal& journal);

// Plays the command line's game (or prints its help, version or error);
// the exit status.
int run(int argc, char** argv, Platform& platform);

}  // namespace start_up
