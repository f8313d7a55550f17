// The game in a terminal: one run, one game.
#include <unistd.h>

#include <clocale>
#include <csignal>

#include "calendar/new_game.h"
#include "console/console.h"
#include "console/posix_terminal.h"

int main() {
    // The locale tells the terminal's encoding (UTF-8 or GBK).
    std::setlocale(LC_CTYPE, "");
    std::signal(SIGINT, SIG_IGN);

    console_IO::PosixTerminal terminal(STDIN_FILENO, STDOUT_FILENO, console_IO::locale_encoding());
    console_IO::set_backend(&terminal);
    console_IO::full_screen();
    new_game();
    terminal.restore();
    terminal.print_last_screen();
    return 0;
}
