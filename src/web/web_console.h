// The game in a browser tab: WebAssembly drawing on an xterm.js terminal.
//
// Output is xterm control sequences written from the screen model's cells
// to the page's terminal (Module.write), which counts every non-ASCII glyph
// as two cells, as the model does. Input is what the page passes to
// Module.sendInput: keys as typed and SGR mouse reports, and taps
// (Module.sendTap), which come between the bytes in the order they were
// made. A wait that finds nothing to read awaits a promise the next input
// (or its time limit) resolves, so a game waiting for the player costs no
// CPU. The page is told what the game waits for: a key, or a click on the
// allocation screen (with its values), at a question or elsewhere.
//
// Beside the grid, the page's story gets each row of the model as coloured
// text (by its line of the whole game, so that rows scrolled off the top
// are kept), and is told to show them before each pause and wait. A game
// played again unseen fills the story as it goes; the grid is drawn once,
// from the model, when it goes live.
//
// Pauses are emscripten_sleep. Built by Emscripten only, with ASYNCIFY.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "console/ansi.h"
#include "console/backend.h"
#include "console/input.h"
#include "console/input_waits.h"

namespace console_IO {

class WebConsole final : public Backend, private InputWaits::Source {
  public:
    WebConsole();

    // The page learns that the game is over (status 0), that its input
    // ended (1) or that its options were refused (2, with a message).
    static void game_over(int status, std::string_view message = {});

    // Hands what is written so far to the page; the game's last lines
    // come after its last wait.
    void flush();

    std::uint16_t setup() override;
    bool draws_cells() const override { return true; }
    void text(const TextRun& run) override;
    void line_feed() override;
    void move_cursor(int x, int y) override;
    void clear() override;
    void set_color(std::uint16_t attr) override;
    void default_color() override;
    void sleep_ms(int ms) override;
    void wait_key() override;
    coordinate wait_left_button() override;
    int read_byte() override;
    void show_model() override;
    // The story takes the replayed game as it comes; the grid does not.
    bool takes_replayed_text() const override { return true; }

    // A continued game is played again before it goes live.
    void start_replay() { replaying_ = true; }
    void go_live();

  private:
    // What the shared waits read through.
    InputEvent next_event() override;
    bool read(int timeout_ms) override;
    int held_back_ms() const override;
    bool ended() const override { return ended_; }
    void settle(bool caret) override;
    [[noreturn]] void end_of_input() override;

    // Row y of the model, as it is now, to the story.
    void send_row(int y);
    void waiting(int what, const std::string& view);

    AnsiWriter writer_;
    bool replaying_ = false;      // the grid is not drawn while a game is played again
    std::uint64_t top_line_ = 0;  // the story's line of the model's row 0
    std::uint64_t lines_ = 0;     // the story's lines so far
    std::uint64_t scrolled_seen_ = 0;

    // A tap comes after the bytes that were read before it.
    struct PendingTap {
        std::uint64_t after;  // bytes read before the tap
        coordinate at;
    };

    InputDecoder decoder_;
    std::uint64_t bytes_read_ = 0;
    std::uint64_t bytes_taken_ = 0;  // by the events and bytes handed out
    std::deque<PendingTap> taps_;
    bool ended_ = false;
    InputWaits waits_;
};

}  // namespace console_IO
