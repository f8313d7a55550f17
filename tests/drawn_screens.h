// Screens drawn through the game's console as the game draws them before a
// click wait, with what the game says then: for the backends' tests.
#pragma once

#include "console/click_wait.h"
#include "console/console.h"

// The allocation screen's text, from the third row.
inline void draw_allocation_screen() {
    console_IO::print("\n\n");
    for (const char* label : {"语文", "数学", "英语", "综合"})
        console_IO::print("                       %s点数：   -   0  +\n", label);
    console_IO::print("                              开始！\n");
    console_IO::set_click_wait(console_IO::ClickWait::allocation);
}
