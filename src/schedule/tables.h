// The calendar's tables and the two ways events write to them. Events include
// this, never calendar.h: the loop that reads the tables stands above them.
#pragma once

#include "student/student.h"

typedef void (*event_fn)(game_data& now);
typedef event_fn PMF[200];

// The random slots: a day without a calendar entry runs RandomEventList[slot]
// for a drawn slot. Slot 0 holds event_null and is never drawn.
enum Slot {
    slot_none = 0,
    slot_nothing = 1,      // Nothing
    slot_sleep_over,       // Sleep_Over
    slot_study,            // Study_Hard, Final_Review in the last days at home
    slot_huge_exercise,    // Huge_Exercise
    slot_no_sports_class,  // No_Sports_Class
    slot_extra_class,      // Extra_Class
    slot_random_fun,       // Random_Fun
    slot_sports_class,     // Sports_Class
};

extern PMF EventQueue;  // the event of day d when DayOccupied[d] is set
extern int DayOccupied[200];
extern int EventAllow[200][10];  // nonzero: slot (column) may not be drawn on day (row)

// Scheduling convention: `fn` runs on day `day`, replacing any entry there.
void schedule_event(int day, event_fn fn);
// Cool-down convention: slot `slot` may not be drawn on days from+1 .. from+days.
void block_slot(int from, int slot, int days);

void event_null(game_data& now);
