// The built game in a pseudo console made here, as a player meets it:
// double-clicked, in a console of its own, it keeps the window until a key
// after the ending or a message; started from a shell it leaves at once; in
// a terminal smaller than 80x30 it shows the notice until the terminal has
// grown, and the shell's buffer then has the terminal's size.
//
// Inside the console a small shell (this program again, --shell) starts the
// game with the console's handles, as cmd would, and either waits for it or
// leaves it alone in the console; it also resizes the console's buffer when
// told to, as conhost does when a terminal resizes its pseudo console (wine
// cannot resize a pseudo console from outside).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pseudo_console.h"
#include "temp_files.h"

namespace {

// ---- The shell ---------------------------------------------------------------

HANDLE open_console(const wchar_t* name, bool inheritable) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       inheritable ? &inherit : nullptr, OPEN_EXISTING, 0, nullptr);
}

void report(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(n), &written, nullptr);
}

// Commands from the test on standard input, one a line: "resize COLUMNS ROWS".
DWORD WINAPI obey(void*) {
    std::string pending;
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
           got > 0) {
        pending.append(buffer, got);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            int columns = 0, rows = 0;
            if (std::sscanf(pending.c_str(), "resize %d %d", &columns, &rows) == 2) {
                // The buffer the console shows, the game's own: a terminal
                // resized resizes that one.
                HANDLE out = open_console(L"CONOUT$", false);
                SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1),
                                  static_cast<SHORT>(rows - 1)};
                SetConsoleWindowInfo(out, TRUE, &window);
                SetConsoleScreenBufferSize(
                    out, COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)});
                SetConsoleWindowInfo(out, TRUE, &window);
                CloseHandle(out);
                report("resized %d %d\n", columns, rows);
            }
            pending.erase(0, end + 1);
        }
    }
    return 0;
}

// --shell wait|leave TEST_PID GAME [ARGS...]: starts the game, its output
// the console, its input the console (wait) or the shell's own standard
// input (leave); hands the test handles to it; then waits for the game and
// reports how it ended and the size of the shell's buffer (wait), or ends,
// leaving the game alone in the console, suspended until the test sees the
// shell gone (leave).
int shell(int argc, char** argv) {
    if (argc < 5) return 2;
    const bool wait = std::strcmp(argv[2], "wait") == 0;
    HANDLE in = open_console(L"CONIN$", true);
    HANDLE out = open_console(L"CONOUT$", true);
    std::wstring command;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        command += (i > 4 ? L" \"" : L"\"") + std::wstring(arg.begin(), arg.end()) + L"\"";
    }
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = wait ? in : GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = out;
    start.hStdError = out;
    PROCESS_INFORMATION game{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                        wait ? 0 : CREATE_SUSPENDED, nullptr, nullptr, &start, &game)) {
        report("cannot start the game: error %lu\n", static_cast<unsigned long>(GetLastError()));
        return 2;
    }
    HANDLE test = OpenProcess(PROCESS_DUP_HANDLE, FALSE, std::strtoul(argv[3], nullptr, 10));
    HANDLE process = nullptr, thread = nullptr;
    DuplicateHandle(GetCurrentProcess(), game.hProcess, test, &process,
                    SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, 0);
    DuplicateHandle(GetCurrentProcess(), game.hThread, test, &thread, THREAD_SUSPEND_RESUME, FALSE,
                    0);
    report("game %llu %llu\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(process)),
           static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(thread)));
    if (!wait) return 0;
    CreateThread(nullptr, 0, obey, nullptr, 0, nullptr);
    WaitForSingleObject(game.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(game.hProcess, &code);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out, &info);
    report("exit %lu buffer %d %d window %d %d\n", static_cast<unsigned long>(code), info.dwSize.X,
           info.dwSize.Y, info.srWindow.Right - info.srWindow.Left + 1,
           info.srWindow.Bottom - info.srWindow.Top + 1);
    return 0;
}

// ---- The test's side -------------------------------------------------------------

std::wstring wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

std::wstring from_utf8(const std::string& utf8) {
    std::wstring text(utf8.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      text.data(), static_cast<int>(text.size()));
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
}

