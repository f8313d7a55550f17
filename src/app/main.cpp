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
#include <utility>

#include "app/command_line.h"
#include "app/journal.h"
#include "app/journal_file.h"
#include "app/saved_game.h"
#include "calendar/new_game.h"
#include "console/console.h"
#include "console/encoding.h"
#include "console/replay.h"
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

// The unfinished game in its file.
class FileStore final : public JournalStore {
  public:
    explicit FileStore(JournalPlace place) : place_(std::move(place)) {}
    bool save(const std::string& text, std::string& why) override {
        if (place_.file.empty()) {
            why = place_.why;
            return false;
        }
        return replace_file(place_.folder, place_.file, text, why);
    }
    void drop() override {
        if (!place_.file.empty()) remove_file(place_.file);
    }

  private:
    JournalPlace place_;
};

// The unfinished game for --continue, or a line saying why there is none
// that can be played. A damaged one, or one of another version, is put
// aside for the player to look at, so that a new game never replaces it.
bool take_journal(const JournalPlace& place, Journal& journal, std::string& error) {
    if (place.file.empty()) {
        error = "qingqiong: 找不到保存游戏的地方（" + place.why +
                "）（nowhere to keep games: " + place.why + "）";
        return false;
    }
    const std::string shown = printable(place.file.c_str());
    std::string text, why;
    const FileRead read = read_small_file(place.file, kJournalMostBytes, text, why);
    if (read == FileRead::absent) {
        error = "qingqiong: 没有未完成的一局可以继续（" + shown +
                " 不存在）（no unfinished game to continue）";
        return false;
    }
    if (read == FileRead::failed) {
        error = "qingqiong: 无法读取未完成的一局 " + shown + "（" + printable(why.c_str()) +
                "）（cannot read the unfinished game）";
        return false;
    }
    JournalReading reading;
    if (read == FileRead::ok) {
        reading = saved_game::read_kept_game(text);
    } else {
        reading.why_zh = why;
        reading.why_en = why;
    }
    if (reading.result == JournalReading::Result::ok) {
        journal = reading.journal;
        return true;
    }
    const bool damaged = reading.result == JournalReading::Result::damaged;
    const std::string aside = put_aside(place.file, damaged ? "damaged" : "other-version");
    const std::string kept = aside.empty() ? shown : printable(aside.c_str());
    error = damaged ? "qingqiong: 未完成的一局已损坏（" + printable(reading.why_zh.c_str()) +
                          "），已另存为 " + kept +
                          "（the unfinished game is damaged: " + printable(reading.why_en.c_str()) +
                          "; kept as " + kept + "）"
                    : "qingqiong: 未完成的一局不能继续：" + printable(reading.why_zh.c_str()) +
                          "，已另存为 " + kept + "（the unfinished game cannot be continued: " +
                          printable(reading.why_en.c_str()) + "; kept as " + kept + "）";
    return false;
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
    const JournalPlace place = journal_place();
    Journal journal;
    if (command.options.continuing) {
        std::string error;
        if (!take_journal(place, journal, error)) {
            if (log != nullptr) std::fclose(log);
            write_text(stderr, error + "\n");
            return 2;
        }
    }
    FileStore store(place);
    saved_game::start(command.options.no_save ? nullptr : &store,
                      command.options.continuing ? &journal : nullptr);

    std::signal(SIGINT, SIG_IGN);
#if defined(_WIN32)
    console_IO::WindowsConsole terminal;
#else
    console_IO::PosixTerminal terminal(STDIN_FILENO, STDOUT_FILENO, console_IO::locale_encoding());
#endif
    terminal.use_color(!no_color());
    // A continued game is played again unseen up to the wait where it
    // stopped, and shown from there; a new game is live at once.
    console_IO::ReplayBackend replay(terminal, saved_game::replay_script(), &saved_game::go_live);
    console_IO::set_backend(&replay);
    console_IO::set_log(log);
    console_IO::full_screen();
    new_game();
    terminal.restore();
    terminal.print_last_screen();
    saved_game::finish();
    if (!saved_game::failure().empty()) write_text(stderr, saved_game::failure() + "\n");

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
