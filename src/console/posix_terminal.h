// The game in a Linux or macOS terminal: termios raw mode and xterm control
// sequences out, key and SGR mouse reports in.
//
// Everything done to the terminal is done in setup() and undone, in reverse,
// by restore(): on the normal end, at end of input, on a write error, on
// SIGTERM, SIGHUP and SIGQUIT, and on a crash. When standard output is not a
// terminal no control sequence is written at all, so the output is a plain
// transcript; when standard input is not a terminal, keys and mouse reports
// are read from it all the same.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

#include "console/backend.h"
#include "console/input.h"

namespace console_IO {

// The SGR sequence for a console attribute: low nibble foreground, high
// nibble background (bit 1 blue, 2 green, 4 red, 8 bright).
std::string sgr_for_attribute(std::uint16_t attr);

// The text encoding for a locale's codeset name (nl_langinfo(CODESET)).
Encoding encoding_for_codeset(const char* codeset);
// The encoding of the current LC_CTYPE locale.
Encoding locale_encoding();

class PosixTerminal final : public Backend {
public:
    // Reads keys from in_fd and draws on out_fd; touches neither until
    // setup().
    PosixTerminal(int in_fd, int out_fd, Encoding encoding);
    ~PosixTerminal() override;
    PosixTerminal(const PosixTerminal&) = delete;
    PosixTerminal& operator=(const PosixTerminal&) = delete;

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

private:
    void out(const char* bytes);
    void out(const std::string& bytes) { buffer_ += bytes; }
    void cursor_to(int x, int y);
    bool flush();
    void flush_or_die();
    bool write_all(int fd, const char* data, std::size_t size);

    void wait_until_large_enough();
    // Polls input and the signal pipe for at most timeout_ms (-1: no limit)
    // and reads what came. Returns true if bytes were read.
    bool read_some(int timeout_ms);
    void handle_signals();
    // Decodes what is buffered, counting keys and following the left
    // button. With stop_at_press it stops after the first left press and
    // returns true.
    bool take_events(int* keys, bool stop_at_press);
    void track_mouse(const MouseEvent& m);

    [[noreturn]] void end_of_input();
    [[noreturn]] void write_failed(int error);
    [[noreturn]] void quit(const char* utf8_message);

    int in_fd_;
    int out_fd_;
    Encoding encoding_;
    bool in_tty_ = false;
    bool out_tty_ = false;
    bool set_up_ = false;
    bool raw_ = false;
    bool screen_shown_ = false;  // the game was drawn on this terminal
    struct termios saved_termios_ {};
    // Sent by restore(): to out_fd_, and to in_fd_ when mouse reporting was
    // switched on there because out_fd_ is not the terminal.
    std::string restore_out_;
    std::string restore_in_;

    std::string buffer_;
    std::string last_sgr_;
    int cursor_x_ = 0;  // where the terminal's cursor is, as far as we know
    int cursor_y_ = 0;
    bool cursor_x_known_ = false;

    InputDecoder decoder_;
    bool eof_ = false;
    int pending_keys_ = 0;  // keys that arrived while a click was awaited
    bool left_held_ = false;
    coordinate left_at_{0, 0};
};

}  // namespace console_IO
