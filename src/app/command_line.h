// The game's command line: a seed to replay a game, a file for its transcript.
#pragma once

#include <string>
#include <string_view>

struct Options {
    bool seeded = false;  // false: seed from the clock, as an ordinary game does
    unsigned seed = 0;
    std::string log_path;     // empty: no transcript file
    bool continuing = false;  // --continue: the unfinished game, played again to where it stopped
    bool no_save = false;     // --no-save: this game is not kept
    bool new_game = false;    // --new: a new game even where one is kept (that one is put aside)
};

struct CommandLine {
    enum class Action { play, help, version, error } action = Action::play;
    Options options;
    std::string error;  // one line, no line end; set when action is error
};

CommandLine parse_command_line(int argc, const char* const argv[]);

// Outside text (an argument, a path) as a message may show it: control
// characters (C0, DEL, C1) and bytes that are no UTF-8 as \xNN, so that
// nothing of it drives the terminal or turns to question marks.
std::string shown(std::string_view text);

// UTF-8 text for standard output.
std::string usage_text();
std::string version_text();
// The version alone, as the journal and the packages name it.
const char* game_version();
