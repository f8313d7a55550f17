// The game in a terminal or a Windows console: one run, one game.
#if defined(_WIN32)
#include <io.h>
#include <windows.h>

#include <cwctype>
#include <iterator>
#else
#include <sys/stat.h>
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
#include <vector>

#include "app/command_line.h"
#include "app/journal.h"
#include "app/journal_file.h"
#include "app/saved_game.h"
#include "calendar/new_game.h"
#include "console/console.h"
#include "console/early_end.h"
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
    bool drop(std::string& why) override {
        return place_.file.empty() || remove_file(place_.file, why);
    }
    bool holds_a_game() override { return !place_.file.empty() && something_at(place_.file); }
    std::string put_aside(const std::string& tag, std::string& why) override {
        return shown(::put_aside(place_.file, tag, why));
    }

  private:
    JournalPlace place_;
};

// What was found where the game is kept.
enum class Kept {
    none,      // nothing: a new game
    playable,  // a game to continue, in the journal
    refused,   // damaged, of another version, ended, or unreadable: `line` says what became of it
};

// The unfinished game, if there is one that can be played again. A damaged
// one, one of another version or one that has ended is put aside for the
// player to look at, so that a new game never replaces it.
Kept look_at_kept_game(const JournalPlace& place, Journal& journal, std::string& line) {
    if (place.file.empty()) {
        line = "qingqiong: 找不到保存游戏的地方（" + place.why +
               "）（nowhere to keep games: " + place.why + "）";
        return Kept::refused;
    }
    const std::string file = shown(place.file);
    std::string text, why, why_zh;
    const FileRead read = read_small_file(place.file, kJournalMostBytes, text, why, &why_zh);
    if (read == FileRead::absent) return Kept::none;
    if (read == FileRead::failed) {
        line = "qingqiong: 无法读取未完成的一局 " + file + "（" + shown(why) +
               "）（cannot read the unfinished game）";
        return Kept::refused;
    }
    JournalReading reading;
    if (read == FileRead::ok) {
        reading = saved_game::read_kept_game(text);
    } else {
        reading.why_zh = why_zh;
        reading.why_en = why;
    }
    if (reading.result == JournalReading::Result::ok) {
        journal = reading.journal;
        return Kept::playable;
    }
    using R = JournalReading::Result;
    std::string aside_why;
    const std::string aside =
        put_aside(place.file, saved_game::aside_tag(reading.result), aside_why);
    const std::string what_zh = reading.result == R::damaged         ? "未完成的一局已损坏"
                                : reading.result == R::other_version ? "未完成的一局不能继续"
                                                                     : "保存着的一局已经结束";
    const std::string what_en = saved_game::unusable_en(reading.result);
    const std::string zh_why = shown(reading.why_zh);
    const std::string en_why = shown(reading.why_en);
    if (aside.empty()) {
        line = "qingqiong: " + what_zh + "（" + zh_why + "），也没能另存（" + shown(aside_why) +
               "），仍在 " + file + "（" + what_en + ": " + en_why +
               "; it could not be set aside: " + shown(aside_why) + "）";
    } else {
        const std::string kept = shown(aside);
        line = "qingqiong: " + what_zh + "（" + zh_why + "），已另存为 " + kept + "（" + what_en +
               ": " + en_why + "; kept as " + kept + "）";
    }
    return Kept::refused;
}

// Whether `a` and `b` name the same file (both there).
bool same_file(const std::string& a, const std::string& b) {
#if defined(_WIN32)
    const auto full = [](const std::string& path) {
        wchar_t buffer[MAX_PATH * 4];
        const DWORD n = GetFullPathNameW(console_IO::widen(path).c_str(),
                                         static_cast<DWORD>(std::size(buffer)), buffer, nullptr);
        std::wstring out(buffer, n < std::size(buffer) ? n : 0);
        for (wchar_t& c : out) c = static_cast<wchar_t>(towlower(c));
        return out;
    };
    return !a.empty() && !b.empty() && full(a) == full(b);
#else
    struct stat sa {
    }, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
#endif
}

// What the player is told beside the game while it plays, and again when
// it ends. Where the output is no screen it goes to standard error at
// once, and is not said twice.
console_IO::Backend* g_told = nullptr;
std::vector<std::string> g_to_tell;  // before the game has a screen
std::vector<std::string> g_told_on_stderr;
bool g_no_screen = false;
void tell_player(const std::string& line) {
    if (g_told == nullptr) {
        g_to_tell.push_back(line);
        return;
    }
    g_told->notice(line);
    if (g_no_screen) g_told_on_stderr.push_back(line);
}

// A line for the end, unless it was said on standard error already.
void tell_at_the_end(const std::string& line) {
    if (line.empty()) return;
    for (const std::string& told : g_told_on_stderr)
        if (told == line) return;
    write_text(stderr, line + "\n");
}

