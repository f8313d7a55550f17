// Keeping the game in progress and taking it up again, the same on every
// platform: what it keeps (journal.h) is written at each wait for the
// player to a store (a file, the page's localStorage), and a journal is
// played again through the game's own code to the wait where it stopped.
#pragma once

#include <string>
#include <string_view>

#include "app/journal.h"
#include "app/journal_file.h"
#include "console/replay.h"

class JournalStore {
  public:
    virtual ~JournalStore() = default;
    // Replaces the kept game with `text` whole; false and why on failure.
    virtual bool save(const std::string& text, std::string& why) = 0;
    // The game is over: nothing to continue. False and why if it stays.
    virtual bool drop(std::string& why) = 0;
    // Whether a game is kept there now.
    virtual bool holds_a_game() = 0;
    // The kept text: ok, absent, unfit (it cannot be a journal: `why` in
    // English and Chinese) or failed (`why`).
    virtual FileRead read(std::string& text, std::string& why, std::string& why_zh) = 0;
    // Moves the kept game to a name of its own beside it, for the player to
    // look at: the name it has now, or empty and why.
    virtual std::string put_aside(const std::string& tag, std::string& why) = 0;
};

namespace saved_game {

// Before the game starts (and before full_screen(), which draws the first
// seed). `store`: where the game is kept, nullptr to keep nothing.
// `continued`: the journal the game is played again from, or nullptr for a
// new game. Both outlive the game. A new game never replaces a game kept
// in the store: before its first save that one is put aside.
void start(JournalStore* store, const Journal* continued);

// Told of what the player should hear at once, while the game plays on,
// with a line that says it.
enum class Notice {
    set_aside,      // the game kept before this new one is put aside
    not_set_aside,  // it could not be: this game is not kept
    save_failed,    // the first save that failed, or the first after saves worked again
    saved_again,    // saving works again
};
using NoticeListener = void (*)(Notice what, const std::string& line);
void set_notice_listener(NoticeListener listener);

// From here on each wait writes the journal: the replay's on_live. A new
// game's replay script is empty, so it is live from the start.
void go_live();

// The clicks and keys that play `journal` again up to its wait.
console_IO::ReplayScript script_for(const Journal& journal);
// The script of the game given to start(): the continued journal's, or
// none for a new game.
console_IO::ReplayScript replay_script();

// How `journal` plays, played quickly with nothing shown: to a wait of the
// game with every click and key it holds used (a game to continue), to the
// game's end (a game that has ended), or neither. Called before start();
// puts back what the game changed, so that the game can be played after it.
enum class KeptPlay { to_a_wait, to_the_end, misfit };
KeptPlay how_it_plays(const Journal& journal);

// `text` read as a journal of this version that plays to a wait of the
// game; one that plays to the end has ended, and one that does neither is
// damaged. Called before start().
JournalReading read_kept_game(std::string_view text);
// For a kept game that cannot be continued (`result` not ok): the tag of
// the name it is put aside under, and what it is, in English.
const char* aside_tag(JournalReading::Result result);
const char* unusable_en(JournalReading::Result result);

// The game reached its ending: the kept game is dropped. One that cannot
// be is marked as ended, so that it is never played again.
void finish();

// What keeping the game came to that the player should hear when it ends
// (the first failure to keep it, what became of it), one line each, or
// empty.
const std::string& failure();

// The line a game that ends early leaves, telling how to continue it.
inline constexpr char kContinueHint[] = "用 qingqiong --continue 继续这一局";

}  // namespace saved_game
