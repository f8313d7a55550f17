// The game in the Windows console: the console's own cells, attributes
// and input records.
//
// Everything done to the console is done by setup() and undone by
// restore() on every way out: the normal end, end of input, Ctrl+Break,
// closing the window, logoff and shutdown, a crash and abort(). Text is
// drawn from the screen model's cells (see console_screen.h), a Chinese
// character as a leading and trailing cell pair, in UTF-16: no code page is
// set or needed. When standard output is not a console, the output is a
// plain transcript; when standard input is not a console, keys and SGR
// mouse reports are read from it, as on POSIX.
#pragma once

#include <cstdint>
#include <memory>

#include "console/backend.h"
#include "windows/console_screen.h"

namespace console_IO {

class WindowsConsole final : public Backend {
  public:
    explicit WindowsConsole(const ConsoleHost& host = ConsoleHost::windows());
    ~WindowsConsole() override;
    WindowsConsole(const WindowsConsole&) = delete;
    WindowsConsole& operator=(const WindowsConsole&) = delete;

    // Without colours (NO_COLOR): everything in the start-up attribute.
    void use_color(bool on);

    // Undoes setup(). Safe to call again, and without setup(), and on
    // another thread while the game draws.
    void restore();
    // After restore(): prints the last screen into the player's buffer, so
    // the ending stays readable once the game is gone.
    void print_last_screen();

    Encoding encoding() const override;
    std::uint16_t setup() override;
    // On a console the game is drawn from the model's cells; a transcript
    // takes the runs' bytes.
    bool draws_cells() const override;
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
    bool takes_replayed_text() const override;
    // In the window's title for the next waits; on standard error at once
    // where the output is no console.
    void notice(const std::string& utf8) override;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace console_IO
