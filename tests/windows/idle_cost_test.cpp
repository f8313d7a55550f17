// The built game, waiting for the player in this console, uses next to no
// processor time: at the allocation screen (a click wait) and at a day's key
// wait. A wait that polls instead of blocking shows up here as seconds.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "records.h"

namespace {

// Loose on purpose: a spinning wait burns the whole 5000 ms; the figure
// printed is what the measurement is for.
const double kMostCpuMs = 500;
const DWORD kIdleMs = 5000;

HANDLE open_console(const wchar_t* name, bool inheritable) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       inheritable ? &inherit : nullptr, OPEN_EXISTING, 0, nullptr);
}

double ms(const FILETIME& t) {
    const unsigned long long ticks =
        (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return static_cast<double>(ticks) / 10000.0;  // 100 ns ticks
}

// Processor time of a process so far, by GetProcessTimes and as the sum of
// its threads' times: wine 8 does not advance the first for another process.
struct CpuTime {
    double process = -1;
    double threads = 0;
};

CpuTime cpu_time(HANDLE process) {
    CpuTime time;
    FILETIME created, exited, kernel, user;
    if (GetProcessTimes(process, &created, &exited, &kernel, &user))
        time.process = ms(kernel) + ms(user);
    const DWORD id = GetProcessId(process);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return time;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != id) continue;
        HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        if (thread == nullptr) continue;
        if (GetThreadTimes(thread, &created, &exited, &kernel, &user))
            time.threads += ms(kernel) + ms(user);
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return time;
}

double cpu_ms(HANDLE process) {
    const CpuTime time = cpu_time(process);
    return time.process > time.threads ? time.process : time.threads;
}

// The window of the console's active buffer (the game's own, while it
// runs), a row a line; a wide character once, without its trailing cell.
std::wstring screen_text() {
    HANDLE out = open_console(L"CONOUT$", false);
    if (out == INVALID_HANDLE_VALUE) return L"";
    std::wstring text;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(out, &info)) {
        SMALL_RECT area = info.srWindow;
        const SHORT width = static_cast<SHORT>(area.Right - area.Left + 1);
        const SHORT height = static_cast<SHORT>(area.Bottom - area.Top + 1);
        std::vector<CHAR_INFO> cells(static_cast<size_t>(width) * static_cast<size_t>(height));
        if (ReadConsoleOutputW(out, cells.data(), {width, height}, {0, 0}, &area)) {
            for (size_t i = 0; i < cells.size(); ++i) {
                if (!(cells[i].Attributes & COMMON_LVB_TRAILING_BYTE))
                    text += cells[i].Char.UnicodeChar;
                if ((i + 1) % static_cast<size_t>(width) == 0) text += L'\n';
            }
        }
    }
    CloseHandle(out);
    return text;
}

