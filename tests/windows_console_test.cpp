// The Windows console backend in a real console: the cells and attributes
// it leaves in the buffer, the modes it sets and puts back, and how it
// reads keys and clicks typed into the console's input with
// WriteConsoleInputW. Standard input and output are pointed at the console
// for each test (a pseudo console gives the program neither).
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "calendar/new_game.h"
#include "console/button_repeat.h"
#include "console/click_layout.h"
#include "console/click_wait.h"
#include "console/console.h"
#include "console/early_end.h"
#include "console/encoding.h"
#include "console/input.h"
#include "console/screen.h"
#include "drawn_screens.h"
#include "scripted_console.h"
#include "windows/messages.h"
#include "windows/records.h"
#include "windows/temp_files.h"
#include "windows/windows_console.h"

using console_IO::WindowsConsole;

namespace {

using Records = std::vector<INPUT_RECORD>;

// The left operand is taken by value, so a constant such as kDown can start a longer sequence
// without being changed. The records of `b` go after those of `a`, in the order the reader will
// get them.
Records operator+(Records a, const Records& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A key pressed and let go, as the console reports it.
Records press(WORD vk, wchar_t ch = 0, DWORD control = 0) {
    // Both records carry the same character and control state, so a reader that counted releases
    // too would see each key twice.
    return {key_record(vk, ch, true, control), key_record(vk, ch, false, control)};
}

// A letter or digit typed.
Records type(char c) {
    // Windows' key codes for letters are the capitals' ASCII codes and those for digits are the
    // digits' own: 'k' gives the code 'K' with the character 'k', while '1' stays '1' in both.
    const WORD vk = static_cast<WORD>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return press(vk, static_cast<wchar_t>(c));
}

// Four records: Ctrl down, C down and up with the control character 3 in place of a letter, and
// Ctrl up with its state bit already gone. The reader has to skip the lone Ctrl records and take
// the C as the key.
const Records kCtrlC = Records{key_record(VK_CONTROL, 0, true, LEFT_CTRL_PRESSED)} +
                       press('C', 3, LEFT_CTRL_PRESSED) + Records{key_record(VK_CONTROL, 0, false)};
const Records kUp = press(VK_UP);
const Records kDown = press(VK_DOWN);
const Records kRight = press(VK_RIGHT);
const Records kEnter = press(VK_RETURN, '\r');

// The button mask says what is held after the event, and flags of 0 mean that a button changed.
// Passing MOUSE_MOVED or DOUBLE_CLICK makes it another kind of event with the button still down.
Records left_down(int x, int y, DWORD flags = 0) {
    return {mouse_record(x, y, FROM_LEFT_1ST_BUTTON_PRESSED, flags)};
}
// The console has no record type for a release: it is a mouse record with no button bit set, told
// from a plain move by what was held before it.
Records left_up(int x, int y) {
    return {mouse_record(x, y, 0)};
}
Records click(int x, int y) {
    return left_down(x, y) + left_up(x, y);
}

// These names reach the attached console even when the standard handles point elsewhere. CONOUT$
// opens the screen buffer that is active at that moment, so a handle opened before the game
// switches buffers keeps meaning the player's. The caller closes the handle; a failure gives
// INVALID_HANDLE_VALUE.
HANDLE open_console(const wchar_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

// Puts the whole sequence at the end of the input queue with a single call. It opens a handle of
// its own, so the helper threads can call it while the test's thread sits in a wait.
void inject(const Records& records) {
    HANDLE in = open_console(L"CONIN$");
    DWORD written = 0;
    WriteConsoleInputW(in, records.data(), static_cast<DWORD>(records.size()), &written);
    CloseHandle(in);
}

// Counts records of every kind, so 0 means that key releases and lone modifiers have been taken
// from the queue as well, not just the presses.
DWORD records_pending() {
    HANDLE in = open_console(L"CONIN$");
    DWORD n = 0;
    GetNumberOfConsoleInputEvents(in, &n);
    CloseHandle(in);
    return n;
}

// The first call measures, the second fills. An empty string measures 0 and comes back empty.
std::string utf8(const std::wstring& wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(std::max(n, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), s.data(), n,
                        nullptr, nullptr);
    return s;
}

std::wstring title() {
    wchar_t buffer[1024];
    const DWORD n = GetConsoleTitleW(buffer, 1024);
    return std::wstring(buffer, n);
}

// The 80x30 cells from the active buffer's window's top-left corner, and
// the buffer's state: what the player sees.
struct Shown {
    // Filled by shown() together with the cells. cursor() needs its window corner to turn buffer
    // positions into window positions.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    // 2400 cells, row after row, zeroed at first. Where the buffer is smaller than 80x30 the read
    // leaves the cells outside it at zero.
    std::vector<CHAR_INFO> cells = std::vector<CHAR_INFO>(80 * 30);

    // Cell (3, 2) is element 2 * 80 + 3 = 163. Nothing checks the range: x must be 0 to 79 and y 0
    // to 29.
    const CHAR_INFO& at(int x, int y) const { return cells[static_cast<size_t>(y * 80 + x)]; }
    // The low byte holds the text and background colours. The bits above it, which mark the halves
    // of a wide glyph, are cut off here and read by pairing().
    WORD attr(int x, int y) const { return at(x, y).Attributes & 0xFF; }
    WORD pairing(int x, int y) const {
        return at(x, y).Attributes & (COMMON_LVB_LEADING_BYTE | COMMON_LVB_TRAILING_BYTE);
    }
    // The glyphs of a row in UTF-8, the right half of a wide one skipped.
    std::string row(int y, int from = 0, int n = 80) const {
        // `from` and `n` count cells, not characters: "ab语c" takes n = 5, as 语 fills two cells and
        // is added once, from its leading half.
        std::wstring wide;
        for (int x = from; x < from + n; ++x)
            if (!(at(x, y).Attributes & COMMON_LVB_TRAILING_BYTE))
                wide += at(x, y).Char.UnicodeChar;
        return utf8(wide);
    }
    // Relative to the window's corner: with the window's top at buffer row 100, a cursor on buffer
    // row 101 is reported as y = 1.
    coordinate cursor() const {
        return {info.dwCursorPosition.X - info.srWindow.Left,
                info.dwCursorPosition.Y - info.srWindow.Top};
    }
};

Shown shown() {
    Shown s;
    // Opened afresh on each call, so it reads the game's buffer while the game has one of its own
    // in front and the player's again after a restore.
    HANDLE out = open_console(L"CONOUT$");
    GetConsoleScreenBufferInfo(out, &s.info);
    // Both corners are inside the rectangle, hence 79 and 29 for 80 by 30 cells.
    SMALL_RECT area{s.info.srWindow.Left, s.info.srWindow.Top,
                    static_cast<SHORT>(s.info.srWindow.Left + 79),
                    static_cast<SHORT>(s.info.srWindow.Top + 29)};
    ReadConsoleOutputW(out, s.cells.data(), COORD{80, 30}, COORD{0, 0}, &area);
    CloseHandle(out);
    return s;
}

// A row of the screen model as text, as Shown::row gives the console's.
std::string model_row(int y) {
    std::string row;
    for (int x = 0; x < 80; ++x) row += console_IO::screen().cell(x, y).text();
    return row;
}

// What can be set up and put back, and is compared before and after.
struct ConsoleState {
    std::wstring title;
    CONSOLE_SCREEN_BUFFER_INFO buffer{};
    CONSOLE_CURSOR_INFO cursor{};
    DWORD in_mode = 0;
    DWORD out_mode = 0;
    LONG_PTR style = 0;
};

// Title, modes, cursor and buffer are read from whatever is active now. Taken before set-up and
// again after a restore, both snapshots describe the player's buffer; taken in between, the
// game's.
ConsoleState console_state() {
    ConsoleState s;
    s.title = title();
    HANDLE out = open_console(L"CONOUT$");
    HANDLE in = open_console(L"CONIN$");
    GetConsoleScreenBufferInfo(out, &s.buffer);
    GetConsoleCursorInfo(out, &s.cursor);
    GetConsoleMode(out, &s.out_mode);
    GetConsoleMode(in, &s.in_mode);
    CloseHandle(out);
    CloseHandle(in);
    // Without a console window the style stays 0 in both snapshots, so the comparison still holds.
    if (HWND window = GetConsoleWindow()) s.style = GetWindowLongPtrW(window, GWL_STYLE);
    return s;
}

// Uses EXPECT rather than ASSERT, so one run lists every field that differs, with `when` naming
// the stage. The cursor position is compared too, so a test that moves it on purpose has to adjust
// the expected state first.
void expect_same_console(const ConsoleState& was, const ConsoleState& now, const char* when) {
    EXPECT_EQ(utf8(now.title), utf8(was.title)) << when;
    EXPECT_EQ(now.buffer.dwSize.X, was.buffer.dwSize.X) << when;
    EXPECT_EQ(now.buffer.dwSize.Y, was.buffer.dwSize.Y) << when;
    EXPECT_EQ(now.buffer.srWindow.Left, was.buffer.srWindow.Left) << when;
    EXPECT_EQ(now.buffer.srWindow.Top, was.buffer.srWindow.Top) << when;
    EXPECT_EQ(now.buffer.srWindow.Right, was.buffer.srWindow.Right) << when;
    EXPECT_EQ(now.buffer.srWindow.Bottom, was.buffer.srWindow.Bottom) << when;
    EXPECT_EQ(now.buffer.wAttributes, was.buffer.wAttributes) << when;
    EXPECT_EQ(now.buffer.dwCursorPosition.X, was.buffer.dwCursorPosition.X) << when;
    EXPECT_EQ(now.buffer.dwCursorPosition.Y, was.buffer.dwCursorPosition.Y) << when;
    EXPECT_EQ(now.cursor.bVisible, was.cursor.bVisible) << when;
    EXPECT_EQ(now.cursor.dwSize, was.cursor.dwSize) << when;
    EXPECT_EQ(now.in_mode, was.in_mode) << when;
    EXPECT_EQ(now.out_mode, was.out_mode) << when;
    EXPECT_EQ(now.style, was.style) << when;
}

// "At once" leaves room for a slow wine; "later" input comes well after that.
constexpr double kAtOnceMs = 250;
constexpr int kLaterMs = 400;

double elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

// A buffer's size and window, each set in the order the console takes it.
void size_buffer(HANDLE out, COORD size, SMALL_RECT window) {
    // A window may not reach outside its buffer, nor a buffer be smaller than its window. Going
    // from 80x30 to 60x20, the first call shrinks the window so the buffer can follow. Going back,
    // the first call is refused, the buffer grows, and the last call succeeds. That is why the
    // results are not checked.
    SetConsoleWindowInfo(out, TRUE, &window);
    SetConsoleScreenBufferSize(out, size);
    SetConsoleWindowInfo(out, TRUE, &window);
}

// Standard input and output on the console, a fresh backend, and a guard
// against waits that never end: after a while a key and a click end them,
// and the test fails.
class WindowsConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both handles are opened before any backend exists, so out_ stays on the player's buffer
        // for the whole test, whatever buffer the game shows.
        in_ = open_console(L"CONIN$");
        out_ = open_console(L"CONOUT$");
        ASSERT_NE(in_, INVALID_HANDLE_VALUE) << "no console";
        ASSERT_NE(out_, INVALID_HANDLE_VALUE) << "no console";
        std_in_ = GetStdHandle(STD_INPUT_HANDLE);
        std_out_ = GetStdHandle(STD_OUTPUT_HANDLE);
        SetStdHandle(STD_INPUT_HANDLE, in_);
        SetStdHandle(STD_OUTPUT_HANDLE, out_);
        // Records left by an earlier test would end this one's first wait.
        FlushConsoleInputBuffer(in_);
        // The start-up state: the attribute the tests expect as the default colour, and the size
        // and window that TearDown puts back.
        GetConsoleScreenBufferInfo(out_, &found_);
    }
    void TearDown() override {
        if (guard_.joinable()) {
            {
                // Set under the lock the guard waits with. Otherwise it could check `done_`, miss
                // the wake-up that follows, and sleep out its 20 seconds.
                std::lock_guard<std::mutex> lock(mutex_);
                done_ = true;
            }
            wake_.notify_all();
            guard_.join();
        }
        // Checked after the join, when the guard can no longer change it.
        EXPECT_FALSE(rescued_) << "a wait did not end by itself";
        // console_IO lets go of the backend before the backend is destroyed, so it is not left
        // with a dangling pointer.
        console_IO::set_backend(nullptr);
        console_.reset();
        SetConsoleTextAttribute(out_, found_.wAttributes);
        // A test that gave the player's buffer another size.
        size_buffer(out_, found_.dwSize, found_.srWindow);
        // The standard handles go back before in_ and out_ are closed, so they do not name closed
        // handles.
        SetStdHandle(STD_INPUT_HANDLE, std_in_);
        SetStdHandle(STD_OUTPUT_HANDLE, std_out_);
        CloseHandle(in_);
        CloseHandle(out_);
    }
    // Made on first use, after SetUp has put the standard handles on the console. A test that
    // needs another host puts its own backend in console_ first, and one that needs use_color()
    // calls it before start().
    WindowsConsole& console() {
        if (!console_) console_.reset(new WindowsConsole);
        return *console_;
    }
    // The backend under console_IO, set up as the game's start sets it up.
    void start() {
        // full_screen() acts through the current backend, so the backend has to be set first.
        console_IO::set_backend(&console());
        console_IO::full_screen();
        // Tests that loop over cases call start() once per case. The guard is started by the first
        // call alone, so its 20 seconds cover all the cases together.
        if (guard_.joinable()) return;
        guard_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            // Returns true as soon as TearDown sets `done_`, and false when the time runs out with
            // the test still going.
            if (wake_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; })) return;
            rescued_ = true;
            // A key for wait_key() and a click in the last cell for wait_left_button(), since the
            // guard cannot know which of them is stuck.
            inject(type('w') + click(79, 29));
        });
    }
    // The records are copied into the thread, so the argument may be a temporary. The caller has
    // to join the result before it goes out of scope: destroying a joinable std::thread ends the
    // program.
    std::thread inject_later(Records records, int ms = 80) {
        return std::thread([records, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            inject(records);
        });
    }

    HANDLE in_ = INVALID_HANDLE_VALUE;
    HANDLE out_ = INVALID_HANDLE_VALUE;
    HANDLE std_in_ = nullptr;
    HANDLE std_out_ = nullptr;
    CONSOLE_SCREEN_BUFFER_INFO found_{};
    std::unique_ptr<WindowsConsole> console_;
    std::thread guard_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> rescued_{false};
};

