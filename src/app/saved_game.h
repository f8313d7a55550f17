// Keeping the game in progress and taking it up again, the same on every
// platform: what it keeps (journal.h) is written at each wait for the
// player to a store (a file, the page's localStorage), and a journal is
// played again through the game's own code to the wait where it stopped.
#pragma once

#include <string>
#include <string_view>

#include "app/journal.h"
#include "console/replay.h"

class JournalStore {
  public:
    virtual ~JournalStore() = default;
    // Replaces the kept game with `text` whole; false and why on failure.
    virtual bool save(const std::string& text, std::string& why) = 0;
    // The game is over: nothing to continue.
    virtual void drop() = 0;
};

namespace saved_game {

// Before the game starts (and before full_screen(), which draws the first
// seed). `store`: where the game is kept, nullptr to keep nothing.
// `continued`: the journal the game is played again from, or nullptr for a
// new game. Both outlive the game.
void start(JournalStore* store, const Journal* continued);

// From here on each wait writes the journal: the replay's on_live. A new
// game's replay script is empty, so it is live from the start.
void go_live();

// The clicks and keys that play `journal` again up to its wait.
console_IO::ReplayScript script_for(const Journal& journal);
// The script of the game given to start(): the continued journal's, or
// none for a new game.
console_IO::ReplayScript replay_script();

// Whether `journal` plays to a wait of the game with every click and key it
// holds used, and not past the game's end: played quickly with nothing
// shown. Called before start(); puts back what the game changed, so that
// the game can be played after it.
bool plays_to_a_wait(const Journal& journal);

// `text` read as a journal of this version that plays to a wait of the
// game; one that does not is damaged. Called before start().
JournalReading read_kept_game(std::string_view text);

// The game reached its ending: the kept game is dropped.
void finish();

// The first failure to keep the game, as one line of text; empty if none.
const std::string& failure();

// The line a game that ends early leaves, telling how to continue it.
inline constexpr char kContinueHint[] = "用 qingqiong --continue 继续这一局";

}  // namespace saved_game
