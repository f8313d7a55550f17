/*
 * Plays a campaign day by day: continue_game seeds the generator, lays the fixed events on the
 * calendar, then has new_day run each day's event until DayMax, and ends with the final exam. A
 * day runs either its scheduled event or a random one drawn from the slots EventAllow leaves open.
 * The tables are shared globals, so they must be laid down again for each campaign, and
 * reset_campaign puts back what that does not cover.
 */
#include "calendar/calendar.h"

#include <cstdlib>

#include "events/events.h"
#include "student/student.h"
#include "console/console.h"
#include "random/random.h"
#include "schedule/progress.h"

// In Slot order, from slot_none.
PMF RandomEventList = {
    event_null,      Nothing,     Sleep_Over, Study_Hard,   Huge_Exercise,
    No_Sports_Class, Extra_Class, Random_Fun, Sports_Class,
};
const int EventsNum = 8;
static_assert(EventsNum == slot_sports_class, "a drawn slot is 1..EventsNum");

void event_random(game_data& now) {
    // Draws again until the slot is open (0 in EventAllow), so each day that draws must keep at
    // least one slot open.
    int chose = qq::rand() % EventsNum + 1;
    while (EventAllow[now.day][chose] != 0) chose = qq::rand() % EventsNum + 1;
    RandomEventList[chose](now);
}

void new_day(game_data& now) {
    ++now.day;
    console_IO::print("Day %3d:\n", now.day);
    // Must come before the draw below, which reads these bars.
    if (now.day > 94) {
        // The last days at home: only a quiet day or revision.
        for (int k = slot_nothing; k <= EventsNum; ++k)
            if (k != slot_nothing && k != slot_study) EventAllow[now.day][k] = 1;
    }
    if (DayOccupied[now.day] != 0)
        EventQueue[now.day](now);
    else
        event_random(now);
    console_IO::pause(100);
}

namespace {

void print_report(const game_data& now, int nowaday) {
    console_IO::print("--------------------第%3d天结束--------------------------------\n", nowaday);
    // The levels two to a line.
    for (int code = 1; code <= kSubjectCount; ++code) {
        const SubjectInfo& s = subject_of(code);
        console_IO::set_color(s.color);
        console_IO::print("    %s点数：%2d%s", s.name, now.knowledge.*s.field,
                          code % 2 == 0 ? "\n" : "");
    }
    console_IO::set_color(turquoise);
    console_IO::print("    身体状况：%2d", now.health);
    console_IO::set_color(green);
    console_IO::print("    心情状态：%2d\n", now.mood);
    console_IO::restore_color();
    console_IO::print("---------------------------------------------------------------\n");
}

void lay_down_calendar() {
    for (auto& row : EventAllow)
        for (int& cell : row) cell = 0;
    for (int& flag : DayOccupied) flag = 0;
    for (int d = 1; d <= DayMax; ++d) EventQueue[d] = event_null;

    // Two events move with the seed: r1 = 13 puts Determined on 7 + 13 % 5 = day 10. Swapping the
    // two draws would change the calendar a seed gives.
    schedule_event(2, First_Simulation);
    const int r1 = qq::rand();
    schedule_event(7 + r1 % 5, Determined);
    schedule_event(45, Strengthening_Basis);
    schedule_event(35, Second_Simulation);
    const int r2 = qq::rand();
    schedule_event(51 + r2 % 5, Study_Together);
    schedule_event(72, Third_Simulation);
    schedule_event(88, Last_Simulation);
    schedule_event(100, Last_Day);
}

}  // namespace

// Call between campaigns: continue_game leaves Final_Review in the study slot from day 95 on.
void reset_campaign() {
    for (int& flag : used) flag = 0;
    RandomEventList[slot_study] = Study_Hard;
}

void continue_game(game_data now) {
    const int first = now.day + 1;
    // Seeded before the calendar is laid down, since that already draws from the generator.
    qq::srand(static_cast<unsigned>(seed_clock(nullptr)));
    lay_down_calendar();
    progress_started(now.knowledge);
    for (int nowaday = first; nowaday <= DayMax; ++nowaday) {
        if (nowaday == 95) {
            console_IO::print(
                "---------------------学生放假回家备考--------------------------------\n");
            RandomEventList[slot_study] = Final_Review;
        }
        // new_day advances now.day itself, which keeps it equal to nowaday.
        new_day(now);
        if (nowaday % 10 == 0) print_report(now, nowaday);
        progress_waiting();
        console_IO::wait_press();
        progress_day_passed();
        console_IO::print("\n");
    }
    final_exam(now);
}