// ---- Set-up and restore ----------------------------------------------------------

TEST_F(WindowsConsoleTest, SetUpThenRestoreLeavesTheConsoleAsFound) {
    struct Case {
        const char* name;
        console_IO::ConsoleHost host;
        bool frame_fixed;
    };
    // Wine's console window is a pseudo console's hidden stand-in; as
    // conhost's own, the game sizes it and takes its sizing frame away.
    console_IO::ConsoleHost conhost = console_IO::ConsoleHost::windows();
    // Any window at all counts as one the game may size. Where there is none, `frame_fixed` is
    // false and the style is expected to stay as it was.
    conhost.sizes_window = [](HWND window) { return window != nullptr; };
    for (const Case& c : {Case{"a pseudo console", console_IO::ConsoleHost::windows(), false},
                          Case{"conhost's window", conhost, GetConsoleWindow() != nullptr}}) {
        SCOPED_TRACE(c.name);
        // Taken before the backend is even constructed, so changes made by the constructor would
        // show up as well.
        const ConsoleState before = console_state();
        console_.reset(new WindowsConsole(c.host));
        start();
        const ConsoleState during = console_state();
        EXPECT_EQ(utf8(during.title), "青穹之约!");
        EXPECT_EQ(during.buffer.dwSize.X, 80);
        EXPECT_EQ(during.buffer.dwSize.Y, 30);
        EXPECT_EQ(during.buffer.srWindow.Left, 0);
        EXPECT_EQ(during.buffer.srWindow.Top, 0);
        EXPECT_EQ(during.buffer.srWindow.Right, 79);
        EXPECT_EQ(during.buffer.srWindow.Bottom, 29);
        EXPECT_TRUE(during.cursor.bVisible);
        // Quick edit would take clicks for selecting text, processed input would turn Ctrl+C into
        // a signal, and line input would hold keys back until Enter. Windows heeds the quick edit
        // bit when ENABLE_EXTENDED_FLAGS is set with it.
        const DWORD on = ENABLE_EXTENDED_FLAGS | ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT;
        EXPECT_EQ(during.in_mode & on, on);
        EXPECT_EQ(during.in_mode & (ENABLE_QUICK_EDIT_MODE | ENABLE_PROCESSED_INPUT |
                                    ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT),
                  0u);
        if (c.frame_fixed) {
            // No sizing frame, no minimise or maximise button, the rest kept.
            EXPECT_EQ(during.style & 0x70000, 0);
            // Putting the three removed bits back must give the old style exactly. With 0x14CF0000
            // before, 0x14C80000 during the game passes; a style that lost or gained any other bit
            // does not.
            EXPECT_EQ(during.style | (before.style & 0x70000), before.style);
        } else {
            EXPECT_EQ(during.style, before.style);
        }
        // The game's screen is blank at first, whatever the player's buffer held.
        const Shown s = shown();
        for (int y = 0; y < 30; ++y) EXPECT_EQ(s.row(y), std::string(80, ' ')) << "row " << y;

        // Typed for the game, never read: not for the shell after it.
        inject(type('d') + type('i') + type('r') + kEnter);
        console().restore();
        expect_same_console(before, console_state(), "after restore");
        EXPECT_EQ(records_pending(), 0u);
        console().restore();  // a second restore changes nothing
        expect_same_console(before, console_state(), "after a second restore");
        console_IO::set_backend(nullptr);
    }
}

