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

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/journal_file.h"
#include "app/record_file.h"
#include "app/saved_game.h"
#include "app/start_up.h"
#include "console/encoding.h"
#if defined(QQ_HAS_SIMULATOR)
#include "sim/odds.h"
#endif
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
    std::string buffer;
    const std::string_view text = console_IO::for_output(utf8, buffer);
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
    FileRead read(std::string& text, std::string& why, std::string& why_zh) override {
        if (place_.file.empty()) {
            why = place_.why;
            return FileRead::failed;
        }
        return read_small_file(place_.file, kJournalMostBytes, text, why, &why_zh);
    }
    std::string put_aside(const std::string& tag, std::string& why) override {
        return shown(::put_aside(place_.file, tag, why));
    }

  private:
    JournalPlace place_;
};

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

// The game in this process's terminal or console, kept in a file.
class NativePlatform final : public start_up::Platform {
  public:
    NativePlatform() : place_(journal_place()), store_(place_), record_(place_) {}

    void print(const std::string& text, bool error) override {
        write_text(error ? stderr : stdout, text);
    }

    std::string cannot_show() override {
#if defined(_WIN32)
        return {};
#else
        // A transcript (output not a terminal) needs no screen at all.
        const char* term = std::getenv("TERM");
        if (isatty(STDOUT_FILENO) != 1 || console_IO::terminal_can_show_game(term)) return {};
        return std::string("qingqiong: 这个终端（TERM=") + shown(term != nullptr ? term : "") +
               "）不能移动光标，游戏需要一个至少 80×30 的全屏终端。"
               "（this terminal cannot address the cursor; the game needs a "
               "full-screen terminal of at least 80x30）\n";
#endif
    }

    bool is_kept_file(const std::string& path) override {
        return same_file(path, place_.file) || same_file(path, place_.lock);
    }

    JournalStore& store() override {
        return store_;
    }

    bool hold_store(std::string& busy_line) override {
        std::string why;
        switch (hold_place(place_, why)) {
            case PlaceLock::held:
                remove_stray_files(place_);
                return true;
            case PlaceLock::busy:
                busy_line =
                    "qingqiong: 另一个窗口里的一局正在保存，这一局不保存（another game is being " +
                    std::string("kept in ") + shown(place_.folder) + "; this one is not kept）";
                return false;
            case PlaceLock::failed:
                break;  // saving says what is wrong, if it is
        }
        return true;
    }

    start_up::Then kept_game(const start_up::KeptLook& look, const Journal& journal,
                             bool asked) override {
        using Found = start_up::KeptLook::Found;
        const std::string line = kept_line(look, journal, asked);
        if (asked && look.found != Found::playable) {
            write_text(stderr, line + "\n");
            return start_up::Then::stop;
        }
        if (!line.empty()) tell(line);
        return start_up::Then::play;
    }

    // What the player is told beside the game while it plays, and again
    // when it ends. Where the output is no screen it goes to standard
    // error at once, and is not said twice.
    void tell(const std::string& line) override {
        if (told_ == nullptr) {
            to_tell_.push_back(line);
            return;
        }
        told_->notice(line);
        if (no_screen_) told_on_stderr_.push_back(line);
    }

    console_IO::Backend& backend(bool) override {
        std::signal(SIGINT, SIG_IGN);
#if defined(_WIN32)
        terminal_.emplace();
#else
        terminal_.emplace(STDIN_FILENO, STDOUT_FILENO, console_IO::output_encoding());
#endif
        terminal_->use_color(!no_color());
        return *terminal_;
    }

    void screen_up() override {
        told_ = &*terminal_;
        no_screen_ = !output_is_a_screen();
        for (const std::string& line : to_tell_) tell(line);
    }

    void ended() override {
        terminal_->restore();
        told_ = nullptr;
        terminal_->print_last_screen();
    }

    // Unless it was said on standard error already.
    void at_the_end(const std::string& line) override {
        if (line.empty()) return;
        for (const std::string& told : told_on_stderr_)
            if (told == line) return;
        write_text(stderr, line + "\n");
    }

    RecordStore* record_store() override {
        return &record_;
    }

    std::string odds(const GameRecord& game) override {
#if defined(QQ_HAS_SIMULATOR)
        // The game's own code is played here: the figures are qingqiong-sim's.
        sim::Allocation allocation{};
        for (std::size_t k = 0; k < allocation.size(); ++k) allocation[k] = game.allocation[k];
        return sim::odds_text(sim::play_odds(allocation, sim::answers_of(game.answers), 10000, 1));
#else
        static_cast<void>(game);
        return {};
#endif
    }

  private:
    // What was found where the game is kept, in a line: empty for nothing
    // to say.
    std::string kept_line(const start_up::KeptLook& look, const Journal& journal,
                          bool asked) const {
        using Found = start_up::KeptLook::Found;
        const std::string file = shown(place_.file);
        switch (look.found) {
            case Found::none:
                if (!asked) return {};
                return "qingqiong: 没有未完成的一局可以继续（" + file +
                       " 不存在）（no unfinished game to continue）";
            case Found::playable: {
                if (asked) return {};  // --continue: what was asked for, said by the game itself
                const std::string day = std::to_string(journal.days + 1);
                return "qingqiong: 接着上次的一局（第 " + day +
                       " 天）；qingqiong --new 开始新的一局（continuing " +
                       "the unfinished game at day " + day + "; qingqiong --new starts a new one）";
            }
            case Found::unreadable:
                if (place_.file.empty())
                    return "qingqiong: 找不到保存游戏的地方（" + place_.why +
                           "）（nowhere to keep games: " + place_.why + "）";
                return "qingqiong: 无法读取未完成的一局 " + file + "（" + shown(look.why_en) +
                       "）（cannot read the unfinished game）";
            case Found::refused:
                break;
        }
        using R = JournalReading::Result;
        const std::string what_zh = look.result == R::damaged ? "未完成的一局已损坏"
                                    : look.result == R::other_version ? "未完成的一局不能继续"
                                                                      : "保存着的一局已经结束";
        const std::string what_en = saved_game::unusable_en(look.result);
        const std::string zh_why = shown(look.why_zh);
        const std::string en_why = shown(look.why_en);
        if (look.aside.empty())
            return "qingqiong: " + what_zh + "（" + zh_why + "），也没能另存（" +
                   shown(look.aside_why) + "），仍在 " + file + "（" + what_en + ": " + en_why +
                   "; it could not be set aside: " + shown(look.aside_why) + "）";
        return "qingqiong: " + what_zh + "（" + zh_why + "），已另存为 " + look.aside + "（" +
               what_en + ": " + en_why + "; kept as " + look.aside + "）";
    }

    JournalPlace place_;
    FileStore store_;
    FileRecord record_;
#if defined(_WIN32)
    std::optional<console_IO::WindowsConsole> terminal_;
#else
    std::optional<console_IO::PosixTerminal> terminal_;
#endif
    console_IO::Backend* told_ = nullptr;
    std::vector<std::string> to_tell_;  // before the game has a screen
    std::vector<std::string> told_on_stderr_;
    bool no_screen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    // The locale tells the terminal's encoding (UTF-8 or GBK).
    std::setlocale(LC_CTYPE, "");
    int status = 0;
    {
        NativePlatform platform;
        status = start_up::run(argc, argv, platform);
    }
#if defined(_WIN32)
    // Double-clicked, the window would close with the game: the ending, or
    // a message, stays until a key.
    console_IO::keep_window_until_key();
#endif
    return status;
}
