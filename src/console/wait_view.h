// What the game waits for, for a view that offers controls of its own (the
// page's buttons) instead of the cells a click lands on: the allocation
// screen with its values, a question with its two answers, a key, or a
// click on a screen it does not know. Which wait it is the game says
// (click_wait.h); the values are read off the screen model as drawn.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "console/backend.h"
#include "console/click_layout.h"
#include "console/screen.h"

namespace console_IO {

// Cells of one row that a click may land on.
struct Zone {
    int row = 0;
    click_layout::Span span{0, 0};
    coordinate target() const { return {span.middle(), row}; }
};

struct WaitView {
    enum class Kind { key, allocation, question, click };
    Kind kind = Kind::key;

    // The allocation screen, in the order its rows show the subjects.
    struct Subject {
        std::string name;                     // as drawn, UTF-8
        std::uint16_t color = kDefaultColor;  // the name's
        int level = 0;                        // the value the screen shows
        Zone minus;
        Zone plus;
    };
    std::array<Subject, click_layout::kSubjectRows> subjects{};
    Zone start;
    int points_left = 0;  // below zero once more than all are spent

    // A question: the answers as the prompt draws them, inside every
    // question's own ranges.
    Zone yes;
    Zone no;
};

WaitView key_wait_view();
WaitView click_wait_view(const Screen& screen);

// {"kind":"allocation","subjects":[{"name":"语文","color":14,"level":5,"minus":
// {"row":2,"first":35,"last":37},"plus":{...}},...],"start":{...},"left":0}
// (a colour is a palette value, -1 the default colour), or
// {"kind":"question","yes":{...},"no":{...}}, {"kind":"key"}, {"kind":"click"}.
std::string to_json(const WaitView& view);

}  // namespace console_IO