TEST_F(WindowsConsoleTest, ThePlayersBufferKeepsItsTextAndGetsTheLastScreenPrinted) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out_, &info);
    // The mark goes on the cursor's own row, where print_last_screen() starts printing. It is
    // therefore read back after restore() but before that call.
    const COORD mark{0, info.dwCursorPosition.Y};
    DWORD done = 0;
    // Writing characters at a position leaves the cursor alone, so the place where the last screen
    // gets printed does not move.
    WriteConsoleOutputCharacterW(out_, L"before the game", 15, mark, &done);
    start();
    console_IO::print("青穹之约！\n  ending");
    console().restore();
    wchar_t kept[15];
    ReadConsoleOutputCharacterW(out_, kept, 15, mark, &done);
    EXPECT_EQ(utf8(std::wstring(kept, 15)), "before the game");

    console().print_last_screen();
    CONSOLE_SCREEN_BUFFER_INFO after{};
    GetConsoleScreenBufferInfo(out_, &after);
    // Two lines printed where the cursor was, and the cursor below them.
    std::vector<wchar_t> line(8);
    // The cursor ends at the start of the row below the text, so the last printed line is one row
    // above it.
    const SHORT last = static_cast<SHORT>(after.dwCursorPosition.Y - 1);
    ReadConsoleOutputCharacterW(out_, line.data(), 8, COORD{0, last}, &done);
    EXPECT_EQ(utf8(std::wstring(line.data(), 8)), "  ending");
    EXPECT_EQ(after.dwCursorPosition.X, 0);
}

// ---- Output ------------------------------------------------------------------------

