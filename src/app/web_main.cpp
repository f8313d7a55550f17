// The game in a browser tab (or under node, for the tests): the page
// passes the command line as Module.arguments, draws what Module.write
// gets and is told when the game is over.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "app/command_line.h"
#include "calendar/new_game.h"
#include "console/console.h"
#include "web/web_console.h"

using console_IO::WebConsole;

int main(int argc, char** argv) {
    const CommandLine command = parse_command_line(argc, argv);
    switch (command.action) {
        case CommandLine::Action::help:
            WebConsole::game_over(0, usage_text());
            return 0;
        case CommandLine::Action::version:
            WebConsole::game_over(0, version_text());
            return 0;
        case CommandLine::Action::error:
            WebConsole::game_over(2, command.error);
            return 2;
        case CommandLine::Action::play:
            break;
    }

    // A transcript goes to the module's own file system, where the test
    // that asked for it reads it.
    std::FILE* log = nullptr;
    if (!command.options.log_path.empty()) {
        log = std::fopen(command.options.log_path.c_str(), "wb");
        if (log == nullptr) {
            WebConsole::game_over(
                2, "cannot write " + command.options.log_path + ": " + std::strerror(errno));
            return 2;
        }
    }
    if (command.options.seeded) fix_seed(static_cast<std::time_t>(command.options.seed));

    static WebConsole console;  // the page keeps the last screen
    console_IO::set_backend(&console);
    console_IO::set_log(log);
    console_IO::full_screen();
    new_game();
    console.flush();
    if (log != nullptr) {
        console_IO::set_log(nullptr);
        std::fclose(log);
    }
    WebConsole::game_over(0);
    return 0;
}
