// The game's command line: a seed to replay a game, a file for its transcript.
#pragma once

#include <string>
#include <string_view>

#include "console/outside_text.h"

struct Options {
    bool seeded = false;  // false: seed from the clock, as an ordinary game does
    unsigned seed = 0;
    std::string log_path;     // empty: no transcript file
    bool continuing = false;  // --continue: the unfinished game, played again to where it stopped
    bool no_save = false;     // --no-save: this game is not kept
    bool new_game = false;    // --new: a new game even where one is kept (that one is put aside)
    bool daily = false;       // --daily: the day's game, seeded with the local date (YYYYMMDD)
    enum class Listing { table, csv, json } listing = Listing::table;  // --record's form
    bool odds = false;  // --record --odds: the last game's choices over the simulator's games
};

struct CommandLine {
    enum class Action { play, help, version, record, error } action = Action::play;
    Options options;
    std::string error;  // one line, no line end; set when action is error
};

CommandLine parse_command_line(int argc, const char* const argv[]);

// UTF-8 text for standard output.
std::string usage_text();
std::string version_text();
// The version alone, as the journal and the packages name it.
const char* game_version();