TEST_F(WindowsConsoleTest, CellsAttributesAndCursorFollowTheModel) {
    // `draw` runs on a freshly set-up backend and `check` gets the cells read back afterwards.
    // `shows_model_text` is false where the console cannot show the model's glyph and puts
    // something else in its cells.
    struct Case {
        const char* name;
        std::function<void()> draw;
        std::function<void(const Shown&)> check;
        bool shows_model_text = true;
    };
    using console_IO::print;
    const std::vector<Case> cases = {
        {"a wide glyph is a leading and trailing pair", [] { print("ab语c"); },
         [](const Shown& s) {
             // Five columns for four glyphs: a and b in 0 and 1, 语 in 2 and 3, c in 4, which
             // leaves the cursor in column 5. Both halves hold the same character, and the pairing
             // bits alone tell them apart.
             EXPECT_EQ(s.row(0, 0, 5), "ab语c");
             EXPECT_EQ(s.at(2, 0).Char.UnicodeChar, L'语');
             EXPECT_EQ(s.at(3, 0).Char.UnicodeChar, L'语');
             EXPECT_EQ(s.pairing(2, 0), COMMON_LVB_LEADING_BYTE);
             EXPECT_EQ(s.pairing(3, 0), COMMON_LVB_TRAILING_BYTE);
             EXPECT_EQ(s.pairing(4, 0), 0);
             EXPECT_EQ(s.cursor().x, 5);
         }},
        {"writing over the right half of a wide glyph blanks its left half",
         [] {
             print("语文");
             console_IO::mouse_move(1, 0);
             print("x");
         },
         [](const Shown& s) {
             // x lands in column 1, the right half of 语, so column 0 turns blank and loses its
             // pairing bit. 文 in columns 2 and 3 is untouched, and column 4 was blank before.
             EXPECT_EQ(s.row(0, 0, 5), " x文 ");
             EXPECT_EQ(s.pairing(0, 0), 0);
             EXPECT_EQ(s.pairing(2, 0), COMMON_LVB_LEADING_BYTE);
         }},
        {"outside the BMP: a question mark and a blank",
         [] {
             // The literal is split because b is a hexadecimal digit: written in one piece, \x80b
             // would be read as a single, too large escape.
             print(
                 "a\xF0\x9F\x98\x80"
                 "b");
         },
         [](const Shown& s) {
             // A character outside the BMP needs two UTF-16 units and a cell holds one. It still
             // takes its two columns, as ? and a blank, so b stays in column 3 and the rest of the
             // row does not shift.
             EXPECT_EQ(s.row(0, 0, 4), "a? b");
             EXPECT_EQ(s.pairing(1, 0), 0);
             EXPECT_EQ(s.pairing(2, 0), 0);
         },
         false},
        {"colours are the palette attributes, the default is the start-up one",
         [] {
             print("a");
             console_IO::set_color(green);
             print("b");
             console_IO::set_color(orange);
             print("语");
             console_IO::restore_color();
             print("c");
         },
         [this](const Shown& s) {
             // Columns: a in 0, b in 1, 语 in 2 and 3, c in 4. Both halves of the wide glyph have
             // to carry its colour.
             EXPECT_EQ(s.attr(0, 0), found_.wAttributes);
             EXPECT_EQ(s.attr(1, 0), green);
             EXPECT_EQ(s.attr(2, 0), orange);
             EXPECT_EQ(s.attr(3, 0), orange);
             EXPECT_EQ(s.attr(4, 0), found_.wAttributes);
             EXPECT_EQ(s.info.wAttributes, found_.wAttributes);
         }},
        {"a full row wraps, the cursor goes to the next one",
         [] { print("%s", std::string(80, 'x').c_str()); },
         [](const Shown& s) {
             EXPECT_EQ(s.row(0), std::string(80, 'x'));
             EXPECT_EQ(s.cursor().x, 0);
             EXPECT_EQ(s.cursor().y, 1);
         }},
        {"the cursor follows a move and a line feed",
         [] {
             console_IO::mouse_move(10, 5);
             print("ab\n  ");
         },
         [](const Shown& s) {
             EXPECT_EQ(s.row(5, 10, 2), "ab");
             EXPECT_EQ(s.cursor().x, 2);
             EXPECT_EQ(s.cursor().y, 6);
         }},
        {"from row 29 a line feed scrolls: the top row is lost",
         [] {
             for (int i = 0; i < 35; ++i) print("line %d\n", i);
             print("last");
         },
         [](const Shown& s) {
             EXPECT_EQ(s.row(0, 0, 7), "line 6 ");
             EXPECT_EQ(s.row(28, 0, 8), "line 34 ");
             EXPECT_EQ(s.row(29, 0, 5), "last ");
             EXPECT_EQ(s.cursor().x, 4);
             EXPECT_EQ(s.cursor().y, 29);
         }},
        {"a coloured line scrolls up with its colour",
         [] {
             console_IO::mouse_move(0, 29);
             console_IO::set_color(yellow);
             print("up");
             // The colour is put back before the line feed, so the row that scrolls in must be
             // blank in the default attribute while "up" keeps its yellow.
             console_IO::restore_color();
             print("\n");
         },
         [this](const Shown& s) {
             EXPECT_EQ(s.row(28, 0, 2), "up");
             EXPECT_EQ(s.attr(0, 28), yellow);
             EXPECT_EQ(s.row(29), std::string(80, ' '));
             EXPECT_EQ(s.attr(0, 29), found_.wAttributes);
         }},
        {"clear blanks the area in the default attribute and homes the cursor",
         [] {
             console_IO::set_color(white);
             print("\n\nsomething");
             console_IO::restore_color();
             console_IO::clear_screen();
         },
         [this](const Shown& s) {
             for (int y = 0; y < 30; ++y) {
                 EXPECT_EQ(s.row(y), std::string(80, ' ')) << y;
                 EXPECT_EQ(s.attr(3, y), found_.wAttributes) << y;
             }
             EXPECT_EQ(s.cursor().x, 0);
             EXPECT_EQ(s.cursor().y, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new backend, made by start(), so colours, text and cursor of the
        // previous case cannot leak into it.
        console_.reset();
        start();
        c.draw();
        const Shown s = shown();
        c.check(s);
        // And everywhere the console shows what the model holds.
        for (int y = 0; y < 30 && c.shows_model_text; ++y)
            EXPECT_EQ(s.row(y), model_row(y)) << "row " << y;
        const coordinate at = console_IO::screen().cursor();
        // The console's last column is 79, so a model cursor standing past it is expected there.
        EXPECT_EQ(s.cursor().x, std::min(at.x, 79));
        EXPECT_EQ(s.cursor().y, at.y);
        console_IO::set_backend(nullptr);
    }
}

TEST_F(WindowsConsoleTest, DefaultColourIsTheStartUpAttributeBackgroundIncluded) {
    // Changed before the backend is made, so set-up finds it as the start-up attribute. found_ was
    // read earlier and still holds the real one, which TearDown sets again.
    SetConsoleTextAttribute(out_, 0x1E);  // yellow on blue
    struct Case {
        bool colour;
        WORD green_text;
    };
    // With colours on, green replaces the whole attribute, the blue background included. With them
    // off, set_color() must leave 0x1E in place.
    for (const Case& c : {Case{true, green}, Case{false, 0x1E}}) {
        SCOPED_TRACE(c.colour ? "colours" : "NO_COLOR");
        console_.reset();
        console().use_color(c.colour);
        start();
        EXPECT_EQ(wOldColorAttrs, 0x1E);
        console_IO::print("a");
        console_IO::set_color(green);
        console_IO::print("b");
        console_IO::restore_color();
        console_IO::print("c");
        const Shown s = shown();
        EXPECT_EQ(s.attr(0, 0), 0x1E);
        EXPECT_EQ(s.attr(1, 0), c.green_text);
        EXPECT_EQ(s.attr(2, 0), 0x1E);
        EXPECT_EQ(s.attr(40, 20), 0x1E) << "blank cells";
        EXPECT_EQ(s.info.wAttributes, 0x1E);
        console().restore();
        CONSOLE_SCREEN_BUFFER_INFO after{};
        GetConsoleScreenBufferInfo(out_, &after);
        EXPECT_EQ(after.wAttributes, 0x1E);
        console_IO::set_backend(nullptr);
    }
}

// ---- Keys ---------------------------------------------------------------------------

TEST_F(WindowsConsoleTest, EachOfTheseIsAKey) {
    struct Case {
        const char* name;
        Records records;
    };
    const std::vector<Case> cases = {
        {"a letter", type('a')},
        {"Ctrl+C", kCtrlC},
        {"an arrow", kUp},
        {"Enter", kEnter},
        {"a function key", press(VK_F1)},
        {"a character from an input method", press(VK_PROCESSKEY, L'语')},
        {"a key held down: only its presses", {key_record('K', 'k', true)}},
    };
    start();
    for (const Case& c : cases) {
        // The records are queued before the wait starts, so a wait that works returns at once and
        // its time can be held against kAtOnceMs.
        inject(c.records);
        const auto t0 = std::chrono::steady_clock::now();
        console().wait_key();
        EXPECT_LT(elapsed_ms(t0), kAtOnceMs) << c.name;
        // The wait has to take the key's release and lone modifiers too; anything left over would
        // be there for the next case's wait.
        EXPECT_EQ(records_pending(), 0u) << c.name;
    }
}

TEST_F(WindowsConsoleTest, KeysTypedDuringAPauseWaitForTheNextKeyWait) {
    start();
    // The key arrives at about 50 ms, well inside the 200 ms pause, so a pause that read input
    // would have taken it.
    std::thread t = inject_later(type('p'), 50);
    console().sleep_ms(200);
    t.join();
    EXPECT_GT(records_pending(), 0u) << "a pause reads nothing";
    const auto t0 = std::chrono::steady_clock::now();
    console().wait_key();
    EXPECT_LT(elapsed_ms(t0), kAtOnceMs);
}

TEST_F(WindowsConsoleTest, RecordsThatAreNoKeys) {
    INPUT_RECORD focus{};
    focus.EventType = FOCUS_EVENT;
    focus.Event.FocusEvent.bSetFocus = TRUE;
    INPUT_RECORD menu{};
    menu.EventType = MENU_EVENT;
    INPUT_RECORD size{};
    size.EventType = WINDOW_BUFFER_SIZE_EVENT;
    size.Event.WindowBufferSizeEvent.dwSize = COORD{80, 30};
    struct Case {
        const char* name;
        Records records;
    };
    const std::vector<Case> cases = {
        {"a key let go", {key_record('A', 'a', false)}},
        {"a click and a move", click(5, 5) + Records{mouse_record(6, 6, 0, MOUSE_MOVED)}},
        {"Shift, Ctrl and Alt alone", press(VK_SHIFT, 0, SHIFT_PRESSED) +
                                          press(VK_CONTROL, 0, LEFT_CTRL_PRESSED) +
                                          press(VK_MENU, 0, LEFT_ALT_PRESSED)},
        {"focus, menu and size", {focus, menu, size}},
    };
    start();
    for (const Case& c : cases) {
        // These records lie in the queue from the start, while a real key follows only after 400
        // ms. If any of them counted as a key, the wait would end almost at once, far below the
        // 390 ms demanded. The 10 ms allow for the timer and for the clock being read after the
        // thread has started.
        inject(c.records);
        std::thread t = inject_later(type('k'), kLaterMs);
        const auto t0 = std::chrono::steady_clock::now();
        console().wait_key();
        EXPECT_GE(elapsed_ms(t0), kLaterMs - 10) << c.name;
        t.join();
    }
}

// ---- Clicks -------------------------------------------------------------------------

TEST_F(WindowsConsoleTest, ClickCellsComeStraightFromThePosition) {
    start();
    // The two opposite corners show that no offset or limit creeps in; the other two are cells
    // inside the screen.
    for (const coordinate at :
         {coordinate{0, 0}, coordinate{79, 29}, coordinate{14, 29}, coordinate{43, 2}}) {
        std::thread t = inject_later(click(at.x, at.y), 30);
        const coordinate got = console().wait_left_button();
        t.join();
        EXPECT_EQ(got.x, at.x);
        EXPECT_EQ(got.y, at.y);
    }
}

// While a click is awaited the cursor stands where the keys act, and the
// game goes on from its own cursor afterwards.
TEST_F(WindowsConsoleTest, TheCursorStandsOnTheSelectedValueWhileAClickIsAwaited) {
    start();
    draw_allocation_screen();
    coordinate first{-1, -1}, second{-1, -1};
    // The player's steps: after 100 ms look at the cursor and press Down, after another 150 ms
    // look again and press Right. The test reads `first` and `second` after the join, so they need
    // no lock.
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        first = shown().cursor();
        inject(kDown);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        second = shown().cursor();
        inject(kRight);
    });
    const coordinate at = console().wait_left_button();
    t.join();
    // Down moves the selection from subject 0 to subject 1 without ending the wait. Right then
    // acts as that subject's plus, so the wait returns the plus cell as if it had been clicked.
    EXPECT_EQ(at.x, click_layout::plus_of(1).x);
    EXPECT_EQ(at.y, click_layout::plus_of(1).y);
    const int units = click_layout::kLevel.last;
    const int first_row = click_layout::kFirstSubjectRow;
    EXPECT_EQ(first.x, units) << "the cursor on 语文's value";
    EXPECT_EQ(first.y, first_row);
    EXPECT_EQ(second.x, units) << "the cursor follows the selection";
    EXPECT_EQ(second.y, first_row + 1);
    const coordinate after = shown().cursor();  // the game goes on from its own cursor
    EXPECT_EQ(after.x, 0);
    EXPECT_EQ(after.y, 7);
}

TEST_F(WindowsConsoleTest, ReadByteGivesTypedCharacters) {
    start();
    // Each key comes as a press and a release with the same character. If releases counted too,
    // the four reads would give "--11" instead of "-12x".
    inject(type('-') + type('1') + type('2') + type('x'));
    std::string got;
    for (int i = 0; i < 4; ++i) got += static_cast<char>(console().read_byte());
    EXPECT_EQ(got, "-12x");
}

// ---- The window too small ------------------------------------------------------------

// Makes the game's buffer and window columns x rows, as a player or a
// terminal resizing it would.
void resize_game_buffer(SHORT columns, SHORT rows) {
    // Acts on the buffer that is active when called, so it has to come after the game's set-up to
    // reach the game's buffer.
    HANDLE out = open_console(L"CONOUT$");
    size_buffer(out, COORD{columns, rows},
                SMALL_RECT{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)});
    CloseHandle(out);
}

