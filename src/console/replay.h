// Plays the start of a game again from what the player gave it: each click
// and key wait is answered from a script, nothing is drawn and no pause is
// slept, while the screen model fills as it did. At the first wait the
// script cannot answer, the backend the player sees is told to show the
// model, and from then on everything goes to it: the game goes on live at
// the wait where it stopped.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "console/backend.h"

namespace console_IO {

struct ReplayScript {
    std::vector<coordinate> clicks;  // every click wait's answer, in order
    int keys = 0;                    // key waits answered before going live
};

class ReplayBackend final : public Backend {
  public:
    // `live` is not owned. `on_live` runs once, as the replay ends; with an
    // empty script there is nothing to play again, and it runs at once.
    ReplayBackend(Backend& live, ReplayScript script, std::function<void()> on_live = {});

    bool live() const { return live_; }
    // When it went live: whether every click and key of the script had been
    // used (a script the game did not ask for is not the game's).
    bool used_whole_script() const { return used_whole_; }

    Encoding encoding() const override { return live_backend_.encoding(); }
    bool wants_text() const override { return live_backend_.wants_text(); }
    bool draws_cells() const override { return live_backend_.draws_cells(); }
    std::uint16_t setup() override { return live_backend_.setup(); }
    void text(const TextRun& run) override;
    void line_feed() override;
    void move_cursor(int x, int y) override;
    void clear() override;
    void set_color(std::uint16_t attr) override;
    void default_color() override;
    void sleep_ms(int ms) override;
    void wait_key() override;
    coordinate wait_left_button() override;
    int read_byte() override { return live_backend_.read_byte(); }
    bool takes_replayed_text() const override { return false; }
    void show_model() override { live_backend_.show_model(); }
    void notice(const std::string& utf8) override { live_backend_.notice(utf8); }

  private:
    // Whether output goes on to the live backend now.
    bool passes() const { return live_ || live_backend_.takes_replayed_text(); }
    void go_live();

    Backend& live_backend_;
    ReplayScript script_;
    std::size_t next_click_ = 0;
    int keys_left_;
    std::function<void()> on_live_;
    bool live_ = false;
    bool used_whole_ = false;
};

}  // namespace console_IO
