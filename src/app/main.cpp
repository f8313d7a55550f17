// The game in a terminal or a Windows console: one run, one game.
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "calendar/new_game.h"
#include "console/console.h"
#include "console/encoding.h"
#if defined(_WIN32)
#include "windows/messages.h"
#include "windows/own_window.h"
#include "windows/windows_console.h"
#else
#include "terminal/posix_terminal.h"
#include "terminal/terminfo.h"
#endif

namespace {

// Messages go out in the terminal's encoding, like the game's text; to a
// Windows console as UTF-16, whatever its code page.
void write_text(std::FILE* stream, const std::string& utf8) {
#if defined(_WIN32)
    if (console_IO::write_to_console(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))),
                                     utf8))
        return;
#endif
    std::string text;
    console_IO::encode(utf8, console_IO::locale_encoding(), text);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// Outside text shown in a message: control bytes would drive the terminal.
std::string printable(const char* text) {
    std::string out = text != nullptr ? text : "";
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

bool no_color() {
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && value[0] != '\0';
}

int play(int argc, char** argv) {
    // The locale tells the terminal's encoding (UTF-8 or GBK).
    std::setlocale(LC_CTYPE, "");
    const CommandLine command = parse_command_line(argc, argv);
    switch (command.action) {
        case CommandLine::Action::help:
            write_text(stdout, usage_text());
            return 0;
        case CommandLine::Action::version:
            write_text(stdout, version_text());
            return 0;
        case CommandLine::Action::error:
            write_text(stderr, command.error + "\n");
            return 2;
        case CommandLine::Action::play:
            break;
    }

#if !defined(_WIN32)
    // A transcript (output not a terminal) needs no screen at all.
    const char* term = std::getenv("TERM");
    if (isatty(STDOUT_FILENO) == 1 && !console_IO::terminal_can_show_game(term)) {
        write_text(stderr, std::string("qingqiong: 这个终端（TERM=") + printable(term) +
                               "）不能移动光标，游戏需要一个至少 80×30 的全屏终端。"
                               "（this terminal cannot address the cursor; the game needs a "
                               "full-screen terminal of at least 80x30）\n");
        return 2;
    }
#endif

    std::FILE* log = nullptr;
    if (!command.options.log_path.empty()) {
        log = std::fopen(command.options.log_path.c_str(), "wb");  // \n stays \n on Windows too
        if (log == nullptr) {
            const int error = errno;
            write_text(stderr, "qingqiong: 无法写入记录文件 “" +
                                   printable(command.options.log_path.c_str()) + "”：" +
                                   std::strerror(error) + "（cannot write the log file）\n");
            return 2;
        }
    }
    if (command.options.seeded) {
        // Both seedings of the game take this seed: the same game again.
        fix_seed(static_cast<std::time_t>(command.options.seed));
    }

    std::signal(SIGINT, SIG_IGN);
#if defined(_WIN32)
    console_IO::WindowsConsole terminal;
#else
    console_IO::PosixTerminal terminal(STDIN_FILENO, STDOUT_FILENO, console_IO::locale_encoding());
#endif
    terminal.use_color(!no_color());
    console_IO::set_backend(&terminal);
    console_IO::set_log(log);
    console_IO::full_screen();
    new_game();
    terminal.restore();
    terminal.print_last_screen();

    if (log != nullptr) {
        const bool flushed = console_IO::log_ok();
        console_IO::set_log(nullptr);
        const bool written = std::fclose(log) == 0 && flushed;
        if (!written) {
            write_text(stderr, "qingqiong: 记录文件 “" +
                                   printable(command.options.log_path.c_str()) +
                                   "” 没有写完整（the log file could not be written）\n");
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int status = play(argc, argv);
#if defined(_WIN32)
    // Double-clicked, the window would close with the game: the ending, or
    // a message, stays until a key.
    console_IO::keep_window_until_key();
#endif
    return status;
}
