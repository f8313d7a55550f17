// The seam between the game's console vocabulary and a platform.
//
// A backend gets text already laid out by the screen model: each run lies on
// one row, starts at a known cell and has already filled the model's cells,
// so the backend never has to work out where the cursor is. A backend that
// writes bytes (a terminal, a transcript) writes the run's bytes, which are
// in its encoding(); one that draws cells (the Windows console, the page)
// says so with draws_cells(), draws the cells the run filled, from the
// model, and is given no bytes: nothing is encoded for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A character cell: x is the column, y the row, both from 0 at the top left.
struct coordinate {
    int x;
    int y;
};

// Light grey on black (the palette's milk): the colour of a console that
// tells none of its own, and the game's default colour until set-up.
inline constexpr std::uint16_t kPlainAttribute = 0x07;

namespace console_IO {

// The title a backend gives the window, the terminal or the page.
inline constexpr const char* kWindowTitle = "青穹之约!";

enum class Encoding { utf8, gbk };

// Glyphs that fit on one row of the model, in the backend's encoding.
struct TextRun {
    int x;  // model cell of the first glyph
    int y;
    int cells;               // columns the model gives the run
    std::string_view bytes;  // encoded text, no control characters
    // False when the last glyph may be drawn narrower by a terminal than the
    // model counts it (East-Asian ambiguous width): the backend must then put
    // its cursor back in step before the next output.
    bool width_certain;
};

class Backend {
  public:
    virtual ~Backend() = default;

    // Read once, when the backend is installed.
    virtual Encoding encoding() const { return Encoding::utf8; }
    // False for a backend that shows nothing (a tool playing games by the
    // million): text is then neither formatted nor laid out, the screen
    // model stays blank, and pauses and key waits do not reach it (clicks and
    // read_byte do). Read once, when the backend is installed.
    virtual bool wants_text() const { return true; }
    // Window set-up; returns the attribute to use as the default colour.
    virtual std::uint16_t setup() { return kPlainAttribute; }
    // True for a backend that draws each run from the model's cells: its
    // runs come with empty bytes. Read when the backend is installed and
    // again after setup(), which may find out where the game is drawn.
    virtual bool draws_cells() const { return false; }

    virtual void text(const TextRun& run) = 0;
    // Column 0 of the next row; from row 29 the area scrolls up one row.
    virtual void line_feed() = 0;
    virtual void move_cursor(int x, int y) = 0;
    virtual void clear() = 0;
    virtual void set_color(std::uint16_t attr) = 0;
    virtual void default_color() = 0;

    virtual void sleep_ms(int ms) = 0;
    // Returns once at least one key was read and none is left pending (or
    // keys keep coming: then after a bounded number of reads).
    virtual void wait_key() = 0;
    // The cell of a left-button press made during this wait; a button held
    // since the last allocation screen's wait counts again at once on the
    // next one, and at no other wait.
    virtual coordinate wait_left_button() = 0;
    // One byte of input for console_IO::read, or -1 at end of input.
    virtual int read_byte() = 0;

    // A game played again to the wait where it stopped (replay.h) laid its
    // screen out in the model without drawing it: draw the whole model, its
    // cursor and the colour in force, before the next wait.
    virtual void show_model() {}
    // True for a backend whose output is a plain transcript rather than a
    // screen: it is given a replay's text as it comes instead.
    virtual bool takes_replayed_text() const { return false; }

    // A line for the player beside the game, not of it (a save that failed,
    // a game kept by another window), UTF-8: shown at the next waits for the
    // player where it covers none of the game's cells, or told at once where
    // there is no screen. Empty: none.
    virtual void notice(const std::string& utf8) { static_cast<void>(utf8); }
};

}  // namespace console_IO