std::string utf8(const std::wstring& text) {
    std::string out(text.size() * 3, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

bool wait_for_text(const wchar_t* what, DWORD timeout_ms) {
    for (DWORD waited = 0; waited < timeout_ms; waited += 50) {
        if (screen_text().find(what) != std::wstring::npos) return true;
        Sleep(50);
    }
    return false;
}

// A key pressed and released, typed one at a time as a player would.
void type_key(HANDLE in, WORD vk, wchar_t ch, DWORD modifiers = 0) {
    INPUT_RECORD records[2] = {key_record(vk, ch, true, modifiers),
                               key_record(vk, ch, false, modifiers)};
    DWORD written = 0;
    WriteConsoleInputW(in, records, 2, &written);
    Sleep(150);
}

// The game as a child on this console, its standard handles the console's
// or those given; ended, whatever the test's outcome.
class Game {
  public:
    Game(HANDLE std_in = INVALID_HANDLE_VALUE, HANDLE std_out = INVALID_HANDLE_VALUE) {
        wchar_t full[MAX_PATH];
        const std::string exe = QQ_GAME_EXE;
        std::wstring wide(exe.begin(), exe.end());  // an ASCII build path
        // Under wine a Unix path names the Z: drive; made absolute here.
        if (GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr) > 0) wide = full;
        std::wstring command = L"\"" + wide + L"\" --seed 1";

        in_ = open_console(L"CONIN$", true);
        out_ = open_console(L"CONOUT$", true);
        STARTUPINFOW start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = std_in != INVALID_HANDLE_VALUE ? std_in : in_;
        start.hStdOutput = std_out != INVALID_HANDLE_VALUE ? std_out : out_;
        start.hStdError = start.hStdOutput;
        // A group of its own, so that Ctrl+Break reaches the game only.
        if (!CreateProcessW(wide.c_str(), command.data(), nullptr, nullptr, TRUE,
                            CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &start, &child_))
            child_ = {};
    }
    ~Game() {
        if (child_.hProcess != nullptr) {
            if (running()) {
                GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, child_.dwProcessId);
                if (WaitForSingleObject(child_.hProcess, 5000) != WAIT_OBJECT_0)
                    TerminateProcess(child_.hProcess, 1);
                WaitForSingleObject(child_.hProcess, 5000);
            }
            CloseHandle(child_.hThread);
            CloseHandle(child_.hProcess);
        }
        if (in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
        if (out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
    }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    bool started() const { return child_.hProcess != nullptr; }
    bool running() const { return WaitForSingleObject(child_.hProcess, 0) == WAIT_TIMEOUT; }
    HANDLE process() const { return child_.hProcess; }
    HANDLE input() const { return in_; }

    // Processor time over kIdleMs of waiting, in ms.
    double idle_cost() const {
        const CpuTime before = cpu_time(child_.hProcess);
        Sleep(kIdleMs);
        const CpuTime after = cpu_time(child_.hProcess);
        const double by_process = after.process - before.process;
        const double by_threads = after.threads - before.threads;
        return by_process > by_threads ? by_process : by_threads;
    }

  private:
    HANDLE in_ = INVALID_HANDLE_VALUE;
    HANDLE out_ = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION child_{};
};

TEST(IdleCost, WaitingForThePlayerTakesNoProcessorTime) {
    Game game;
    ASSERT_TRUE(game.started()) << "cannot start " << QQ_GAME_EXE << ": error " << GetLastError();
    ASSERT_GE(cpu_time(game.process()).process, 0) << "GetProcessTimes: error " << GetLastError();

    ASSERT_TRUE(wait_for_text(L"\u5f00\u59cb\uff01", 15000))  // 开始！
        << "no allocation screen; the console shows:\n"
        << utf8(screen_text());
    Sleep(500);  // its last drawing done
    const double at_allocation = game.idle_cost();
    ASSERT_TRUE(game.running()) << "the game ended at the allocation screen";

    // 10 points on 语文 and 10 on 数学, then 开始！.
    for (int i = 0; i < 10; ++i) type_key(game.input(), VK_OEM_PLUS, L'+', SHIFT_PRESSED);
    type_key(game.input(), VK_DOWN, 0);
    for (int i = 0; i < 10; ++i) type_key(game.input(), VK_OEM_PLUS, L'+', SHIFT_PRESSED);
    type_key(game.input(), VK_RETURN, L'\r');
    ASSERT_TRUE(wait_for_text(L"Day   1:", 15000))
        << "the keys did not start the campaign; the console shows:\n"
        << utf8(screen_text());
    Sleep(2000);  // day 1's text and pauses, then the key wait
    const double at_key_wait = game.idle_cost();
    ASSERT_TRUE(game.running()) << "the game ended at day 1's key wait";
    EXPECT_EQ(screen_text().find(L"Day   2:"), std::wstring::npos) << "a day went by unasked";

    std::printf(
        "idle cost over %lu ms: %.1f ms CPU at the allocation screen, %.1f ms at day 1's "
        "key wait (%.1f ms since start)\n",
        static_cast<unsigned long>(kIdleMs), at_allocation, at_key_wait, cpu_ms(game.process()));
    EXPECT_LT(at_allocation, kMostCpuMs);
    EXPECT_LT(at_key_wait, kMostCpuMs);
}

// Keys from a pipe that then closes (a Windows pipe; a Unix one is
// piped_input_test.py's): the game sees the end at once and says so,
// without spending processor time on it.
TEST(IdleCost, InputThatEndsEndsTheGameAtOnce) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
    SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    Game game(read_end, nul);
    CloseHandle(read_end);
    CloseHandle(nul);
    ASSERT_TRUE(game.started()) << "cannot start " << QQ_GAME_EXE << ": error " << GetLastError();
    DWORD written = 0;
    WriteFile(write_end, "abc", 3, &written, nullptr);
    CloseHandle(write_end);
    const DWORD waited = WaitForSingleObject(game.process(), 30000);
    const double spent = cpu_ms(game.process());
    std::printf("input ended: %.1f ms CPU in all\n", spent);
    ASSERT_EQ(waited, WAIT_OBJECT_0)
        << "still running 30 s after its input ended (" << spent << " ms CPU)";
    DWORD code = 0;
    GetExitCodeProcess(game.process(), &code);
    EXPECT_EQ(code, 1u);
    EXPECT_LT(spent, 1000);
}

}  // namespace
