// Control sequences and output state shared by the backends that draw on an
// xterm-like terminal (a POSIX terminal, xterm.js in a browser).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/backend.h"

namespace console_IO {

class Screen;

inline constexpr const char* kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
inline constexpr const char* kMouseOff = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";
inline constexpr const char* kResetColor = "\x1b[0m";
inline constexpr const char* kClearScreen = "\x1b[H\x1b[2J";

// The SGR sequence for a console attribute: low nibble foreground, high
// nibble background (bit 1 blue, 2 green, 4 red, 8 bright).
std::string sgr_for_attribute(std::uint16_t attr);

// Moves the cursor to cell (x, y), both from 0.
std::string cursor_position(int x, int y);

// What is to be written to the terminal, gathered until the backend writes
// it out, and the cursor and colour it leaves the terminal in, so that
// nothing already in force is sent again.
class AnsiWriter {
  public:
    void out(std::string_view bytes) { pending_.append(bytes.data(), bytes.size()); }
    // Not yet written; the backend takes it from here.
    std::string& pending() { return pending_; }

    void cursor_to(int x, int y);
    // `bytes` drawn from cell (x, y), `cells` columns wide. When a terminal
    // may draw the last glyph narrower than the model (width_certain false),
    // the cursor is put back where the model has it.
    void draw(int x, int y, int cells, std::string_view bytes, bool width_certain);
    // Column 0 of the next row; at the bottom row the area scrolls.
    void line_feed();
    void clear();  // blanks the area and homes the cursor
    void sgr(const std::string& sequence);
    void reset_color();
    // A colour of the screen model: a palette value, or the terminal's own
    // default for kDefaultColor.
    void model_color(std::uint16_t color);
    // After output the writer did not see: the next moves and colours are
    // sent whatever they were.
    void forget() {
        cursor_known_ = false;
        last_sgr_.clear();
    }

  private:
    void erase(const char* sequence);

    std::string pending_;
    std::string last_sgr_;
    int cursor_x_ = 0;  // where the terminal's cursor is, as far as we know
    int cursor_y_ = 0;
    bool cursor_known_ = false;
};

// How draw_cells shows the model.
// Its text leaves in the output's encoding (console/encoding).
struct CellStyle {
    bool colors = true;  // false: no colour is sent (NO_COLOR)
    // Blanks in the default colour are left out: the area was just cleared.
    bool skip_blanks = false;
    // The terminal counts every glyph as wide as the model does (xterm.js):
    // no glyph's width is in doubt.
    bool widths_certain = false;
};

// Draws columns from..to-1 of the model's row y in runs of one colour. A
// run ends after a glyph whose width is in doubt, and the cursor is put
// back in step before the next one.
void draw_cells(AnsiWriter& writer, const Screen& model, int y, int from, int to,
                const CellStyle& style);

// The whole model on a cleared area, then its cursor and (with colours) the
// colour in force: for a terminal whose state is not known, after a stop, a
// resize or a game played again unseen.
void draw_model(AnsiWriter& writer, const Screen& model, CellStyle style);

}  // namespace console_IO
