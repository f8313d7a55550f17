// The game in a Linux or macOS terminal: termios raw mode and xterm control
// sequences out, key and SGR mouse reports in.
//
// Everything done to the terminal is done by setup() and undone, in
// reverse, on every way out: the normal end, end of input, a write error,
// the terminal's quit key, hang-up, every signal whose default action ends
// the process, and a crash. The suspend key and SIGTSTP undo it too until
// the game is continued; then the screen is repainted from the screen
// model, as after a resize. When standard output is not a terminal no
// control sequence is written at all, so the output is a plain transcript;
// when standard input is not a terminal, keys and mouse reports are read
// from it all the same.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/ansi.h"
#include "console/backend.h"
#include "console/input.h"
#include "console/input_waits.h"
#include "console/read_budget.h"

namespace console_IO {

class PosixTerminal final : public Backend, private InputWaits::Source {
  public:
    // Reads keys from in_fd and draws on out_fd; touches neither until
    // setup().
    PosixTerminal(int in_fd, int out_fd, Encoding encoding);
    ~PosixTerminal() override;
    PosixTerminal(const PosixTerminal&) = delete;
    PosixTerminal& operator=(const PosixTerminal&) = delete;

    // Without colours (NO_COLOR): the layout stays, no colour is written.
    void use_color(bool on) { color_ = on; }

    // Undoes setup(). Safe to call again, and without setup().
    void restore();
    // After restore(): prints the last screen on the normal screen, so the
    // ending stays readable once the game is gone.
    void print_last_screen();

    Encoding encoding() const override { return encoding_; }
    std::uint16_t setup() override;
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
    // Output that is not a terminal is the plain transcript: it keeps all.
    bool takes_replayed_text() const override { return set_up_ && !out_tty_; }
    // Below the game on a terminal taller than it, else on its bottom row
    // while that row is blank, during the next few waits; on standard error
    // at once where the output is no terminal.
    void notice(const std::string& utf8) override;

  private:
    // A terminal mode the game switches on, with the sequence that switches
    // it off. Leaving undoes the modes in reverse order.
    struct Mode {
        std::string enter;
        std::string leave;
        bool state;  // a plain on/off setting, safe to send again after a stop
    };

    // Set-up, in order.
    void probe();
    void build_modes();
    void arm_crash();
    void enter_game_mode(bool all_modes);
    std::string leave_sequence() const;
    // Writes `last` and the way back, puts the terminal modes back and
    // discards pending input.
    void leave_game_mode(const std::string& last);

    // Output.
    void out(std::string_view bytes) { writer_.out(bytes); }
    void repaint();
    void show_too_small(int columns, int rows);
    bool flush();
    void flush_or_die();

    // Signals, the terminal's own keys, and repainting at a safe point.
    void handle_signals();
    void refresh_screen();
    void settle(bool caret) override;
    void wait_in_notice();
    void suspend(bool whole_group);

    [[noreturn]] void end_of_input() override;
    [[noreturn]] void hung_up();
    [[noreturn]] void write_failed(int error);
    [[noreturn]] void quit(const char* utf8_message, int status);
    void tell_leaving_note() const;

    // Input.
    // Polls input and the signal pipe for at most timeout_ms (-1: no limit)
    // and reads what came. Returns true if bytes were read.
    bool read_some(int timeout_ms);
    // What the shared waits read through.
    InputEvent next_event() override;
    bool read(int timeout_ms) override { return read_some(timeout_ms); }
    int held_back_ms() const override;
    bool ended() const override { return eof_; }
    void take_input(const char* bytes, std::size_t size);
    void show_caret();
    // The notice on screen while the game waits, and gone after.
    void show_notice();
    void hide_notice();

    int in_fd_;
    int out_fd_;
    Encoding encoding_;
    bool color_ = true;
    bool in_tty_ = false;
    bool out_tty_ = false;
    bool set_up_ = false;
    bool raw_ = false;
    bool in_game_mode_ = false;
    bool game_started_ = false;
    bool screen_shown_ = false;  // the game was drawn on this terminal
    bool needs_repaint_ = false;
    bool mouse_on_input_ = false;  // mouse reporting sent to in_fd_ (output redirected)
    int quit_char_ = -1;           // the terminal's quit and suspend keys, -1 if none
    int suspend_char_ = -1;
    int columns_at_start_ = 0;
    int rows_at_start_ = 0;
    struct termios saved_termios_ {};
    struct termios raw_termios_ {};
    std::vector<Mode> modes_;

    AnsiWriter writer_;
    std::string notice_;    // UTF-8
    int notice_waits_ = 0;  // the waits it is still to be shown at
    int notice_row_ = -1;   // where it is on screen now, -1: nowhere

    InputDecoder decoder_;
    ReadBudget budget_;  // input that never stops is read at this pace
    bool eof_ = false;
    InputWaits waits_;
};

}  // namespace console_IO
