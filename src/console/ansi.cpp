#include "console/ansi.h"

#include <cstdio>

#include "console/encoding.h"
#include "console/screen.h"

namespace console_IO {

std::string sgr_for_attribute(std::uint16_t attr) {
    // The console's bit 1 is blue and bit 4 red; ANSI numbers them the other
    // way round. Bit 8 picks the bright colour.
    static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x0F;
    const int fg_code = (fg & 8 ? 90 : 30) + kAnsi[fg & 7];
    const int bg_code = (bg & 8 ? 100 : 40) + kAnsi[bg & 7];
    char buf[32];
    std::snprintf(buf, sizeof buf, "\x1b[0;%d;%dm", fg_code, bg_code);
    return buf;
}

std::string cursor_position(int x, int y) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", y + 1, x + 1);
    return buf;
}

void AnsiWriter::cursor_to(int x, int y) {
    if (cursor_known_ && x == cursor_x_ && y == cursor_y_) return;
    out(cursor_position(x, y));
    cursor_x_ = x;
    cursor_y_ = y;
    cursor_known_ = true;
}

void AnsiWriter::draw(int x, int y, int cells, std::string_view bytes, bool width_certain) {
    cursor_to(x, y);
    out(bytes);
    const int end = x + cells;
    if (end >= kColumns) {
        cursor_known_ = false;  // without autowrap the cursor stays on the last column
    } else if (!width_certain) {
        cursor_known_ = false;  // the terminal may have drawn it narrower
        cursor_to(end, y);
    } else {
        cursor_x_ = end;
    }
}

// An erase (a cleared screen, the row a scroll brings in) takes the
// background in force: done in the default colours, it leaves what the
// model's blank cells are, so that a repaint shows the same cells.
void AnsiWriter::erase(const char* sequence) {
    const bool coloured = !last_sgr_.empty() && last_sgr_ != kResetColor;
    if (coloured) out(kResetColor);
    out(sequence);
    if (coloured) out(last_sgr_);
}

void AnsiWriter::line_feed() {
    // At the bottom margin the line feed scrolls the 30-row region.
    if (cursor_y_ == kRows - 1)
        erase("\r\n");
    else
        out("\r\n");
    if (cursor_y_ < kRows - 1) ++cursor_y_;
    cursor_x_ = 0;
    cursor_known_ = true;  // only the column is ever in doubt between repaints
}

void AnsiWriter::clear() {
    erase(kClearScreen);
    cursor_x_ = cursor_y_ = 0;
    cursor_known_ = true;
}

void AnsiWriter::sgr(const std::string& sequence) {
    if (sequence == last_sgr_) return;
    out(sequence);
    last_sgr_ = sequence;
}

void AnsiWriter::reset_color() {
    sgr(kResetColor);
}

void AnsiWriter::model_color(std::uint16_t color) {
    if (color == kDefaultColor)
        reset_color();
    else
        sgr(sgr_for_attribute(color));
}

void draw_cells(AnsiWriter& writer, const Screen& model, int y, int from, int to,
                const CellStyle& style) {
    const auto blank = [&](const Cell& c) {
        return style.skip_blanks && c.color == kDefaultColor && c.text() == " ";
    };
    while (to > from && blank(model.cell(to - 1, y))) --to;
    std::string utf8;
    std::string bytes;
    int x = from;
    while (x < to) {
        const Cell& first = model.cell(x, y);
        if (first.right_half() || blank(first)) {
            ++x;  // the cleared area already shows it
            continue;
        }
        utf8.clear();
        const int start = x;
        bool certain = true;
        while (x < to && certain) {
            const Cell& c = model.cell(x, y);
            if (c.right_half()) {
                ++x;
                continue;
            }
            if (c.color != first.color) break;
            char32_t cp;
            decode_utf8(c.text(), &cp);
            utf8 += c.text();
            x += model_width(cp);
            certain = style.widths_certain || !width_ambiguous(cp);
        }
        if (style.colors) writer.model_color(first.color);
        writer.draw(start, y, x - start, for_output(utf8, bytes), certain);
    }
}

void draw_model(AnsiWriter& writer, const Screen& model, CellStyle style) {
    writer.forget();
    writer.reset_color();
    writer.clear();
    style.skip_blanks = true;
    for (int y = 0; y < kRows; ++y) draw_cells(writer, model, y, 0, kColumns, style);
    const coordinate at = model.cursor();
    writer.cursor_to(at.x, at.y);
    if (style.colors) writer.model_color(model.color());
}

}  // namespace console_IO
