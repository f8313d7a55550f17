// The hundred-day loop, which runs the events over the calendar tables.
#pragma once

#include "schedule/tables.h"
#include "student/student.h"

extern PMF RandomEventList;  // random slots 1..EventsNum (see Slot); 0 is never drawn
extern const int EventsNum;

void continue_game(game_data now);
// Puts back what a campaign leaves behind (told anecdotes, the revision
// slot), for a process that plays more than one.
void reset_campaign();
void new_day(game_data& now);
void event_random(game_data& now);
