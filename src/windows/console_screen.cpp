#include "windows/console_screen.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "console/console.h"
#include "console/last_screen.h"
#include "console/screen.h"
#include "windows/messages.h"

namespace console_IO {
namespace {

// What the frame loses once the window is 80x30: the sizing border and the
// minimise and maximise buttons (0x70000).
constexpr LONG_PTR kFrameBits = WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

bool valid(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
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

bool same_rect(const SMALL_RECT& a, const SMALL_RECT& b) {
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

void set_frame(HWND window, LONG_PTR style) {
    SetWindowLongPtrW(window, GWL_STYLE, style);
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

}  // namespace

ConsoleHost ConsoleHost::windows() {
    return {[] {
                return CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                 CONSOLE_TEXTMODE_BUFFER, nullptr);
            },
            // A pseudo console's window is a hidden stand-in: the terminal's
            // own is out of the console's reach.
            [](HWND window) { return window != nullptr && IsWindowVisible(window) != FALSE; }};
}

ConsoleScreen::~ConsoleScreen() {
    restore();
    if (own_buffer_) CloseHandle(screen_);
    if (player_ours_) CloseHandle(player_);
}

bool ConsoleScreen::View::fits() const {
    return columns() >= kColumns && rows() >= kRows;
}

bool ConsoleScreen::View::operator==(const View& other) const {
    return same_rect(info.srWindow, other.info.srWindow) && info.dwSize.X == other.info.dwSize.X &&
           info.dwSize.Y == other.info.dwSize.Y;
}

void ConsoleScreen::enter() {
    entered_ = true;
    wchar_t title[1024];
    const DWORD n = GetConsoleTitleW(title, static_cast<DWORD>(std::size(title)));
    saved_.title.assign(title, std::min<DWORD>(n, std::size(title) - 1));
    saved_.buffer_read = GetConsoleScreenBufferInfo(player_, &saved_.buffer) != 0;
    saved_.cursor_read = GetConsoleCursorInfo(player_, &saved_.cursor) != 0;
    saved_.out_mode_read = GetConsoleMode(player_, &saved_.out_mode) != 0;
    if (saved_.buffer_read) default_attr_ = saved_.buffer.wAttributes;
    saved_.window = GetConsoleWindow();
    sizes_window_ = host_.sizes_window(saved_.window);

    // A buffer of the game's own: the player's one keeps its text and size.
    HANDLE own = host_.make_buffer();
    if (valid(own) && SetConsoleActiveScreenBuffer(own)) {
        screen_ = own;
        own_buffer_ = true;
    } else if (valid(own)) {
        CloseHandle(own);
    }

    saved_.title_set = SetConsoleTitleW(widen(kWindowTitle).c_str()) != 0;
    fit();
    View now{};
    if (sizes_window_ && own_buffer_ && view(&now) && now.fits()) {
        // 80x30 it is: the frame no longer offers to change it.
        SetLastError(0);
        saved_.style = GetWindowLongPtrW(saved_.window, GWL_STYLE);
        if (saved_.style != 0 || GetLastError() == 0) {
            set_frame(saved_.window, saved_.style & ~kFrameBits);
            saved_.style_changed = true;
        }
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

void ConsoleScreen::fit() {
    // Never in the player's buffer: its size is the player's.
    if (sizes_window_ && own_buffer_)
        size_buffer(screen_, COORD{kColumns, kRows}, SMALL_RECT{0, 0, kColumns - 1, kRows - 1});
}

bool ConsoleScreen::needs_smaller_font() const {
    if (!sizes_window_) return false;
    const COORD largest = GetLargestConsoleWindowSize(screen_);
    return largest.X > 0 && (largest.X < kColumns || largest.Y < kRows);
}

void ConsoleScreen::restore() {
    if (!entered_) return;
    entered_ = false;
    if (own_buffer_) {
        put_player_buffer_back();
    } else if (saved_.buffer_read) {
        // Drawn in place: the size stays as it is; only the attribute goes back.
        CONSOLE_SCREEN_BUFFER_INFO now{};
        if (GetConsoleScreenBufferInfo(player_, &now) &&
            now.wAttributes != saved_.buffer.wAttributes)
            SetConsoleTextAttribute(player_, saved_.buffer.wAttributes);
    }
    if (saved_.cursor_read) SetConsoleCursorInfo(player_, &saved_.cursor);
    if (saved_.out_mode_read) SetConsoleMode(player_, saved_.out_mode);
    if (saved_.title_set) SetConsoleTitleW(saved_.title.c_str());
    if (saved_.style_changed) set_frame(saved_.window, saved_.style);
}

void ConsoleScreen::put_player_buffer_back() {
    View game{};
    const bool seen = view(&game);
    SetConsoleActiveScreenBuffer(player_);
    CONSOLE_SCREEN_BUFFER_INFO now{};
    if (!saved_.buffer_read || !GetConsoleScreenBufferInfo(player_, &now)) return;
    const CONSOLE_SCREEN_BUFFER_INFO& was = saved_.buffer;
    if (sizes_window_) {
        // Resized by the console along with the game's buffer: the player's
        // gets its size and window back.
        if (now.dwSize.X != was.dwSize.X || now.dwSize.Y != was.dwSize.Y ||
            !same_rect(now.srWindow, was.srWindow))
            size_buffer(player_, was.dwSize, was.srWindow);
    } else if (seen) {
        // A terminal resized during the game resized only the buffer it
        // showed, the game's: the player's takes the window's size as it is
        // now, keeping any scroll-back it has.
        const SHORT columns = static_cast<SHORT>(game.columns());
        const SHORT rows = static_cast<SHORT>(game.rows());
        const SHORT now_rows = static_cast<SHORT>(now.srWindow.Bottom - now.srWindow.Top + 1);
        const SHORT now_columns = static_cast<SHORT>(now.srWindow.Right - now.srWindow.Left + 1);
        if (columns != now_columns || rows != now_rows || now.dwSize.X != columns) {
            const bool scroll_back = now.dwSize.Y > now_rows;
            const SHORT height = scroll_back ? std::max(now.dwSize.Y, rows) : rows;
            const SHORT top = std::min<SHORT>(now.srWindow.Top, static_cast<SHORT>(height - rows));
            size_buffer(player_, COORD{columns, height},
                        SMALL_RECT{0, top, static_cast<SHORT>(columns - 1),
                                   static_cast<SHORT>(top + rows - 1)});
        }
    }
    if (now.wAttributes != was.wAttributes) SetConsoleTextAttribute(player_, was.wAttributes);
}

void ConsoleScreen::print_last_screen() {
    if (entered_ || !own_buffer_) return;  // drawn in place, the buffer still shows it
    const std::wstring wide = widen(last_screen_text(screen()));
    DWORD written = 0;
    WriteConsoleW(player_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

bool ConsoleScreen::view(View* view) const {
    return GetConsoleScreenBufferInfo(screen_, &view->info) != 0;
}

// ---- Drawing ----------------------------------------------------------------------

void ConsoleScreen::fill_row(int y, CHAR_INFO* cells) const {
    const Screen& model = screen();
    for (int x = 0; x < kColumns; ++x) {
        const Cell& c = model.cell(x, y);
        CHAR_INFO& out = cells[x];
        out.Attributes = c.color == kDefaultColor || !color_ ? default_attr_ : c.color;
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

void ConsoleScreen::draw_rows(int first, int last) {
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

void ConsoleScreen::place_cursor(int x, int y) {
    // After a full row the model's cursor is past the last column.
    x = std::min(x, kColumns - 1);
    SetConsoleCursorPosition(
        screen_, COORD{static_cast<SHORT>(origin_.X + x), static_cast<SHORT>(origin_.Y + y)});
}

void ConsoleScreen::set_color(std::uint16_t color) {
    // The cells carry their colours; the buffer's own attribute follows
    // for anything else written to it.
    const WORD want = color == kDefaultColor || !color_ ? default_attr_ : color;
    if (want == attr_) return;
    attr_ = want;
    SetConsoleTextAttribute(screen_, attr_);
}

void ConsoleScreen::blank() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screen_, &info)) return;
    DWORD done = 0;
    const auto fill = [&](COORD from, DWORD cells) {
        FillConsoleOutputCharacterW(screen_, L' ', cells, from, &done);
        FillConsoleOutputAttribute(screen_, default_attr_, cells, from, &done);
    };
    if (own_buffer_) {
        fill(COORD{0, 0}, static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y));
        return;
    }
    // In the player's buffer only what the window shows: the rest is the
    // player's scroll-back.
    const SMALL_RECT& w = info.srWindow;
    for (SHORT y = w.Top; y <= w.Bottom; ++y)
        fill(COORD{w.Left, y}, static_cast<DWORD>(w.Right - w.Left + 1));
}

void ConsoleScreen::repaint() {
    // Everything the model holds, from the window's top-left cell: a
    // console larger than the game shows it there.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(screen_, &info))
        origin_ = COORD{info.srWindow.Left, info.srWindow.Top};
    blank();
    draw_rows(0, kRows - 1);
    const coordinate at = screen().cursor();
    place_cursor(at.x, at.y);
}

void ConsoleScreen::show_lines(const std::vector<std::string>& utf8_lines) {
    blank();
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

}  // namespace console_IO