std::string g_log_path;
void log_failed() {
    const std::string line = "qingqiong: 记录文件 “" + shown(g_log_path) +
                             "” 没能写完整（the log file could not be written）";
    tell_player(line);
    console_IO::add_leaving_line(line);
}

bool output_is_a_screen() {
#if defined(_WIN32)
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
#else
    return isatty(STDOUT_FILENO) == 1;
#endif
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
        write_text(stderr, std::string("qingqiong: 这个终端（TERM=") +
                               shown(term != nullptr ? term : "") +
                               "）不能移动光标，游戏需要一个至少 80×30 的全屏终端。"
                               "（this terminal cannot address the cursor; the game needs a "
                               "full-screen terminal of at least 80x30）\n");
        return 2;
    }
#endif

    const Options& options = command.options;
    const JournalPlace place = journal_place();
    // The transcript never goes over the game's own files.
    if (!options.log_path.empty() &&
        (same_file(options.log_path, place.file) || same_file(options.log_path, place.lock))) {
        write_text(stderr,
                   "qingqiong: 记录文件 “" + shown(options.log_path) +
                       "” 是保存游戏的文件，不能写（the log file is the kept game's own）\n");
        return 2;
    }

    // One game at a time keeps itself: a second one plays, keeps nothing,
    // touches nothing of the first's, and says so.
    bool keeps = !options.no_save;
    std::string busy_line;
    if (keeps) {
        std::string why;
        switch (hold_place(place, why)) {
            case PlaceLock::held:
                remove_stray_files(place);
                break;
            case PlaceLock::busy:
                keeps = false;
                busy_line =
                    "qingqiong: 另一个窗口里的一局正在保存，这一局不保存（another game is being " +
                    std::string("kept in ") + shown(place.folder) + "; this one is not kept）";
                break;
            case PlaceLock::failed:
                break;  // saving says what is wrong, if it is
        }
    }

    // Plain `qingqiong` takes up the kept game, as --continue does; --new
    // and --seed start afresh, and the kept game is put aside before the
    // new one is first kept.
    Journal journal;
    bool continuing = false;
    if (options.continuing) {
        std::string line;
        const Kept kept = look_at_kept_game(place, journal, line);
        if (kept != Kept::playable) {
            if (kept == Kept::none)
                line = "qingqiong: 没有未完成的一局可以继续（" + shown(place.file) +
                       " 不存在）（no unfinished game to continue）";
            write_text(stderr, line + "\n");
            return 2;
        }
        continuing = true;
    } else if (keeps && !options.seeded && !options.new_game) {
        std::string line;
        const Kept kept = look_at_kept_game(place, journal, line);
        continuing = kept == Kept::playable;
        if (continuing) {
            const std::string day = std::to_string(journal.days + 1);
            line = "qingqiong: 接着上次的一局（第 " + day +
                   " 天）；qingqiong --new 开始新的一局（continuing " +
                   "the unfinished game at day " + day + "; qingqiong --new starts a new one）";
        }
        if (!line.empty()) tell_player(line);
    }
    if (!busy_line.empty()) tell_player(busy_line);

    std::FILE* log = nullptr;
    if (!options.log_path.empty()) {
        log = std::fopen(options.log_path.c_str(), "wb");  // \n stays \n on Windows too
        if (log == nullptr) {
            const int error = errno;
            write_text(stderr, "qingqiong: 无法写入记录文件 “" + shown(options.log_path) + "”（" +
                                   std::strerror(error) + "）（cannot write the log file）\n");
            return 2;
        }
        g_log_path = options.log_path;
        console_IO::set_log_failure_listener(&log_failed);
    }
    if (options.seeded) {
        // Both seedings of the game take this seed: the same game again.
        fix_seed(static_cast<std::time_t>(options.seed));
    }
    FileStore store(place);
    saved_game::start(keeps ? &store : nullptr, continuing ? &journal : nullptr);
    saved_game::set_notice_listener(
        [](saved_game::Notice, const std::string& line) { tell_player(line); });
    // An early end of a game kept elsewhere says so, and nothing of --continue.
    if (!busy_line.empty()) console_IO::set_leaving_note(busy_line);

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
    g_told = &terminal;
    g_no_screen = !output_is_a_screen();
    for (const std::string& line : g_to_tell) tell_player(line);
    new_game();
    terminal.restore();
    g_told = nullptr;
    terminal.print_last_screen();
    saved_game::finish();
    tell_at_the_end(busy_line);
    tell_at_the_end(saved_game::failure());

    if (log != nullptr) {
        console_IO::set_log_failure_listener(nullptr);  // said here, once
        const bool flushed = console_IO::log_ok();
        console_IO::set_log(nullptr);
        const bool written = std::fclose(log) == 0 && flushed;
        if (!written) {
            write_text(stderr, "qingqiong: 记录文件 “" + shown(command.options.log_path) +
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