// Waits up to five seconds for row 2 of the console to start with `text`.
bool shows_soon(const std::string& text) {
    for (int i = 0; i < 100; ++i) {
        // Compares the start of the row's UTF-8 bytes, so whatever follows `text` on the row does
        // not matter.
        if (shown().row(2).compare(0, text.size(), text) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A player who makes the window 60x20 and then 80x30 again, then presses
// a key: *notice and *back tell whether the notice came, and then the game
// again, its top row starting with `top`.
std::thread shrink_then_grow(std::string top, std::function<void()> press, bool* notice,
                             bool* back) {
    // The lambda copies the strings and the two pointers, not the flags, so the caller's bools
    // must outlive the thread and may be read once it is joined.
    return std::thread([=] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        resize_game_buffer(60, 20);
        *notice = shows_soon("现在：60 列，20 行");
        resize_game_buffer(80, 30);
        // top.size() is in bytes but row() counts cells, which is enough because no glyph here
        // takes more cells than bytes. "青穹之约 ab " is 16 bytes and 12 cells, so 16 cells are read
        // and their first 16 bytes compared.
        for (int i = 0; i < 100 && !*back; ++i) {
            *back =
                shown().row(0, 0, static_cast<int>(top.size())).compare(0, top.size(), top) == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Pressed last, so the game's wait is still running through both changes of size and ends
        // after the game's screen has been looked for.
        press();
    });
}

TEST_F(WindowsConsoleTest, ASmallerWindowShowsTheNoticeThenTheGameAgain) {
    start();
    console_IO::set_color(green);
    console_IO::print("青穹之约 ab\n");
    console_IO::restore_color();
    console_IO::print("  第二行");
    bool notice = false, back = false;
    std::thread player = shrink_then_grow(
        "青穹之约 ab ", [] { inject(type('k')); }, &notice, &back);
    console().wait_key();
    player.join();
    EXPECT_TRUE(notice);
    EXPECT_TRUE(back);
    const Shown s = shown();
    // Nothing is printed after the notice, so text, colour and cursor all have to come back by
    // themselves. The cursor belongs in column 8, after two blanks and three wide glyphs.
    EXPECT_EQ(s.row(0, 0, 12), "青穹之约 ab ");
    EXPECT_EQ(s.attr(0, 0), green);
    EXPECT_EQ(s.row(1, 0, 8), "  第二行");
    EXPECT_EQ(s.cursor().x, 8);
    EXPECT_EQ(s.cursor().y, 1);
}

// ---- Transcript and piped input --------------------------------------------------------

std::string encoded(const char* utf8) {
    // The text as the game writes it to a file or pipe, in the locale's encoding, so the expected
    // bytes match on systems with different code pages.
    std::string s;
    console_IO::encode(utf8, console_IO::locale_encoding(), s);
    return s;
}

// Ends when ReadFile fails, which for a pipe is once every write handle is closed and the data
// used up. The caller must close its write end first, or this blocks for good.
std::string read_all(HANDLE pipe) {
    std::string all;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) all.append(buffer, got);
    return all;
}

TEST_F(WindowsConsoleTest, PlainTranscriptWhenOutputIsNotAConsole) {
    HANDLE read_end = nullptr, write_end = nullptr;
    // The pipe is read after the game has finished, on the same thread, so its buffer has to hold
    // the whole transcript. With 64 KB no write has to wait for a reader.
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 1 << 16));
    SetStdHandle(STD_OUTPUT_HANDLE, write_end);
    const ConsoleState before = console_state();
    {
        WindowsConsole c;
        console_IO::set_backend(&c);
        console_IO::full_screen();
        ConsoleState during = console_state();
        during.in_mode = before.in_mode;  // keys and clicks still come from the console
        expect_same_console(before, during, "a transcript leaves the console's output alone");
        console_IO::clear_screen();
        console_IO::set_color(yellow);
        console_IO::print("语文");
        console_IO::mouse_move(30, 6);
        console_IO::restore_color();
        console_IO::print("\nx");
        console_IO::pause(0);
        console_IO::print("\nend");  // the game's last line, never flushed by a wait
        c.restore();
        console_IO::set_backend(nullptr);
    }
    CloseHandle(write_end);
    SetStdHandle(STD_OUTPUT_HANDLE, out_);
    // Clearing, colours and the cursor move leave no trace in a transcript: just the printed text
    // and its line feeds come through.
    EXPECT_EQ(read_all(read_end), encoded("语文\nx\nend"));
    CloseHandle(read_end);
}

// A game whose standard input is a pipe the test writes to; it draws on
// the console.
struct PipedGame {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    std::unique_ptr<WindowsConsole> c;
    PipedGame() {
        // Aborts rather than asserts: GoogleTest's ASSERT macros cannot be used in a constructor,
        // and in a death test an abort is not the exit code 1 that is expected.
        if (!CreatePipe(&read_end, &write_end, nullptr, 0)) std::abort();
        SetStdHandle(STD_INPUT_HANDLE, read_end);
        SetStdHandle(STD_OUTPUT_HANDLE, open_console(L"CONOUT$"));
        // Made after both standard handles are in place, so the backend finds the pipe as its
        // input and the console as its output.
        c.reset(new WindowsConsole);
        c->setup();
    }
    void type(const std::string& bytes) {
        DWORD written = 0;
        if (!WriteFile(write_end, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr))
            std::abort();
    }
    void close() {
        // The game still gets what was typed before this, then the end of input. With write_end
        // null, a later type() would abort.
        CloseHandle(write_end);
        write_end = nullptr;
    }
};

std::string sgr(int x, int y, char end) {
    // A terminal's SGR mouse report: button 0, then column and row counted from 1, then M for a
    // press or m for a release. sgr(43, 2, 'M') gives ESC[<0;44;3M.
    return "\x1b[<0;" + std::to_string(x + 1) + ";" + std::to_string(y + 1) + end;
}

// The allocation screen, where a held button counts again, drawn by the
// game's console on `c`.
void show_allocation_screen(WindowsConsole& c) {
    console_IO::set_backend(&c);
    // The rows have to match the real screen, since clicks go by position. The first subject is on
    // row 2, and its + is in column 43: 23 blanks, 10 cells of label, then 3 + 1 + 3 + 1 + 2 cells
    // before it.
    console_IO::mouse_move(0, 2);
    for (const char* name : {"语文", "数学", "英语", "综合"})
        console_IO::print("                       %s点数：   -   0  +\n", name);
    console_IO::print("                              开始！\n");
    console_IO::set_click_wait(console_IO::ClickWait::allocation);
}

