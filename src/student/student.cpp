/*
 * Resets the student record and its exam sheets to their starting values, and raises or lowers one
 * randomly drawn subject level.
 */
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
    // Starts at 1 because slot 0 holds no exam; it is left as it was.
    for (int i = 1; i < 200; ++i) scores[i].ini();
    knowledge.ini();
}

void buff(game_data& now, int num) {
    console_IO::set_color(green);
    const SubjectInfo& s = subject_of(qq::rand() % kSubjectCount + 1);
    console_IO::print("    %s水平+%d\n", s.name, num);
    now.knowledge.*s.field += num;
    console_IO::restore_color();
}

void debuff(game_data& now, int num) {
    console_IO::set_color(orange);
    // One draw whatever the outcome: a level at 0 or below is simply spared.
    const SubjectInfo& s = subject_of(qq::rand() % kSubjectCount + 1);
    std::int32_t& level = now.knowledge.*s.field;
    if (level > 0) {
        console_IO::print("    %s水平-%d\n", s.name, num);
        // Only the level before the change is tested, so 1 less 3 gives -2.
        level -= num;
    }
    console_IO::restore_color();
}
