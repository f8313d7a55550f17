/*
 * Holds the calendar arrays that events fill through two small writers; callers must keep days
 * within 0 to 199.
 */
#include "schedule/tables.h"

PMF EventQueue = {event_null};
int DayOccupied[200];
int EventAllow[200][10];

void schedule_event(int day, event_fn fn) {
    DayOccupied[day] = 1;
    EventQueue[day] = fn;
}

void block_slot(int from, int slot, int days) {
    for (int i = 1; i <= days; ++i) EventAllow[from + i][slot] = 1;
}

void event_null(game_data&) {}