TEST_F(WindowsConsoleTest, KeysAndClicksFromAPipe) {
    PipedGame game;
    show_allocation_screen(*game.c);
    // A press without its release, so the button still counts as held when the second wait starts
    // and that wait returns the same cell with nothing new in the pipe.
    game.type(sgr(43, 2, 'M'));
    coordinate at = game.c->wait_left_button();
    EXPECT_EQ(at.x, 43);
    EXPECT_EQ(at.y, 2);
    // Held, it repeats from the pipe as from the console.
    const auto t0 = std::chrono::steady_clock::now();
    at = game.c->wait_left_button();
    EXPECT_GE(elapsed_ms(t0), console_IO::kFirstRepeatMs - 10);
    EXPECT_EQ(at.x, 43);
    // Lets the button go before the key, so no repeat is pending for the waits that follow.
    game.type(sgr(43, 2, 'm') + "k");
    game.c->wait_key();
    // A lone escape is a key once its sequence has had time to come.
    game.type("\x1b");
    const auto t1 = std::chrono::steady_clock::now();
    game.c->wait_key();
    EXPECT_GE(elapsed_ms(t1), console_IO::kEscapeTimeoutMs - 10);
    EXPECT_LT(elapsed_ms(t1), 1000);
    // Two keys in one write and a click whose release came too: the keys
    // are one wait, the click does not count.
    game.type("ab" + sgr(5, 5, 'M') + sgr(5, 5, 'm'));
    // One wait takes both keys and the finished click at (5, 5). The next wait must therefore
    // return the press at (6, 6); a 5 would mean that the old click had been kept.
    game.c->wait_key();
    game.type(sgr(6, 6, 'M'));
    EXPECT_EQ(game.c->wait_left_button().x, 6);
    game.c->restore();
}

TEST_F(WindowsConsoleTest, WithKeysFromAPipeTheConsoleStillTellsOfItsSize) {
    PipedGame game;
    // PipedGame has already called setup(), so the backend is put in place without full_screen().
    console_IO::set_backend(game.c.get());
    console_IO::print("piped");
    bool notice = false, back = false;
    std::thread player = shrink_then_grow(
        "piped", [&] { game.type("k"); }, &notice, &back);
    game.c->wait_key();
    player.join();
    EXPECT_TRUE(notice);
    EXPECT_TRUE(back);
    game.c->restore();
}

// What the game tells a player who leaves early: last on standard error.
constexpr char kNote[] = "qq-leaving-note";

void play_from_a_pipe_until_it_ends() {
    // Set first, so the note is known however early the game ends.
    console_IO::set_leaving_note(kNote);
    PipedGame game;
    game.type("k");
    game.c->wait_key();
    game.close();
    game.c->wait_key();  // nothing more: the input has ended
}

// The button goes down and the input ends after the press has counted
// `counts` times: the press itself still counts, a repeat does not.
void hold_the_button_then_close_the_input(int counts) {
    PipedGame game;
    show_allocation_screen(*game.c);
    game.type(sgr(43, 2, 'M'));
    // With counts at 0 the input closes before the first wait, but the press is already in the
    // pipe and has to be returned once.
    if (counts == 0) game.close();
    for (int counted = 0;;) {  // as the allocation screen reads clicks
        game.c->wait_left_button();
        if (++counted == counts) game.close();
        // For counts of 0 and 3 this allows 1 and 3 returns. One more would be a repeat from a
        // closed input, and the abort then makes the expected exit code 1 fail.
        if (counted > std::max(counts, 1)) std::abort();  // a repeat after the end
        game.c->sleep_ms(100);
    }
}

void wait_with_no_standard_input() {
    SetStdHandle(STD_INPUT_HANDLE, nullptr);
    SetStdHandle(STD_OUTPUT_HANDLE, open_console(L"CONOUT$"));
    WindowsConsole c;
    c.setup();
    c.wait_key();
}

using WindowsConsoleDeathTest = WindowsConsoleTest;

// GoogleTest runs suites whose names end in DeathTest before the others. On Windows each
// EXPECT_EXIT starts the test program again as a child, which runs this test up to that statement.
// The child shares the console with this process, so the state it leaves there can be compared
// here.
TEST_F(WindowsConsoleDeathTest, EndOfInputRestoresAndExitsWithOne) {
    const ConsoleState before = console_state();
    const std::string message = encoded("输入已关闭");
    // The pattern lets the message go on to the end of its line and requires the note to be the
    // last thing on standard error.
    EXPECT_EXIT(play_from_a_pipe_until_it_ends(), ::testing::ExitedWithCode(1),
                message + ".*\n" + kNote + "\n$");
    for (int counts : {0, 3})
        EXPECT_EXIT(hold_the_button_then_close_the_input(counts), ::testing::ExitedWithCode(1),
                    message)
            << "closed after " << counts << " counts";
    EXPECT_EXIT(wait_with_no_standard_input(), ::testing::ExitedWithCode(1), message);
    expect_same_console(before, console_state(), "after the games ended");
}

void write_to_a_closed_pipe() {
    console_IO::set_leaving_note(kNote);
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, nullptr, 0)) std::abort();
    CloseHandle(read_end);  // nobody will read the transcript
    SetStdHandle(STD_OUTPUT_HANDLE, write_end);
    SetStdHandle(STD_INPUT_HANDLE, open_console(L"CONIN$"));
    // Static, so the backend console_IO points to outlives this function should it return instead
    // of ending the process.
    static WindowsConsole c;
    console_IO::set_backend(&c);
    console_IO::full_screen();
    console_IO::print("a");
    // Brings the write about: the transcript is flushed when the game waits, so print() by itself
    // need not touch the pipe yet.
    console_IO::pause(0);
}

TEST_F(WindowsConsoleDeathTest, ATranscriptThatCannotBeWrittenEndsTheGame) {
    const ConsoleState before = console_state();
    EXPECT_EXIT(write_to_a_closed_pipe(), ::testing::ExitedWithCode(1),
                encoded("写不出去") + ".*\n" + kNote + "\n$");
    expect_same_console(before, console_state(), "after the write failed");
}

void quit_from_the_notice() {
    console_IO::set_leaving_note(kNote);
    SetStdHandle(STD_INPUT_HANDLE, open_console(L"CONIN$"));
    SetStdHandle(STD_OUTPUT_HANDLE, open_console(L"CONOUT$"));
    WindowsConsole c;
    c.setup();
    resize_game_buffer(60, 20);
    // Both keys are queued before the wait. The notice must pass over x and quit at q.
    inject(type('x') + type('q'));
    c.wait_key();
}

TEST_F(WindowsConsoleDeathTest, QFromTheTooSmallNoticeQuits) {
    ConsoleState before = console_state();
    EXPECT_EXIT(quit_from_the_notice(), ::testing::ExitedWithCode(1),
                encoded("窗口太小") + ".*\n" + kNote + "\n$");
    // Made smaller during the game, as a terminal does it: the player's
    // buffer takes the window's size as it is now.
    before.buffer.dwSize = COORD{60, 20};
    before.buffer.srWindow = SMALL_RECT{0, 0, 59, 19};
    expect_same_console(before, console_state(), "after quitting");
}

constexpr DWORD kCrashCode = 0xE0514951;

// The filter that was there before the game's: the game's must pass the
// crash on to it. Ending the process here also keeps a debugger away.
LONG WINAPI end_crashed_process(EXCEPTION_POINTERS* info) {
    TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_CONTINUE_SEARCH;
}

