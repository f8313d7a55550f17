#include "console/windows_console.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/input_waits.h"
#include "console/console.h"
#include "console/encoding.h"
#include "console/input.h"
#include "console/screen.h"

namespace console_IO {
namespace {

// What the frame loses: the sizing border and the minimise and maximise
// buttons (0x70000).
constexpr LONG_PTR kFrameBits = WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// Mouse and size records in; no selection by mouse, and Ctrl+C, Enter and
// the rest reach the game as keys, unechoed, one at a time.
constexpr DWORD kInputOn = ENABLE_EXTENDED_FLAGS | ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT;
constexpr DWORD kInputOff = ENABLE_QUICK_EDIT_MODE | ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                            ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT;
constexpr std::uint16_t kPlainAttribute = 0x07;
// How often a wait with a time limit looks at a pipe: PeekNamedPipe cannot
// block. Only while the button is held or an escape sequence is cut short.
constexpr int kPipePollMs = 10;
// Without console input no size record comes: a notice looks again this often.
constexpr int kNoticePollMs = 250;

std::int64_t now_ms() {
    return static_cast<std::int64_t>(GetTickCount64());
}

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return std::wstring();
    std::wstring wide(utf8.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      wide.data(), static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return wide;
}

std::string narrow(const wchar_t* wide, int size) {
    if (size <= 0) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, size, nullptr, 0, nullptr, nullptr);
    std::string utf8(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide, size, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

// The system's words for an error, in UTF-8, without the closing full stop.
std::string error_text(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string utf8 = narrow(text, static_cast<int>(n));
    LocalFree(text);
    while (!utf8.empty() &&
           (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' ' || utf8.back() == '.'))
        utf8.pop_back();
    if (utf8.empty()) utf8 = "error " + std::to_string(error);
    return utf8;
}

bool write_all(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
        if (!WriteFile(handle, bytes.data(), size, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// A line for the player on standard error: UTF-16 to a console, whatever
// its code page, else bytes in the locale's encoding.
void tell(std::string_view utf8) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(err, &mode)) {
        const std::wstring wide = widen(std::string(utf8) + "\n");
        DWORD written = 0;
        WriteConsoleW(err, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::string bytes;
    encode(utf8, locale_encoding(), bytes);
    bytes += '\n';
    write_all(err, bytes);
}

// A model colour as a console attribute: a palette value is one already.
WORD attribute(std::uint16_t color, WORD default_attr, bool use_color) {
    return color == kDefaultColor || !use_color ? default_attr : static_cast<WORD>(color);
}

// One cell of UTF-8 as one UTF-16 unit: a character outside the BMP would
// need a surrogate pair, which no cell can hold.
WCHAR cell_char(std::string_view utf8, int* width) {
    char32_t cp = '?';
    decode_utf8(utf8, &cp);
    if (cp > 0xFFFF) cp = '?';
    *width = model_width(cp);
    return static_cast<WCHAR>(cp);
}

// Gives a buffer its size and its window, in whichever order the console
// takes them: a window never reaches beyond its buffer, so a window larger
// than the new buffer shrinks first and a buffer too small for the new
// window grows first.
void size_buffer(HANDLE out, COORD size, SMALL_RECT window) {
    SetConsoleWindowInfo(out, TRUE, &window);
    SetConsoleScreenBufferSize(out, size);
    SetConsoleWindowInfo(out, TRUE, &window);
}

bool same_window(const SMALL_RECT& a, const SMALL_RECT& b) {
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

HANDLE open_console(const wchar_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

bool valid(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// What the handlers below put back: the console that is set up now.
class Restorable {
  public:
    virtual void restore() = 0;

  protected:
    ~Restorable() = default;
};

std::atomic<Restorable*> g_active{nullptr};
LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = nullptr;

void restore_active() {
    if (Restorable* active = g_active.load()) active->restore();
}

// Ctrl+Break, closing the window, logoff and shutdown, on a thread Windows
// starts for it. Once the console is put back the process ends as Windows'
// own handler would end it, with STATUS_CONTROL_C_EXIT, whatever handlers
// the runtime keeps in between. Ctrl+C is a key while the game reads the
// console; with input from a pipe it is left to the runtime, which main
// tells to ignore it.
BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT) return FALSE;
    restore_active();
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

LONG WINAPI on_crash(EXCEPTION_POINTERS* info) {
    restore_active();
    return g_previous_filter != nullptr ? g_previous_filter(info) : EXCEPTION_CONTINUE_SEARCH;
}

// An uncaught C++ exception and a failed assertion end in abort(), which
// no exception filter sees.
void on_abort(int) {
    restore_active();
}

}  // namespace

Encoding locale_encoding() {
    return GetACP() == 936 ? Encoding::gbk : Encoding::utf8;
}

class WindowsConsole::Impl final : public Restorable, private InputWaits::Source {
  public:
    Impl() : encoding_(locale_encoding()), decoder_(encoding_) {}
    ~Impl();

    void use_color(bool on) { color_ = on; }
    void restore() override;
    void print_last_screen();

    Encoding encoding() const { return encoding_; }
    std::uint16_t setup();
    void text(const TextRun& run);
    void line_feed();
    void move_cursor(int x, int y);
    void clear();
    void set_color(std::uint16_t attr);
    void sleep_ms(int ms);
    void wait_key();
    coordinate wait_left_button();
    int read_byte();

  private:
    // The console as found, to put back.
    struct Saved {
        std::wstring title;
        bool title_set = false;
        CONSOLE_SCREEN_BUFFER_INFO buffer{};
        bool buffer_read = false;
        CONSOLE_CURSOR_INFO cursor{};
        bool cursor_read = false;
        DWORD out_mode = 0;
        bool out_mode_read = false;
        DWORD in_mode = 0;
        bool in_mode_set = false;
        HWND window = nullptr;
        LONG_PTR style = 0;
        bool style_set = false;
    };

    // Set-up.
    void close_handles();
    void probe();
    void arm_handlers();
    void enter_console();

    // Output.
    void fill_row(int y, CHAR_INFO* cells) const;
    void draw_rows(int first, int last);
    void place_cursor(int x, int y);
    void blank_buffer();
    void repaint();
    void write_lines(const std::vector<std::string>& utf8_lines);
    void flush();

    // Waiting, the size notice and endings.
    void settle(bool caret) override;
    bool window_size(int* columns, int* rows);
    void wait_in_notice();
    void show_caret();
    [[noreturn]] void quit(const std::string& utf8_message, int status);
    [[noreturn]] void end_of_input() override;

    // Input, from the console's records or from a pipe's bytes.
    bool read_input(int timeout_ms);
    bool read_console(int timeout_ms);
    bool read_pipe(int timeout_ms);
    bool read_pipe_now(DWORD size);
    void take_record(const INPUT_RECORD& record);
    // What the shared waits read through.
    InputEvent next_event() override;
    bool read(int timeout_ms) override { return read_input(timeout_ms); }
    int held_back_ms() const override;
    bool ended() const override { return eof_; }

    Encoding encoding_;
    bool color_ = true;
    // restore() may also run on the thread Windows starts for Ctrl+Break.
    std::atomic<bool> set_up_{false};
    bool game_started_ = false;

    HANDLE in_ = INVALID_HANDLE_VALUE;        // CONIN$, or standard input when it is not a console
    HANDLE original_ = INVALID_HANDLE_VALUE;  // CONOUT$: the player's buffer
    HANDLE screen_ = INVALID_HANDLE_VALUE;    // where the game draws
    HANDLE transcript_ = INVALID_HANDLE_VALUE;
    bool in_console_ = false;
    bool out_console_ = false;
    bool in_opened_ = false;  // in_ and original_ are ours to close
    bool out_opened_ = false;
    bool own_buffer_ = false;  // screen_ is a buffer of the game's own
    bool in_pipe_ = false;     // a zero-byte read from a pipe is not its end
    Saved saved_;

    WORD default_attr_ = kPlainAttribute;
    WORD attr_ = kPlainAttribute;  // the buffer's current attribute
    COORD origin_{0, 0};           // the game's top-left cell in the buffer
    bool size_changed_ = false;
    std::string buffer_;  // transcript bytes not yet written

    InputDecoder decoder_;
    std::deque<InputEvent> console_events_;
    bool left_down_ = false;   // the left button as the console last reported it
    std::string typed_bytes_;  // read_byte() from a console
    bool eof_ = false;
    InputWaits waits_;
};

// ---- Set-up and restore -------------------------------------------------------

WindowsConsole::Impl::~Impl() {
    restore();
    close_handles();
}

// Not in restore(): it may run on another thread while the game still
// draws and reads.
void WindowsConsole::Impl::close_handles() {
    if (own_buffer_) CloseHandle(screen_);
    if (out_opened_) CloseHandle(original_);
    if (in_opened_) CloseHandle(in_);
    own_buffer_ = out_opened_ = in_opened_ = false;
    in_ = original_ = screen_ = transcript_ = INVALID_HANDLE_VALUE;
}

std::uint16_t WindowsConsole::Impl::setup() {
    if (set_up_) return default_attr_;
    probe();
    set_up_ = true;
    g_active = this;
    arm_handlers();
    if (in_console_) {
        saved_.in_mode_set = GetConsoleMode(in_, &saved_.in_mode) != 0;
        if (saved_.in_mode_set) SetConsoleMode(in_, (saved_.in_mode | kInputOn) & ~kInputOff);
    }
    if (out_console_) {
        enter_console();
        int columns = 0, rows = 0;
        size_changed_ = !window_size(&columns, &rows) || columns < kColumns || rows < kRows;
        repaint();
    }
    settle(false);
    game_started_ = true;
    return default_attr_;
}

void WindowsConsole::Impl::probe() {
    close_handles();  // from an earlier set-up
    DWORD mode = 0;
    HANDLE std_in = GetStdHandle(STD_INPUT_HANDLE);
    in_console_ = valid(std_in) && GetConsoleMode(std_in, &mode);
    in_ = std_in;
    if (in_console_) {
        // Standard input is this console, but its handle may be inherited
        // with rights of its own: the console's input itself is opened.
        HANDLE conin = open_console(L"CONIN$");
        if (valid(conin)) {
            in_ = conin;
            in_opened_ = true;
        }
    } else if (!valid(std_in)) {
        eof_ = true;  // no input at all
        decoder_.finish();
    } else {
        in_pipe_ = GetFileType(std_in) == FILE_TYPE_PIPE;
    }

    HANDLE std_out = GetStdHandle(STD_OUTPUT_HANDLE);
    out_console_ = valid(std_out) && GetConsoleMode(std_out, &mode);
    if (!out_console_) {
        transcript_ = std_out;
        return;
    }
    original_ = open_console(L"CONOUT$");
    out_opened_ = valid(original_);
    if (!out_opened_) original_ = std_out;
    screen_ = original_;
}

void WindowsConsole::Impl::arm_handlers() {
    static bool armed = false;
    if (armed) return;
    armed = true;
    // Registered once and left in place: each does nothing while no console
    // is set up, and taking one away from inside a handler is not safe.
    SetConsoleCtrlHandler(on_console_event, TRUE);
    g_previous_filter = SetUnhandledExceptionFilter(on_crash);
    std::signal(SIGABRT, on_abort);
    std::atexit(restore_active);
}

void WindowsConsole::Impl::enter_console() {
    wchar_t title[1024];
    const DWORD n = GetConsoleTitleW(title, static_cast<DWORD>(std::size(title)));
    saved_.title.assign(title, std::min<DWORD>(n, std::size(title) - 1));
    saved_.buffer_read = GetConsoleScreenBufferInfo(original_, &saved_.buffer) != 0;
    saved_.cursor_read = GetConsoleCursorInfo(original_, &saved_.cursor) != 0;
    saved_.out_mode_read = GetConsoleMode(original_, &saved_.out_mode) != 0;
    if (saved_.buffer_read) default_attr_ = saved_.buffer.wAttributes;
    saved_.window = GetConsoleWindow();
    if (saved_.window != nullptr) {
        SetLastError(0);
        saved_.style = GetWindowLongPtrW(saved_.window, GWL_STYLE);
        saved_.style_set = saved_.style != 0 || GetLastError() == 0;
    }

    // A buffer of the game's own: the player's one keeps its text and size.
    HANDLE own =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (valid(own) && SetConsoleActiveScreenBuffer(own)) {
        screen_ = own;
        own_buffer_ = true;
    } else if (valid(own)) {
        CloseHandle(own);
    }

    saved_.title_set = SetConsoleTitleW(widen(kWindowTitle).c_str()) != 0;
    size_buffer(screen_, COORD{kColumns, kRows}, SMALL_RECT{0, 0, kColumns - 1, kRows - 1});
    if (saved_.style_set) {
        SetWindowLongPtrW(saved_.window, GWL_STYLE, saved_.style & ~kFrameBits);
        SetWindowPos(saved_.window, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    // The cursor shows where the game writes and, at a click wait, what the
    // keys change.
    CONSOLE_CURSOR_INFO cursor = saved_.cursor;
    if (!saved_.cursor_read) cursor.dwSize = 25;
    cursor.bVisible = TRUE;
    SetConsoleCursorInfo(screen_, &cursor);
    attr_ = default_attr_;
    SetConsoleTextAttribute(screen_, attr_);
}

void WindowsConsole::Impl::restore() {
    if (!set_up_.exchange(false)) return;
    Restorable* self = this;
    g_active.compare_exchange_strong(self, nullptr);
    // The transcript's last line, never flushed by a wait.
    if (!buffer_.empty() && write_all(transcript_, buffer_)) buffer_.clear();
    if (out_console_) {
        if (own_buffer_) SetConsoleActiveScreenBuffer(original_);
        // Drawn on in place, or resized by the console along with the
        // game's buffer: the player's buffer gets its size, window and
        // attribute back. (In place, the cursor stays below the game's last
        // screen, so that the prompt does not cover it.)
        CONSOLE_SCREEN_BUFFER_INFO now{};
        if (saved_.buffer_read && GetConsoleScreenBufferInfo(original_, &now)) {
            const CONSOLE_SCREEN_BUFFER_INFO& was = saved_.buffer;
            if (now.dwSize.X != was.dwSize.X || now.dwSize.Y != was.dwSize.Y ||
                !same_window(now.srWindow, was.srWindow))
                size_buffer(original_, was.dwSize, was.srWindow);
            if (now.wAttributes != was.wAttributes)
                SetConsoleTextAttribute(original_, was.wAttributes);
        }
        if (saved_.cursor_read) SetConsoleCursorInfo(original_, &saved_.cursor);
        if (saved_.out_mode_read) SetConsoleMode(original_, saved_.out_mode);
        if (saved_.title_set) SetConsoleTitleW(saved_.title.c_str());
        if (saved_.style_set) {
            SetWindowLongPtrW(saved_.window, GWL_STYLE, saved_.style);
            SetWindowPos(
                saved_.window, nullptr, 0, 0, 0, 0,
                SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        }
    }
    if (in_console_ && saved_.in_mode_set) {
        SetConsoleMode(in_, saved_.in_mode);
        // What the player typed for the game must not reach the shell.
        FlushConsoleInputBuffer(in_);
    }
}

void WindowsConsole::Impl::print_last_screen() {
    if (set_up_ || !own_buffer_) return;  // drawn in place, the buffer still shows it
    // The model's rows as plain text, trailing blanks and blank rows at the
    // end left out.
    const Screen& model = screen();
    std::string all;
    std::size_t blank_rows = 0;
    for (int y = 0; y < kRows; ++y) {
        std::string line;
        for (int x = 0; x < kColumns; ++x) line += model.cell(x, y).text();
        line.erase(line.find_last_not_of(' ') + 1);
        if (line.empty()) {
            ++blank_rows;
            continue;
        }
        all.append(blank_rows, '\n');
        blank_rows = 0;
        all += line + '\n';
    }
    const std::wstring wide = widen(all);
    DWORD written = 0;
    WriteConsoleW(original_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

// ---- Output -------------------------------------------------------------------

void WindowsConsole::Impl::fill_row(int y, CHAR_INFO* cells) const {
    const Screen& model = screen();
    for (int x = 0; x < kColumns; ++x) {
        const Cell& c = model.cell(x, y);
        CHAR_INFO& out = cells[x];
        out.Attributes = attribute(c.color, default_attr_, color_);
        if (c.right_half()) {
            // The right half repeats its character: that is how the console
            // knows one glyph spans both cells.
            const bool pair = x > 0 && (cells[x - 1].Attributes & COMMON_LVB_LEADING_BYTE) != 0;
            out.Char.UnicodeChar = pair ? cells[x - 1].Char.UnicodeChar : L' ';
            if (pair) out.Attributes |= COMMON_LVB_TRAILING_BYTE;
            continue;
        }
        int width = 1;
        out.Char.UnicodeChar = cell_char(c.text(), &width);
        if (width == 2) out.Attributes |= COMMON_LVB_LEADING_BYTE;
    }
}

void WindowsConsole::Impl::draw_rows(int first, int last) {
    const int rows = last - first + 1;
    std::vector<CHAR_INFO> cells(static_cast<std::size_t>(rows * kColumns));
    for (int y = first; y <= last; ++y)
        fill_row(y, &cells[static_cast<std::size_t>((y - first) * kColumns)]);
    SMALL_RECT area{origin_.X, static_cast<SHORT>(origin_.Y + first),
                    static_cast<SHORT>(origin_.X + kColumns - 1),
                    static_cast<SHORT>(origin_.Y + last)};
    WriteConsoleOutputW(screen_, cells.data(), COORD{kColumns, static_cast<SHORT>(rows)},
                        COORD{0, 0}, &area);
}

void WindowsConsole::Impl::place_cursor(int x, int y) {
    // After a full row the model's cursor is past the last column.
    x = std::min(x, kColumns - 1);
    SetConsoleCursorPosition(
        screen_, COORD{static_cast<SHORT>(origin_.X + x), static_cast<SHORT>(origin_.Y + y)});
}

void WindowsConsole::Impl::text(const TextRun& run) {
    if (!out_console_) {
        buffer_.append(run.bytes.data(), run.bytes.size());
        return;
    }
    // The whole row: writing over half of a wide glyph blanks its other
    // half, which may lie outside the run.
    draw_rows(run.y, run.y);
    const coordinate at = screen().cursor();
    place_cursor(at.x, at.y);
}

void WindowsConsole::Impl::line_feed() {
    if (!out_console_) {
        buffer_ += '\n';
        return;
    }
    // On the bottom row the model may have scrolled: every row is drawn
    // again, which costs less than knowing.
    const coordinate at = screen().cursor();
    if (at.y == kRows - 1) draw_rows(0, kRows - 1);
    place_cursor(at.x, at.y);
}

void WindowsConsole::Impl::move_cursor(int x, int y) {
    if (out_console_) place_cursor(x, y);
}

void WindowsConsole::Impl::clear() {
    if (!out_console_) return;
    draw_rows(0, kRows - 1);  // the model is blank now
    place_cursor(0, 0);
}

void WindowsConsole::Impl::set_color(std::uint16_t attr) {
    if (!out_console_) return;
    // The cells carry their colours; the buffer's own attribute follows
    // for anything else written to it.
    const WORD want = attribute(attr, default_attr_, color_);
    if (want == attr_) return;
    attr_ = want;
    SetConsoleTextAttribute(screen_, attr_);
}

void WindowsConsole::Impl::blank_buffer() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screen_, &info)) return;
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD done = 0;
    FillConsoleOutputCharacterW(screen_, L' ', cells, COORD{0, 0}, &done);
    FillConsoleOutputAttribute(screen_, default_attr_, cells, COORD{0, 0}, &done);
}

void WindowsConsole::Impl::repaint() {
    // Everything the model holds, from the window's top-left cell: a
    // console larger than the game shows it there.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(screen_, &info))
        origin_ = COORD{info.srWindow.Left, info.srWindow.Top};
    blank_buffer();
    draw_rows(0, kRows - 1);
    const coordinate at = screen().cursor();
    place_cursor(at.x, at.y);
}

void WindowsConsole::Impl::write_lines(const std::vector<std::string>& utf8_lines) {
    blank_buffer();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screen_, &info)) return;
    const SHORT left = info.srWindow.Left;
    SHORT y = info.srWindow.Top;
    for (const std::string& line : utf8_lines) {
        std::vector<CHAR_INFO> cells;
        for (std::size_t i = 0; i < line.size();) {
            char32_t cp;
            const int len = decode_utf8(std::string_view(line).substr(i), &cp);
            int width = 1;
            CHAR_INFO c{};
            c.Char.UnicodeChar = cell_char(std::string_view(line).substr(i, len), &width);
            c.Attributes = default_attr_ | (width == 2 ? COMMON_LVB_LEADING_BYTE : 0);
            cells.push_back(c);
            if (width == 2) {
                c.Attributes = default_attr_ | COMMON_LVB_TRAILING_BYTE;
                cells.push_back(c);
            }
            i += static_cast<std::size_t>(len);
        }
        SMALL_RECT area{left, y, static_cast<SHORT>(left + cells.size() - 1), y};
        WriteConsoleOutputW(screen_, cells.data(), COORD{static_cast<SHORT>(cells.size()), 1},
                            COORD{0, 0}, &area);
        ++y;
    }
    SetConsoleCursorPosition(screen_, COORD{left, y});
}

void WindowsConsole::Impl::flush() {
    if (buffer_.empty()) return;
    if (!write_all(transcript_, buffer_)) {
        const DWORD error = GetLastError();
        buffer_.clear();
        quit("青穹之约：画面写不出去（" + error_text(error) + "），游戏中止。", 1);
    }
    buffer_.clear();
}

// ---- Waiting, the size notice and endings ---------------------------------------

bool WindowsConsole::Impl::window_size(int* columns, int* rows) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screen_, &info)) return false;
    *columns = info.srWindow.Right - info.srWindow.Left + 1;
    *rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    return true;
}

void WindowsConsole::Impl::settle(bool caret) {
    flush();
    if (out_console_) {
        // A console that asks for nothing (Windows Terminal) or a player who
        // made the window smaller: the notice stays up until it is big
        // enough, then the game is drawn again.
        while (size_changed_) {
            size_changed_ = false;
            int columns = 0, rows = 0;
            if (!window_size(&columns, &rows)) break;
            if (columns >= kColumns && rows >= kRows) {
                repaint();
                break;
            }
            char now[64];
            std::snprintf(now, sizeof now, "现在：%d 列，%d 行", columns, rows);
            write_lines({"窗口太小，请把它放大。", "需要：80 列，30 行", now, "按 q 退出。"});
            wait_in_notice();
        }
    }
    if (caret) show_caret();
}

void WindowsConsole::Impl::wait_in_notice() {
    // What is typed here is not for the game, which cannot be seen; only q,
    // to give up, counts.
    for (;;) {
        // What was read with the size record first: q may be among it.
        for (;;) {
            const InputEvent e = next_event();
            if (e.kind == InputEvent::Kind::need_more) break;
            if (e.kind == InputEvent::Kind::key && e.key == Key::text &&
                (e.ch == 'q' || e.ch == 'Q'))
                quit(game_started_ ? "青穹之约：窗口太小，游戏中止。"
                                   : "青穹之约：窗口太小，游戏没有开始。",
                     1);
        }
        if (size_changed_) break;
        if (eof_) end_of_input();
        if (in_console_) {
            read_input(-1);
        } else {
            read_input(kNoticePollMs);
            size_changed_ = true;  // look again
        }
    }
    waits_.forget_button();
    left_down_ = false;
}

void WindowsConsole::Impl::show_caret() {
    if (!out_console_) return;
    const std::optional<coordinate> at = waits_.caret(screen());
    const coordinate to = at ? *at : screen().cursor();
    place_cursor(to.x, to.y);
}

void WindowsConsole::Impl::quit(const std::string& utf8_message, int status) {
    restore();
    tell(utf8_message);
    std::exit(status);
}

void WindowsConsole::Impl::end_of_input() {
    quit("青穹之约：输入已关闭（终端断开或管道结束），游戏中止。", 1);
}

// ---- Input ------------------------------------------------------------------------

bool WindowsConsole::Impl::read_input(int timeout_ms) {
    return in_console_ ? read_console(timeout_ms) : read_pipe(timeout_ms);
}

bool WindowsConsole::Impl::read_console(int timeout_ms) {
    const DWORD waited =
        WaitForSingleObject(in_, timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    if (waited == WAIT_TIMEOUT) return false;
    DWORD count = 0;
    INPUT_RECORD records[64];
    DWORD got = 0;
    if (waited != WAIT_OBJECT_0 || !GetNumberOfConsoleInputEvents(in_, &count) ||
        (count > 0 && !ReadConsoleInputW(in_, records, std::min<DWORD>(count, 64), &got))) {
        // The console went away (its pseudo console was closed): as a
        // terminal that hangs up, that is the end of input.
        eof_ = true;
        return false;
    }
    for (DWORD i = 0; i < got; ++i) take_record(records[i]);
    return got > 0;
}

bool WindowsConsole::Impl::read_pipe(int timeout_ms) {
    if (eof_) return false;
    // A pipe is read in blocking ReadFile while nothing else can happen; a
    // wait with a limit looks with PeekNamedPipe, which cannot block.
    const std::int64_t deadline = now_ms() + std::max(timeout_ms, 0);
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(in_, nullptr, 0, nullptr, &available, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE) {
                eof_ = true;
                decoder_.finish();
                return false;
            }
            return read_pipe_now(4096);  // a file or a device: reading does not wait
        }
        if (available > 0) return read_pipe_now(std::min<DWORD>(available, 4096));
        if (timeout_ms < 0) return read_pipe_now(4096);
        const std::int64_t left = deadline - now_ms();
        if (left <= 0) return false;
        Sleep(static_cast<DWORD>(std::min<std::int64_t>(left, kPipePollMs)));
    }
}

bool WindowsConsole::Impl::read_pipe_now(DWORD size) {
    char bytes[4096];
    DWORD got = 0;
    const bool ok = ReadFile(in_, bytes, std::min<DWORD>(size, sizeof bytes), &got, nullptr);
    if (ok && got > 0) {
        decoder_.feed(std::string_view(bytes, got), now_ms());
        return true;
    }
    // A pipe ends in ERROR_BROKEN_PIPE; a zero-byte write down it is no end.
    // A file ends with nothing read.
    if (ok && in_pipe_) return false;
    eof_ = true;
    decoder_.finish();
    return false;
}

void WindowsConsole::Impl::take_record(const INPUT_RECORD& record) {
    InputEvent e{};
    e.kind = InputEvent::Kind::key;
    e.key = Key::text;
    switch (record.EventType) {
        case KEY_EVENT: {
            const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
            if (!k.bKeyDown) return;
            switch (k.wVirtualKeyCode) {
                case VK_SHIFT:
                case VK_CONTROL:
                case VK_MENU:
                case VK_LWIN:
                case VK_RWIN:
                case VK_CAPITAL:
                case VK_NUMLOCK:
                case VK_SCROLL:
                    return;  // alone they type nothing, in a terminal either
                case VK_UP:
                    e.key = Key::up;
                    break;
                case VK_DOWN:
                    e.key = Key::down;
                    break;
                case VK_LEFT:
                    e.key = Key::left;
                    break;
                case VK_RIGHT:
                    e.key = Key::right;
                    break;
                case VK_TAB:
                    if (k.dwControlKeyState & SHIFT_PRESSED)
                        e.key = Key::back_tab;
                    else
                        e.ch = '\t';
                    break;
                case VK_RETURN:
                    e.ch = '\r';
                    break;
                case VK_ESCAPE:
                    e.key = Key::escape;
                    break;
                default:
                    if (k.uChar.UnicodeChar != 0)
                        e.ch = k.uChar.UnicodeChar;
                    else
                        e.key = Key::other;  // a function key, Home, ...
            }
            console_events_.push_back(e);
            return;
        }
        case MOUSE_EVENT: {
            const MOUSE_EVENT_RECORD& m = record.Event.MouseEvent;
            if (m.dwEventFlags & (MOUSE_WHEELED | MOUSE_HWHEELED)) return;
            // A press comes with no flag, or as DOUBLE_CLICK when it follows
            // a click quickly: either way the left button's state changed.
            const bool down = (m.dwButtonState & FROM_LEFT_1ST_BUTTON_PRESSED) != 0;
            MouseAction action;
            if (down != left_down_)
                action = down ? MouseAction::press : MouseAction::release;
            else if (down && (m.dwEventFlags & MOUSE_MOVED))
                action = MouseAction::motion;
            else
                return;  // another button, or moving with the left one up
            left_down_ = down;
            e.kind = InputEvent::Kind::mouse;
            e.mouse = MouseEvent{MouseButton::left, action, m.dwMousePosition.X - origin_.X,
                                 m.dwMousePosition.Y - origin_.Y};
            console_events_.push_back(e);
            return;
        }
        case WINDOW_BUFFER_SIZE_EVENT:
            size_changed_ = true;
            return;
        default:
            return;  // focus and menu records
    }
}

InputEvent WindowsConsole::Impl::next_event() {
    if (!in_console_) return decoder_.next(now_ms());
    if (console_events_.empty()) {
        InputEvent none{};
        none.kind = InputEvent::Kind::need_more;
        return none;
    }
    const InputEvent e = console_events_.front();
    console_events_.pop_front();
    return e;
}

int WindowsConsole::Impl::held_back_ms() const {
    return in_console_ ? -1 : decoder_.wait_ms(now_ms());
}

void WindowsConsole::Impl::sleep_ms(int ms) {
    // Nothing is read: keys typed now count for the next wait, and
    // Ctrl+Break is handled on a thread of its own.
    settle(false);
    if (ms > 0) Sleep(static_cast<DWORD>(ms));
}

void WindowsConsole::Impl::wait_key() {
    waits_.wait_key(*this);
}

coordinate WindowsConsole::Impl::wait_left_button() {
    const coordinate at = waits_.wait_left_button(*this);
    // The game goes on from its own cursor.
    if (out_console_) {
        const coordinate model = screen().cursor();
        place_cursor(model.x, model.y);
    }
    return at;
}

int WindowsConsole::Impl::read_byte() {
    settle(false);
    for (;;) {
        if (!in_console_) {
            const int b = decoder_.take_byte();
            if (b >= 0) return b;
            if (eof_) return -1;
            read_pipe(-1);
            continue;
        }
        if (!typed_bytes_.empty()) {
            const int b = static_cast<unsigned char>(typed_bytes_.front());
            typed_bytes_.erase(0, 1);
            return b;
        }
        // Typed characters, in the encoding the game reads.
        const InputEvent e = next_event();
        if (e.kind == InputEvent::Kind::key && e.key == Key::text) {
            const wchar_t ch =
                (e.ch >= 0xD800 && e.ch <= 0xDFFF) ? L'?' : static_cast<wchar_t>(e.ch);
            encode(narrow(&ch, 1), encoding_, typed_bytes_);
        } else if (e.kind == InputEvent::Kind::need_more) {
            if (eof_) return -1;
            read_console(-1);
        }
    }
}

// ---- The interface ----------------------------------------------------------------

WindowsConsole::WindowsConsole() : impl_(new Impl) {}
WindowsConsole::~WindowsConsole() = default;
void WindowsConsole::use_color(bool on) {
    impl_->use_color(on);
}
void WindowsConsole::restore() {
    impl_->restore();
}
void WindowsConsole::print_last_screen() {
    impl_->print_last_screen();
}
Encoding WindowsConsole::encoding() const {
    return impl_->encoding();
}
std::uint16_t WindowsConsole::setup() {
    return impl_->setup();
}
void WindowsConsole::text(const TextRun& run) {
    impl_->text(run);
}
void WindowsConsole::line_feed() {
    impl_->line_feed();
}
void WindowsConsole::move_cursor(int x, int y) {
    impl_->move_cursor(x, y);
}
void WindowsConsole::clear() {
    impl_->clear();
}
void WindowsConsole::set_color(std::uint16_t attr) {
    impl_->set_color(attr);
}
void WindowsConsole::default_color() {
    impl_->set_color(kDefaultColor);
}
void WindowsConsole::sleep_ms(int ms) {
    impl_->sleep_ms(ms);
}
void WindowsConsole::wait_key() {
    impl_->wait_key();
}
coordinate WindowsConsole::wait_left_button() {
    return impl_->wait_left_button();
}
int WindowsConsole::read_byte() {
    return impl_->read_byte();
}

}  // namespace console_IO
