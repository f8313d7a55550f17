// A calmer day brings the mood one step back toward standard_mood, and the
// event says so with its own words.
#pragma once

#include "student/student.h"
#include "console/console.h"

// Prints `above` or `below` and moves the mood one step toward balance;
// prints `balanced` (if not null) when it is balanced already.
inline void ease_mood(game_data& now, const char* above, const char* below, const char* balanced) {
    if (now.mood > standard_mood) {
        console_IO::print("%s", above);
        now.mood -= 1;
    } else if (now.mood < standard_mood) {
        console_IO::print("%s", below);
        now.mood += 1;
    } else if (balanced != nullptr) {
        console_IO::print("%s", balanced);
    }
}
