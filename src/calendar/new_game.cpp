/*
 * Shows the allocation screen and turns clicks into the four starting levels, then hands the
 * finished game_data to continue_game. Each pass of the loop redraws the rows, waits for one click
 * and applies it to the levels in place. The loop ends only when the start row is clicked with
 * exactly the points to spend used up.
 */
#include "calendar/new_game.h"

#include <cstdint>

#include "calendar/calendar.h"
#include "console/click_layout.h"
#include "console/click_wait.h"
#include "console/console.h"
#include "student/student.h"

namespace {

using click_layout::kFirstSubjectRow;
using click_layout::kStartRow;
static_assert(click_layout::kSubjectRows == kSubjectCount, "a row for each subject");

// The level a subject row of the allocation screen edits.
std::int32_t& level_on_row(subjects& levels, int row) {
    // Subject codes count from 1, so the first subject row gives code 1. Call it only for a
    // subject row.
    return levels.*subject_of(row - kFirstSubjectRow + 1).field;
}

void draw_allocation(const subjects& levels) {
    // Wipes the subject rows and the start row only, so an error printed below them survives the
    // redraw.
    for (int row = kFirstSubjectRow; row <= kStartRow; ++row) {
        console_IO::mouse_move(0, row);
        console_IO::clear_line();
    }
    console_IO::mouse_move(0, kFirstSubjectRow);
    for (const SubjectInfo& s : kSubjectTable) {
        console_IO::set_color(s.color);
        // The minus and plus must stay in the columns that kMinus and kPlus accept.
        console_IO::print("                       %s点数：   -  %2d  +\n", s.name, levels.*s.field);
    }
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
    console_IO::set_click_wait(console_IO::ClickWait::allocation);
    for (;;) {
        draw_allocation(levels);
        console_IO::pause(100);
        const coordinate mouse_now = console_IO::read_mouse();
        const bool subject_row = mouse_now.y >= kFirstSubjectRow && mouse_now.y < kStartRow;

        if (mouse_now.y == kStartRow && click_layout::kStart.holds(mouse_now.x)) {
            // The sum is checked only here, so the levels may pass the limit while editing: 10 +
            // 10 + 5 + 0 = 25 is refused until points are taken back.
            const int total = levels.chinese + levels.maths + levels.english + levels.intergrate;
            if (total == click_layout::kPointsToSpend) break;
            if (total > click_layout::kPointsToSpend)
                console_IO::print("              错误：你使用了超过限制的点数             \n");
            else
                console_IO::print("              错误：你还没有用完所有的点数             \n");
            continue;
        }
        if (subject_row && click_layout::kMinus.holds(mouse_now.x)) {
            std::int32_t& level = level_on_row(levels, mouse_now.y);
            if (level > 0) --level;
        }
        if (subject_row && click_layout::kPlus.holds(mouse_now.x)) {
            std::int32_t& level = level_on_row(levels, mouse_now.y);
            // A level of 9 can still rise, so levels stay within 0 to 10.
            if (level <= 9) ++level;
        }
    }
    console_IO::set_click_wait(console_IO::ClickWait::none);
    // Clears an earlier error from the line under the start row, where the last draw left the
    // cursor.
    console_IO::clear_line();
    continue_game(day0);
}
