#include "student/student.h"

#include <cstdlib>

#include "console/console.h"
#include "random/random.h"

void subjects::ini() {
    rank = maths = chinese = english = intergrate = day = diff = 0;
}

void game_data::ini() {
    sbd = 0;
    day = 0;
    health = 50;
    mood = standard_mood;
    exam_numbers = 0;
    for (int i = 1; i < 200; ++i) scores[i].ini();
    knowledge.ini();
}

void buff(game_data& now, int num) {
    console_IO::set_color(green);
    switch (qq::rand() % 4 + 1) {
        case 1:
            console_IO::print("    语文水平+%d\n", num);
            now.knowledge.chinese += num;
            break;
        case 2:
            console_IO::print("    数学水平+%d\n", num);
            now.knowledge.maths += num;
            break;
        case 3:
            console_IO::print("    英语水平+%d\n", num);
            now.knowledge.english += num;
            break;
        default:
            console_IO::print("    综合水平+%d\n", num);
            now.knowledge.intergrate += num;
            break;
    }
    console_IO::restore_color();
}

void debuff(game_data& now, int num) {
    console_IO::set_color(orange);
    // One draw whatever the outcome: a level at 0 or below is simply spared.
    switch (qq::rand() % 4 + 1) {
        case 1:
            if (now.knowledge.chinese > 0) {
                console_IO::print("    语文水平-%d\n", num);
                now.knowledge.chinese -= num;
            }
            break;
        case 2:
            if (now.knowledge.maths > 0) {
                console_IO::print("    数学水平-%d\n", num);
                now.knowledge.maths -= num;
            }
            break;
        case 3:
            if (now.knowledge.english > 0) {
                console_IO::print("    英语水平-%d\n", num);
                now.knowledge.english -= num;
            }
            break;
        default:
            if (now.knowledge.intergrate > 0) {
                console_IO::print("    综合水平-%d\n", num);
                now.knowledge.intergrate -= num;
            }
            break;
    }
    console_IO::restore_color();
}
