// The game drawn into the console's cells, from the screen model: a screen
// buffer of the game's own, the window around it, and the player's console
// as found, to put back.
//
// Where the console has a window of its own (conhost), the game asks for an
// 80x30 window and, once it has it, takes away the sizing border. Under a
// pseudo console (Windows Terminal, an IDE's terminal) the window is the
// terminal's: the console accepts any size asked for without the terminal
// changing, so the game asks for none and plays at the top left of what it
// is given. Without a buffer of its own the game draws in place, in the
// window's cells of the player's buffer, which keeps its size and its
// scroll-back.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/backend.h"

namespace console_IO {

// What the game asks of the console's host; tests replace a part of it.
struct ConsoleHost {
    // A screen buffer of the game's own.
    HANDLE (*make_buffer)();
    // True when the console's window is its own to size: conhost's, not a
    // pseudo console's hidden stand-in.
    bool (*sizes_window)(HWND window);

    static ConsoleHost windows();
};

class ConsoleScreen {
  public:
    // For the console whose active buffer `player` is, closed in the end
    // when `ours`.
    ConsoleScreen(const ConsoleHost& host, HANDLE player, bool ours)
        : host_(host), player_(player), player_ours_(ours), screen_(player) {}
    ~ConsoleScreen();
    ConsoleScreen(const ConsoleScreen&) = delete;
    ConsoleScreen& operator=(const ConsoleScreen&) = delete;

    // Takes the console over.
    void enter();
    // Puts the console back. Safe to call again.
    void restore();
    // After restore(): the last screen printed into the player's buffer, so
    // the ending stays readable once the game is gone.
    void print_last_screen();

    // What the player sees of the game's buffer.
    struct View {
        CONSOLE_SCREEN_BUFFER_INFO info;
        int columns() const { return info.srWindow.Right - info.srWindow.Left + 1; }
        int rows() const { return info.srWindow.Bottom - info.srWindow.Top + 1; }
        bool fits() const;
        bool operator==(const View& other) const;
    };
    bool view(View* view) const;
    // Where the game sizes its window: asks for 80x30 again (the player may
    // have made room for it).
    void fit();
    // True when only a smaller font can make room for 80x30: the largest
    // window the screen holds is smaller.
    bool needs_smaller_font() const;

    void use_color(bool on) { color_ = on; }
    std::uint16_t default_attr() const { return default_attr_; }
    COORD origin() const { return origin_; }

    void draw_rows(int first, int last);
    void place_cursor(int x, int y);
    // Blanks the window and draws every row of the model from its top-left
    // cell, which becomes the game's origin.
    void repaint();
    // Lines of plain text from the window's top-left cell, in place of the game.
    void show_lines(const std::vector<std::string>& utf8_lines);
    void set_color(std::uint16_t color);

  private:
    // The console as found.
    struct Saved {
        std::wstring title;
        bool title_set = false;
        CONSOLE_SCREEN_BUFFER_INFO buffer{};
        bool buffer_read = false;
        CONSOLE_CURSOR_INFO cursor{};
        bool cursor_read = false;
        DWORD out_mode = 0;
        bool out_mode_read = false;
        HWND window = nullptr;
        LONG_PTR style = 0;
        bool style_changed = false;
    };

    void fill_row(int y, CHAR_INFO* cells) const;
    void blank();
    void put_player_buffer_back();

    ConsoleHost host_;
    HANDLE player_;  // the buffer that was active
    bool player_ours_;
    HANDLE screen_;              // where the game draws
    bool own_buffer_ = false;    // screen_ is a buffer of the game's own
    bool sizes_window_ = false;  // the console's window is its own to size
    bool entered_ = false;
    Saved saved_;
    bool color_ = true;
    WORD default_attr_ = kPlainAttribute;
    WORD attr_ = kPlainAttribute;  // the buffer's current attribute
    COORD origin_{0, 0};           // the game's top-left cell in the buffer
};

}  // namespace console_IO