// The console's output as plain text: escape sequences and line ends out,
// and a wide glyph once (wine's console writes it for both of its cells).
std::wstring visible(const std::string& output) {
    std::string plain;
    for (std::size_t i = 0; i < output.size(); ++i) {
        const char c = output[i];
        if (c == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
            for (i += 2; i < output.size() && !(output[i] >= '@' && output[i] <= '~'); ++i) {
            }
        } else if (c == '\x1b' && i + 1 < output.size() && output[i + 1] == ']') {
            for (i += 2; i < output.size() && output[i] != '\a'; ++i) {
            }
        } else if (c != '\r' && c != '\n') {
            plain += c;
        }
    }
    std::wstring text;
    for (const wchar_t ch : from_utf8(plain))
        if (ch < 0x80 || text.empty() || text.back() != ch) text += ch;
    return text;
}

std::string full_path(const std::string& path) {
    wchar_t full[MAX_PATH];
    const DWORD n = GetFullPathNameW(wide(path).c_str(), MAX_PATH, full, nullptr);
    return n > 0 && n < MAX_PATH ? std::string(full, full + n) : path;  // an ASCII build path
}

// A pseudo console of the given size with the shell in it.
class Session {
  public:
    Session(SHORT columns, SHORT rows, const char* mode, const std::vector<std::string>& game_args)
        : console_({columns, rows}, true) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE to_read = nullptr, from_read = nullptr, from_write = nullptr;
        CreatePipe(&to_read, &to_shell_, &inherit, 0);
        SetHandleInformation(to_shell_, HANDLE_FLAG_INHERIT, 0);
        CreatePipe(&from_read, &from_write, &inherit, 0);
        SetHandleInformation(from_read, HANDLE_FLAG_INHERIT, 0);
        reports_ = std::make_unique<Collector>(from_read, true);
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(self) + L"\" --shell " + wide(mode) + L" " +
                               std::to_wstring(GetCurrentProcessId()) + L" \"" +
                               wide(full_path(QQ_GAME_EXE)) + L"\"";
        for (const std::string& arg : game_args) command += L" " + wide(arg);
        console_.start(command, to_read, from_write, from_write, &shell_);
        CloseHandle(to_read);
        CloseHandle(from_write);
        // The game's own handles, from the shell.
        soon([this] { return reports().find('\n') != std::string::npos; }, 20000);
        unsigned long long process = 0, thread = 0;
        if (std::sscanf(reports().c_str(), "game %llu %llu", &process, &thread) != 2) return;
        game_ = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(process));
        thread_ = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(thread));
        // Alone in the console from its first step: the shell has gone.
        if (std::strcmp(mode, "leave") == 0) {
            WaitForSingleObject(shell_.hProcess, 20000);
            ResumeThread(thread_);
        }
    }
    ~Session() {
        if (game_ != nullptr) {
            if (running()) TerminateProcess(game_, 1);
            CloseHandle(game_);
            CloseHandle(thread_);
        }
        if (to_shell_ != nullptr) CloseHandle(to_shell_);
        if (shell_.hProcess != nullptr) {
            if (WaitForSingleObject(shell_.hProcess, 5000) != WAIT_OBJECT_0)
                TerminateProcess(shell_.hProcess, 1);
            CloseHandle(shell_.hThread);
            CloseHandle(shell_.hProcess);
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& error() const { return console_.error(); }
    bool started() const { return game_ != nullptr; }
    bool running() const { return WaitForSingleObject(game_, 0) == WAIT_TIMEOUT; }
    // The game's exit status once it has ended within `ms`; -1 else.
    long exit_status(DWORD ms) const {
        DWORD code = 0;
        if (WaitForSingleObject(game_, ms) != WAIT_OBJECT_0 || !GetExitCodeProcess(game_, &code))
            return -1;
        return static_cast<long>(code);
    }

    std::wstring shown() const { return visible(console_.output()); }
    // True once the console shows `text` after the first `from` characters.
    bool shows(const wchar_t* text, std::size_t from = 0, DWORD ms = 20000) const {
        return soon([&] { return shown().find(visible_text(text), from) != std::wstring::npos; },
                    ms);
    }
    void type(const std::string& keys) { console_.type(keys); }
    void tell_shell(const std::string& line) {
        DWORD written = 0;
        WriteFile(to_shell_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    // The shell's standard input, which the game reads after "leave".
    void close_shell_input() {
        CloseHandle(to_shell_);
        to_shell_ = nullptr;
    }
    std::string reports() const { return reports_->text(); }
    bool reported(const std::string& text, DWORD ms = 20000) const {
        return soon([&] { return reports().find(text) != std::string::npos; }, ms);
    }

  private:
    static std::wstring visible_text(const wchar_t* text) {
        std::wstring once;
        for (const wchar_t* p = text; *p != 0; ++p)
            if (*p < 0x80 || once.empty() || once.back() != *p) once += *p;
        return once;
    }

    PseudoConsole console_;
    HANDLE to_shell_ = nullptr;
    std::unique_ptr<Collector> reports_;
    PROCESS_INFORMATION shell_{};
    HANDLE game_ = nullptr;
    HANDLE thread_ = nullptr;
};

const wchar_t kHoldLine[] = L"按任意键关闭窗口";

// Left alone in the console, the game keeps the window with a message on
// screen until a key; with the shell still there, it ends at once.
TEST(OwnConsole, AMessageStaysUntilAKeyOnlyInAConsoleOfTheGamesOwn) {
    struct Case {
        const char* mode;
        bool waits;
    };
    for (const Case& c : {Case{"leave", true}, Case{"wait", false}}) {
        SCOPED_TRACE(c.mode);
        Session s(80, 30, c.mode, {"--seed", "x"});
        ASSERT_TRUE(s.started()) << s.error() << "; the shell says: " << s.reports();
        ASSERT_TRUE(s.shows(L"invalid seed 'x'")) << "no message about the option";
        if (!c.waits) {
            EXPECT_EQ(s.exit_status(10000), 2);
            EXPECT_EQ(s.shown().find(kHoldLine), std::wstring::npos);
            continue;
        }
        ASSERT_TRUE(s.shows(kHoldLine));
        Sleep(1000);
        EXPECT_TRUE(s.running()) << "the window closed without a key";
        s.type("x");
        EXPECT_EQ(s.exit_status(10000), 2);
    }
}

// The day headers of a transcript: the last day shown, 0 for none.
int last_day(const std::string& transcript) {
    const std::size_t at = transcript.rfind("Day ");
    return at == std::string::npos ? 0 : std::atoi(transcript.c_str() + at + 4);
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A whole game, double-clicked: keys from a pipe, one a day once the day
// has come (the log tells), and the window stays after the ending.
TEST(OwnConsole, TheEndingStaysUntilAKeyInAConsoleOfTheGamesOwn) {
    const std::string log = temp_path("qq_own_console_test.log");
    std::remove(log.c_str());
    Session s(80, 30, "leave", {"--seed", "7", "--log", "\"" + log + "\""});
    ASSERT_TRUE(s.started()) << s.error() << "; the shell says: " << s.reports();
    const auto type = [&](const std::string& keys) { s.tell_shell(keys); };
    const std::string prompt = "     ( Yes )    ( No )";
    const auto stopped = [&](int day) {
        std::string text;
        soon(
            [&] {
                text = read_file(log);
                return ends_with(text, prompt) || last_day(text) >= day ||
                       s.shown().find(kHoldLine) != std::wstring::npos || !s.running();
            },
            60000);
        return text;
    };
    ASSERT_TRUE(s.shows(L"开始！")) << "no allocation screen";
    // 语文 10, 数学 10, start: one key a click.
    type(std::string(10, '+') + "\x1b[B" + std::string(10, '+') + "\r");
    int day = 1, days = 0;
    for (int keys = 0; keys < 300; ++keys) {
        const std::string text = stopped(day);
        if (ends_with(text, prompt)) {
            type("y");
            soon([&] { return !ends_with(read_file(log), prompt); }, 20000);
            continue;
        }
        if (last_day(text) < day) break;  // the final exam
        ++days;
        type("k");
        day = last_day(text) + 1;
    }
    EXPECT_EQ(days, 100);
    ASSERT_TRUE(s.shows(kHoldLine, 0, 60000)) << "no closing line after the ending";
    Sleep(1000);
    ASSERT_TRUE(s.running()) << "the window closed without a key";
    // The line is for the console only: the transcript is the game's.
    const std::string transcript = read_file(log);
    EXPECT_EQ(last_day(transcript), 100);
    EXPECT_EQ(transcript.find("\xe5\x85\xb3\xe9\x97\xad\xe7\xaa\x97\xe5\x8f\xa3"),  // 关闭窗口
              std::string::npos);
    EXPECT_EQ(transcript.find("\xb9\xd8\xb1\xd5\xb4\xb0\xbf\xda"), std::string::npos);  // in GBK
    s.type("\r");
    EXPECT_EQ(s.exit_status(10000), 0);
    std::remove(log.c_str());
}

// Continued in a console, the game is drawn once, at the wait where it
// stopped: nothing of the days played again unseen goes by on the screen,
// and the game goes on from there.
TEST(OwnConsole, AContinuedGameIsShownAtTheWaitWhereItStopped) {
    const std::string local = temp_path("qq_own_console_state");
    const std::string journal = local + "\\qingqiong\\journal.txt";
    CreateDirectoryA(local.c_str(), nullptr);
    CreateDirectoryA((local + "\\qingqiong").c_str(), nullptr);
    // Twelve days passed: the key wait after day 13.
    if (std::FILE* f = std::fopen(journal.c_str(), "wb")) {
        std::fputs("qingqiong-journal 1\nversion " QQ_VERSION
                   "\nseeds 9 9\nallocation 10 10 0 0\nanswers -\ndays 12\n",
                   f);
        std::fclose(f);
    }
    SetEnvironmentVariableA("LOCALAPPDATA", local.c_str());
    Session s(80, 30, "wait", {"--continue"});
    ASSERT_TRUE(s.started()) << s.error() << "; the shell says: " << s.reports();
    ASSERT_TRUE(s.shows(L"Day  13:")) << "not continued; the console shows:\n"
                                      << testing::PrintToString(s.shown());
    Sleep(500);
    const std::wstring first = s.shown();
    EXPECT_EQ(first.find(L"开始"), std::wstring::npos) << "the allocation screen went by";
    EXPECT_EQ(first.find(L"Day  14:"), std::wstring::npos) << "a day more than was played";
    s.type("k");
    EXPECT_TRUE(s.shows(L"Day  14:", first.size())) << "a key did not pass day 13";
    EXPECT_TRUE(
        soon([&] { return read_file(journal).find("days 13\n") != std::string::npos; }, 20000))
        << read_file(journal);
    SetEnvironmentVariableA("LOCALAPPDATA", nullptr);
    std::remove(journal.c_str());
    RemoveDirectoryA((local + "\\qingqiong").c_str());
    RemoveDirectoryA(local.c_str());
}

// Windows Terminal's tab is the pseudo console: the game takes the size it
// is given, and the terminal's resizes reach it as a new buffer size.
TEST(OwnConsole, ATerminalTooSmallShowsTheNoticeUntilItGrows) {
    Session s(70, 20, "wait", {"--seed", "1"});
    ASSERT_TRUE(s.started()) << s.error() << "; the shell says: " << s.reports();
    ASSERT_TRUE(s.shows(L"现在：70 列，20 行")) << "no notice; the console shows:\n"
                                                << testing::PrintToString(s.shown());
    std::size_t from = s.shown().size();
    s.tell_shell("resize 80 30\n");
    ASSERT_TRUE(s.reported("resized 80 30"));
    EXPECT_TRUE(s.shows(L"开始！", from)) << "the game was not drawn again";
    from = s.shown().size();
    s.tell_shell("resize 75 25\n");
    ASSERT_TRUE(s.shows(L"现在：75 列，25 行", from));
    s.type("q");
    // The shell's buffer has the terminal's size as it is at the end.
    EXPECT_TRUE(s.reported("exit 1 buffer 75 25 window 75 25")) << s.reports();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--shell") == 0) return shell(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
