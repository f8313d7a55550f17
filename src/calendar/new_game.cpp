#include "calendar/new_game.h"

#include "calendar/calendar.h"
#include "console/console.h"

namespace {

// The level a subject row of the allocation screen edits (rows 2 to 5).
int& level_on_row(subjects& levels, int row) {
    switch (row) {
        case 2: return levels.chinese;
        case 3: return levels.maths;
        case 4: return levels.english;
        default: return levels.intergrate;
    }
}

void draw_allocation(const subjects& levels) {
    for (int row = 2; row <= 6; ++row) {
        console_IO::mouse_move(0, row);
        console_IO::clear_line();
    }
    console_IO::mouse_move(0, 2);
    console_IO::set_color(yellow);
    console_IO::print("                       语文点数：   -  %2d  +\n", levels.chinese);
    console_IO::set_color(orange);
    console_IO::print("                       数学点数：   -  %2d  +\n", levels.maths);
    console_IO::set_color(indigo);
    console_IO::print("                       英语点数：   -  %2d  +\n", levels.english);
    console_IO::set_color(purple);
    console_IO::print("                       综合点数：   -  %2d  +\n", levels.intergrate);
    console_IO::restore_color();
    console_IO::print("                              开始！\n");
}

}  // namespace

void new_game() {
    console_IO::clear_screen();
    console_IO::set_color(indigo);
    console_IO::print("\t               青穹之约！\t\t\t\n");
    console_IO::pause(1000);
    console_IO::restore_color();
    console_IO::print("               请为你的初始学科专精度分配点数：（共计20点）\n");

    game_data day0;
    day0.ini();
    subjects& levels = day0.knowledge;
    for (;;) {
        draw_allocation(levels);
        console_IO::pause(100);
        const coordinate mouse_now = console_IO::read_mouse();
        const bool subject_row = mouse_now.y >= 2 && mouse_now.y <= 5;

        if (mouse_now.y == 6 && mouse_now.x >= 28 && mouse_now.x <= 34) {
            const int total = levels.chinese + levels.maths + levels.english + levels.intergrate;
            if (total == 20) break;
            if (total > 20)
                console_IO::print("              错误：你使用了超过限制的点数             \n");
            else
                console_IO::print("              错误：你还没有用完所有的点数             \n");
            continue;
        }
        if (subject_row && mouse_now.x >= 35 && mouse_now.x <= 37) {
            int& level = level_on_row(levels, mouse_now.y);
            if (level > 0) --level;
        }
        if (subject_row && mouse_now.x >= 42 && mouse_now.x <= 44) {
            int& level = level_on_row(levels, mouse_now.y);
            if (level <= 9) ++level;
        }
    }
    console_IO::clear_line();
    continue_game(day0);
}
