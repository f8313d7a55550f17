// A backend that shows nothing and answers each wait at once: a key, and
// a click on ( No ) where a click is awaited, which answers a question. On
// the allocation screen that cell is no zone, and new_game would wait for
// ever: what plays games unseen (the simulator, a check of a kept game,
// benchmarks, tests) builds on it, answers the allocation itself and
// overrides whatever else it wants to see or answer.
#pragma once

#include "console/backend.h"
#include "console/click_layout.h"

namespace console_IO {

class QuietBackend : public Backend {
  public:
    void text(const TextRun&) override {}
    void line_feed() override {}
    void move_cursor(int, int) override {}
    void clear() override {}
    void set_color(std::uint16_t) override {}
    void default_color() override {}
    void sleep_ms(int) override {}
    void wait_key() override {}
    coordinate wait_left_button() override { return click_layout::kNoClick; }
    int read_byte() override { return -1; }
};

}  // namespace console_IO
