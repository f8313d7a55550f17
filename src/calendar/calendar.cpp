#include "calendar/calendar.h"

#include <cstdlib>

#include "console/console.h"
#include "events/events.h"
#include "random/random.h"

PMF EventQueue = {event_null};
int DayOccupied[200];
int EventAllow[200][10];
PMF RandomEventList = {
    event_null,  Nothing,         Sleep_Over,  Study_Hard,   Huge_Exercise,
    No_Sports_Class, Extra_Class, Random_Fun,  Sports_Class,
};
const int EventsNum = 8;

void schedule_event(int day, event_fn fn) {
    DayOccupied[day] = 1;
    EventQueue[day] = fn;
}

void block_slot(int from, int slot, int days) {
    for (int i = 1; i <= days; ++i) EventAllow[from + i][slot] = 1;
}

void event_null(game_data&) {}

void event_random(game_data& now) {
    int chose = qq::rand() % EventsNum + 1;
    while (EventAllow[now.day][chose] != 0) chose = qq::rand() % EventsNum + 1;
    RandomEventList[chose](now);
}

void new_day(game_data& now) {
    ++now.day;
    console_IO::print("Day %3d:\n", now.day);
    if (now.day > 94) {
        // The last days at home: only a quiet day or revision.
        for (int k = 1; k <= EventsNum; ++k)
            if (k != 1 && k != 3) EventAllow[now.day][k] = 1;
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
    console_IO::set_color(yellow);
    console_IO::print("    语文点数：%2d", now.knowledge.chinese);
    console_IO::set_color(orange);
    console_IO::print("    数学点数：%2d\n", now.knowledge.maths);
    console_IO::set_color(indigo);
    console_IO::print("    英语点数：%2d", now.knowledge.english);
    console_IO::set_color(purple);
    console_IO::print("    综合点数：%2d\n", now.knowledge.intergrate);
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

void continue_game(game_data now) {
    const int first = now.day + 1;
    qq::srand(static_cast<unsigned>(seed_clock(nullptr)));
    lay_down_calendar();
    for (int nowaday = first; nowaday <= DayMax; ++nowaday) {
        if (nowaday == 95) {
            console_IO::print(
                "---------------------学生放假回家备考--------------------------------\n");
            RandomEventList[3] = Final_Review;
        }
        new_day(now);
        if (nowaday % 10 == 0) print_report(now, nowaday);
        console_IO::wait_press();
        console_IO::print("\n");
    }
    final_exam(now);
}
