// The calendar tables and the hundred-day loop.
#pragma once

#include "student/student.h"

typedef void (*event_fn)(game_data& now);
typedef event_fn PMF[200];

extern PMF EventQueue;           // the event of day d when DayOccupied[d] is set
extern int DayOccupied[200];
extern int EventAllow[200][10];  // nonzero: slot (column) may not be drawn on day (row)
extern PMF RandomEventList;      // random slots 1..EventsNum; 0 is never drawn
extern const int EventsNum;

// Scheduling convention: `fn` runs on day `day`, replacing any entry there.
void schedule_event(int day, event_fn fn);
// Cool-down convention: slot `slot` may not be drawn on days from+1 .. from+days.
void block_slot(int from, int slot, int days);

void continue_game(game_data now);
void new_day(game_data& now);
void event_random(game_data& now);
void event_null(game_data& now);