void crash_after_setup(bool by_abort) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    // Installed before setup(), so the game's filter finds it as the previous one. The process
    // then ends with the exception's own code, which the test checks.
    SetUnhandledExceptionFilter(end_crashed_process);
    SetStdHandle(STD_INPUT_HANDLE, open_console(L"CONIN$"));
    SetStdHandle(STD_OUTPUT_HANDLE, open_console(L"CONOUT$"));
    static WindowsConsole c;
    c.setup();
    if (by_abort) std::abort();
    RaiseException(kCrashCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

TEST_F(WindowsConsoleDeathTest, ACrashRestoresTheConsole) {
    const ConsoleState before = console_state();
    EXPECT_EXIT(crash_after_setup(false), ::testing::ExitedWithCode(static_cast<int>(kCrashCode)),
                "");
    expect_same_console(before, console_state(), "after an exception");
    // The C runtime's abort() ends the process with code 3. The empty pattern accepts any output.
    EXPECT_EXIT(crash_after_setup(true), ::testing::ExitedWithCode(3), "");
    expect_same_console(before, console_state(), "after abort");
}

// Windows tells a process of Ctrl+Break, or of its window closing, by
// starting a thread at CtrlRoutine in it; so does this.
void send_console_event(DWORD event) {
    auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine")));
    // Code 2 is not the status the tests expect, so a missing routine shows as a failure.
    if (routine == nullptr) std::exit(2);
    CreateThread(nullptr, 0, routine, reinterpret_cast<void*>(static_cast<DWORD_PTR>(event)), 0,
                 nullptr);
}

void console_event_after_setup(DWORD event) {
    console_IO::set_leaving_note(kNote);
    SetStdHandle(STD_INPUT_HANDLE, open_console(L"CONIN$"));
    SetStdHandle(STD_OUTPUT_HANDLE, open_console(L"CONOUT$"));
    static WindowsConsole c;
    c.setup();
    send_console_event(event);
    // Far longer than the handler needs. If the process has not ended by then, the function
    // returns and the death test fails.
    c.sleep_ms(10000);  // the game goes on meanwhile
}

TEST_F(WindowsConsoleDeathTest, CtrlBreakAndClosingTheWindowRestoreAndEndTheProcess) {
    const ConsoleState before = console_state();
    // The status is an unsigned value above INT_MAX, while GoogleTest compares exit codes as int.
    const int status = static_cast<int>(STATUS_CONTROL_C_EXIT);
    // Then how to continue the game, as the last line.
    const std::string note = std::string("^") + kNote + "\n$";
    EXPECT_EXIT(console_event_after_setup(CTRL_BREAK_EVENT), ::testing::ExitedWithCode(status),
                note);
    expect_same_console(before, console_state(), "after Ctrl+Break");
    EXPECT_EXIT(console_event_after_setup(CTRL_CLOSE_EVENT), ::testing::ExitedWithCode(status),
                note);
    expect_same_console(before, console_state(), "after closing the window");
}

// The game writing its transcript as fast as it can when Ctrl+Break comes.
void ctrl_break_while_writing(const std::string& path) {
    // CREATE_ALWAYS empties a file left by an earlier run, whose lines would otherwise mix with
    // this one's.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              0, nullptr);
    SetStdHandle(STD_OUTPUT_HANDLE, file);
    SetStdHandle(STD_INPUT_HANDLE, open_console(L"CONIN$"));
    static WindowsConsole c;
    console_IO::set_backend(&c);
    console_IO::full_screen();
    const std::string filler(60, '.');
    for (int i = 0;; ++i) {
        console_IO::print("line %d %s\n", i, filler.c_str());
        if (i % 3 == 2) console_IO::pause(0);
        if (i == 2000) send_console_event(CTRL_BREAK_EVENT);
    }
}

TEST_F(WindowsConsoleDeathTest, CtrlBreakWhileTheTranscriptIsWrittenLosesOrRepeatsNoLine) {
    const std::string path = temp_path("qq_ctrl_break_transcript.txt");
    EXPECT_EXIT(ctrl_break_while_writing(path),
                ::testing::ExitedWithCode(static_cast<int>(STATUS_CONTROL_C_EXIT)), "");
    // The handler's restore and the game's writes take turns: whole lines
    // in order, once each, the last one perhaps cut short.
    const std::string all = read_file(path);
    std::remove(path.c_str());
    const std::string filler(60, '.');
    int lines = 0;
    for (std::size_t at = 0; at < all.size(); ++lines) {
        const std::string line = "line " + std::to_string(lines) + " " + filler + "\n";
        const std::string here = all.substr(at, line.size());
        // A mismatch is accepted in one place: at the very end of the file, where what is left
        // must be the beginning of the expected line. A lost or repeated line in the middle fails
        // the first check. The break skips the ++lines, so `lines` counts whole lines.
        if (here != line) {
            EXPECT_EQ(at + here.size(), all.size()) << "line " << lines << " reads: " << here;
            EXPECT_EQ(line.compare(0, here.size(), here), 0) << "the last line reads: " << here;
            break;
        }
        at += line.size();
    }
    EXPECT_GE(lines, 2000);
}

// No buffer of its own (the console could not make one): the game draws in
// place, where the player's window shows, and the player's buffer keeps its
// size and its scroll-back; too small a window gets the notice until the
// player makes it bigger (a window grown within its buffer sends no size
// record: the focus coming back is enough).
HANDLE no_buffer_of_its_own() {
    // Leaves an error code behind, as a failed system call would, for a caller that asks for the
    // reason.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
}

TEST_F(WindowsConsoleTest, WithoutABufferOfItsOwnTheGameDrawsInPlace) {
    struct Case {
        const char* name;
        SMALL_RECT window;
    };
    for (const Case& c : {Case{"a window of 80x30", {0, 100, 79, 129}},
                          Case{"a window of 70x20, made bigger", {0, 100, 69, 119}}}) {
        SCOPED_TRACE(c.name);
        // A buffer of 200 rows with the window in the middle, so there is text both above and
        // below the area the game may draw in.
        size_buffer(out_, COORD{80, 200}, c.window);
        DWORD done = 0;
        WriteConsoleOutputCharacterW(out_, L"scroll-back", 11, COORD{0, 3}, &done);
        WriteConsoleOutputCharacterW(out_, L"below", 5, COORD{0, 180}, &done);
        const ConsoleState before = console_state();
        bool notice = false;
        std::thread player;
        // The narrower window makes set-up wait behind the notice, so the player has to be running
        // before start(). It waits for the notice, enlarges the window, then sends the focus
        // record that makes the game look again.
        if (c.window.Right < 79) {
            player = std::thread([&] {
                notice = shows_soon("现在：70 列，20 行");
                const SMALL_RECT bigger{0, 100, 79, 129};
                SetConsoleWindowInfo(out_, TRUE, &bigger);
                INPUT_RECORD focus{};
                focus.EventType = FOCUS_EVENT;
                focus.Event.FocusEvent.bSetFocus = TRUE;
                inject({focus});
            });
        }
        console_IO::ConsoleHost host = console_IO::ConsoleHost::windows();
        host.make_buffer = no_buffer_of_its_own;
        console_.reset(new WindowsConsole(host));
        start();
        // Joined before `notice` is read, as the thread writes it without a lock.
        if (player.joinable()) player.join();
        EXPECT_EQ(notice, c.window.Right < 79);
        console_IO::print("青穹之约\n  in place");
        const ConsoleState during = console_state();
        EXPECT_EQ(during.buffer.dwSize.X, 80);
        EXPECT_EQ(during.buffer.dwSize.Y, 200);
        EXPECT_EQ(during.buffer.srWindow.Top, 100);
        const Shown s = shown();
        EXPECT_EQ(s.row(0, 0, 10), "青穹之约  ");
        EXPECT_EQ(s.row(1, 0, 10), "  in place");
        EXPECT_EQ(s.cursor().y, 1);
        console().restore();
        console().print_last_screen();  // nothing: the buffer shows it still
        ConsoleState after = console_state();
        EXPECT_EQ(after.buffer.dwCursorPosition.Y, 101);
        ConsoleState was = before;
        // In place, the game's cursor is expected to stay where the game left it, and the player's
        // enlarged window stays large. Both are put into the expected state, so the rest can be
        // compared strictly.
        was.buffer.dwCursorPosition = after.buffer.dwCursorPosition;
        was.buffer.srWindow = SMALL_RECT{0, 100, 79, 129};
        expect_same_console(was, after, "after the game");
        wchar_t kept[11];
        ReadConsoleOutputCharacterW(out_, kept, 11, COORD{0, 3}, &done);
        EXPECT_EQ(utf8(std::wstring(kept, 11)), "scroll-back");
        ReadConsoleOutputCharacterW(out_, kept, 5, COORD{0, 180}, &done);
        EXPECT_EQ(utf8(std::wstring(kept, 5)), "below");
        console_IO::set_backend(nullptr);
        console_.reset();
    }
}

// ---- A whole game ------------------------------------------------------------------------

// The real console under the game, with a player who types into the
// console just before the game waits, as a player ahead of the game does.
class Player final : public console_IO::Backend {
  public:
    enum class Need { key, click };
    // Holds a reference, so `real` must outlive the player. All calls are passed on unchanged
    // except the two waits, which run the hook first.
    Player(WindowsConsole& real, std::function<void(Need)> before_wait)
        : real_(real), before_wait_(std::move(before_wait)) {}

    console_IO::Encoding encoding() const override { return real_.encoding(); }
    std::uint16_t setup() override { return real_.setup(); }
    void text(const console_IO::TextRun& run) override { real_.text(run); }
    void line_feed() override { real_.line_feed(); }
    void move_cursor(int x, int y) override { real_.move_cursor(x, y); }
    void clear() override { real_.clear(); }
    void set_color(std::uint16_t attr) override { real_.set_color(attr); }
    void default_color() override { real_.default_color(); }
    void sleep_ms(int ms) override { real_.sleep_ms(ms); }
    void wait_key() override {
        // Input the hook injects is in the queue before the real wait begins. A hook that throws
        // leaves the game without the wait having started.
        before_wait_(Need::key);
        real_.wait_key();
    }
    coordinate wait_left_button() override {
        before_wait_(Need::click);
        return real_.wait_left_button();
    }
    int read_byte() override { return real_.read_byte(); }

  private:
    WindowsConsole& real_;
    std::function<void(Need)> before_wait_;
};

// Thrown from the hook to leave new_game() at its first wait, with the screen as it stood then.
struct Stop {};

TEST_F(WindowsConsoleTest, TheAllocationScreenCellByCell) {
    reset_game_globals(1);
    Player player(console(), [](Player::Need) { throw Stop{}; });
    // Set up by hand, as start() would put the console itself under console_IO instead of the
    // player. No guard runs here either, so the game is not held to its 20 seconds.
    console_IO::set_backend(&player);
    console_IO::full_screen();
    EXPECT_THROW(new_game(), Stop);
    const Shown s = shown();
    // 23 blanks, five wide glyphs in 10 cells and 47 blanks make the full 80, so stray text
    // anywhere on the row would fail.
    EXPECT_EQ(s.row(0), "                       青穹之约！" + std::string(47, ' '));
    EXPECT_EQ(s.attr(23, 0), indigo);
    EXPECT_EQ(s.pairing(23, 0), COMMON_LVB_LEADING_BYTE);
    EXPECT_EQ(s.pairing(24, 0), COMMON_LVB_TRAILING_BYTE);
    EXPECT_EQ(s.attr(15, 1), found_.wAttributes);
    const char* labels[4] = {"语文", "数学", "英语", "综合"};
    const WORD shades[4] = {yellow, orange, indigo, purple};
    for (int i = 0; i < 4; ++i) {
        const int y = 2 + i;
        EXPECT_EQ(s.row(y),
                  std::string(23, ' ') + labels[i] + "点数：   -   0  +" + std::string(36, ' '));
        EXPECT_EQ(s.row(y, 36, 1), "-");
        EXPECT_EQ(s.row(y, 39, 2), " 0");
        EXPECT_EQ(s.row(y, 43, 1), "+");
        EXPECT_EQ(s.attr(36, y), shades[i]);
        EXPECT_EQ(s.attr(43, y), shades[i]);
    }
    EXPECT_EQ(s.row(6), std::string(30, ' ') + "开始！" + std::string(44, ' '));
    EXPECT_EQ(s.attr(30, 6), found_.wAttributes);
    EXPECT_EQ(s.cursor().x, 0);
    EXPECT_EQ(s.cursor().y, 7);
    for (int y = 7; y < 30; ++y) EXPECT_EQ(s.row(y), std::string(80, ' ')) << y;
}

TEST_F(WindowsConsoleTest, ASeededGameReachesAnEndingAndLeavesTheConsoleAsFound) {
    const ConsoleState before = console_state();
    reset_game_globals(20240607);
    // 5 points on each subject: keys for three, clicks on "+" for 综合.
    std::vector<Records> allocation;
    for (int subject = 0; subject < 3; ++subject) {
        // The first subject is selected from the start, so it needs no Down. Each subject gets one
        // entry here and four more below: five points, with one entry for each click wait.
        allocation.push_back(subject == 0 ? kRight : kDown + kRight);
        for (int i = 0; i < 4; ++i) allocation.push_back(kRight);
    }
    // 综合 is the fourth subject, on row 2 + 3 = 5. The press comes without its release, which goes
    // in front of the next entry's press.
    allocation.push_back(kDown + left_down(43, 5));
    for (int i = 0; i < 4; ++i) allocation.push_back(left_up(43, 5) + left_down(43, 5));
    // Releases the button and starts the game. That makes 15 + 1 + 4 + 1 = 21 entries in all.
    allocation.push_back(left_up(43, 5) + kEnter);
    size_t allocated = 0;

    const std::vector<Records> day_keys = {type('k'), kCtrlC, kUp, kEnter, type(' ')};
    int key_waits = 0, questions = 0, waits_at_a_question = 0;
    bool default_colour_at_every_key = true, prompt_always_shown = true;
    bool button_down = false;
    Player player(console(), [&](Player::Need need) {
        const Shown s = shown();
        // A button pressed at the last wait is let go ahead of any new input, so it is not still
        // held in the next wait.
        const Records release = button_down ? left_up(8, 29) : Records{};
        button_down = false;
        if (need == Player::Need::key) {
            // A key wait lies between questions, so the next click wait after it counts as the
            // first of a new one.
            waits_at_a_question = 0;
            if (s.info.wAttributes != found_.wAttributes) default_colour_at_every_key = false;
            // Goes through the five keys in turn, Ctrl+C among them, which the game has to take as
            // a key like the others.
            inject(release + day_keys[static_cast<size_t>(key_waits++) % day_keys.size()]);
            return;
        }
        // The click waits of the allocation screen come first. Once its entries are used up, each
        // click wait is a question.
        if (allocated < allocation.size()) {
            inject(allocation[allocated++]);
            return;
        }
        if (s.row(29, 0, 22) != "     ( Yes )    ( No )") prompt_always_shown = false;
        // First a click beside the answers, which the game ignores; then
        // Yes, by a click or by a key in turn.
        if (waits_at_a_question++ == 0) {
            ++questions;
            // Column 14 lies in the gap between ( Yes ) in columns 5 to 11 and ( No ) from column
            // 16. The game must wait again, and that second wait gets the answer.
            inject(release + left_down(14, 29));
            button_down = true;
        } else if (questions % 2 == 0) {
            inject(release + left_down(8, 29));
            button_down = true;
        } else {
            inject(release + type('y'));
        }
    });
    console_IO::set_backend(&player);
    console_IO::full_screen();
    new_game();

    // Entries left over would mean that the game left the allocation screen early.
    EXPECT_EQ(allocated, allocation.size());
    EXPECT_GE(key_waits, 100);
    EXPECT_GE(questions, 1);
    EXPECT_TRUE(default_colour_at_every_key);
    EXPECT_TRUE(prompt_always_shown);
    const Shown s = shown();
    std::string screen;
    for (int y = 0; y < 30; ++y) {
        EXPECT_EQ(s.row(y), model_row(y)) << "row " << y;
        screen += s.row(y) + "\n";
    }
    // One of the three endings, then the closing rule.
    int endings = 0;
    for (const char* words : {"你通过本科第一批次填报", "你通过强基计划", "请在游戏之外，继续努力"})
        endings += screen.find(words) != std::string::npos;
    // Exactly one: none would mean that the game stopped short of an ending, two that their
    // conditions overlap. The whole screen is printed when this fails.
    EXPECT_EQ(endings, 1) << screen;
    console().restore();
    expect_same_console(before, console_state(), "after the game");
}

}  // namespace
