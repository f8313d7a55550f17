#include "console/screen.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace console_IO {

namespace {

inline bool printable_ascii(unsigned char b) {
    return b >= 0x20 && b < 0x7F;
}

// A three-byte character at p (three bytes there to read) that no terminal
// draws narrower than two columns: the game's Chinese and its full-width
// punctuation.
inline bool plain_three_byte(const char* p) {
    char32_t cp;
    if (!decode_three_byte(p, &cp)) return false;
    return cp - 0x27C0u < 0xD800u - 0x27C0u || !width_ambiguous(cp);  // CJK: one test
}

}  // namespace

int decode_utf8(std::string_view s, char32_t* cp) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    int len = 0;
    char32_t value = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, value = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, value = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, value = b0 & 0x07, min = 0x10000;
    } else {
        *cp = 0xFFFD;
        return 1;
    }
    if (s.size() < static_cast<size_t>(len)) {
        *cp = 0xFFFD;
        return 1;
    }
    for (int i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) {
            *cp = 0xFFFD;
            return 1;
        }
        value = (value << 6) | (b & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        *cp = 0xFFFD;
        return len;
    }
    *cp = value;
    return len;
}

void Screen::move(int x, int y) {
    if (x < 0 || x >= kColumns || y < 0 || y >= kRows) return;
    x_ = x;
    y_ = y;
}

namespace {

constexpr std::array<Cell, kColumns> kBlankRow{};

// Writing over half of a wide glyph blanks its other half, as a terminal
// does; the blank keeps the cell's colour.
void blank_half(Cell& c) {
    c = Cell{{' '}, 1, c.color};
}

// Writing from cell x, or up to cell end: a wide glyph cut in two there
// loses its other half, as in a terminal.
void cut_before(std::array<Cell, kColumns>& row, int x) {
    if (x > 0 && row[static_cast<std::size_t>(x)].right_half())
        blank_half(row[static_cast<std::size_t>(x - 1)]);
}
void cut_after(std::array<Cell, kColumns>& row, int end) {
    if (end < kColumns && row[static_cast<std::size_t>(end)].right_half())
        blank_half(row[static_cast<std::size_t>(end)]);
}

// One block copy: assigning the array copies cell by cell, field by field.
void blank(std::array<Cell, kColumns>& row) {
    static_assert(std::is_trivially_copyable_v<Cell>, "cells are copied as bytes");
    std::memcpy(row.data(), kBlankRow.data(), sizeof row);
}

}  // namespace

void Screen::clear() {
    for (Row& r : rows_) blank(r);
    top_ = 0;
    x_ = y_ = 0;
}

void Screen::put_wide(std::string_view glyph) {
    Row& r = row(y_);
    cut_before(r, x_);
    cut_after(r, x_ + 2);
    // One UTF-8 character of two to four bytes.
    Cell c{{glyph[0], glyph[1]}, static_cast<std::uint8_t>(glyph.size()), color_};
    if (glyph.size() > 2) c.glyph[2] = glyph[2];
    if (glyph.size() > 3) c.glyph[3] = glyph[3];
    const auto x = static_cast<std::size_t>(x_);
    r[x] = c;
    r[x + 1] = Cell{{0}, 0, color_};
}

void Screen::put_ascii(const char* glyphs, int count) {
    Row& r = row(y_);
    cut_before(r, x_);
    cut_after(r, x_ + count);
    Cell c{{0}, 1, color_};
    const auto x = static_cast<std::size_t>(x_);
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        c.glyph[0] = glyphs[i];
        r[x + i] = c;
    }
}

int Screen::put_three_byte(const char* glyphs, std::size_t size) {
    Row& r = row(y_);
    const Cell right{{0}, 0, color_};
    int x = x_;
    for (; size >= 3 && x + 2 <= kColumns && plain_three_byte(glyphs); glyphs += 3, size -= 3) {
        if (x == x_) cut_before(r, x);  // once the span is sure to start
        const auto at = static_cast<std::size_t>(x);
        r[at] = Cell{{glyphs[0], glyphs[1], glyphs[2]}, 3, color_};
        r[at + 1] = right;
        x += 2;
    }
    if (x > x_) cut_after(r, x);
    return (x - x_) / 2;
}

void Screen::next_row(LayoutSink& sink) {
    x_ = 0;
    if (y_ < kRows - 1) {
        ++y_;
    } else {
        // From the bottom row the area scrolls: the top row is lost.
        top_ = (top_ + 1) % kRows;
        ++scrolled_;
        blank(row(kRows - 1));
    }
    sink.line_feed();
}

void Screen::lay_out(std::string_view text, LayoutSink& sink) {
    static constexpr std::string_view kSpaces = "        ";
    size_t run_begin = 0, run_end = 0;
    int run_x = x_, run_y = y_, run_cells = 0;
    auto flush = [&](bool certain) {
        if (run_end > run_begin)
            sink.run(run_x, run_y, run_cells, text.substr(run_begin, run_end - run_begin), certain);
        run_begin = run_end;
        run_cells = 0;
    };
    auto start_run = [&](size_t at) {
        if (run_cells != 0) return;
        run_begin = at;
        run_x = x_;
        run_y = y_;
    };

    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        // The game's text is ASCII and Chinese: spans of either, to the end
        // of the row at most, are laid out at once.
        const auto b = static_cast<unsigned char>(text[i]);
        size_t j = i;
        int cells = 0;
        if (printable_ascii(b)) {
            const size_t limit = std::min(size, i + static_cast<size_t>(kColumns - x_));
            for (++j; j < limit && printable_ascii(static_cast<unsigned char>(text[j]));) ++j;
            cells = static_cast<int>(j - i);
            put_ascii(text.data() + i, cells);
        } else if ((b & 0xF0) == 0xE0) {
            // Three bytes and two columns a glyph; one whose width a terminal
            // may see otherwise ends its run, so it goes the long way below.
            const int glyphs = put_three_byte(text.data() + i, size - i);
            j = i + 3 * static_cast<size_t>(glyphs);
            cells = 2 * glyphs;
        }
        if (cells > 0) {
            start_run(i);
            i = run_end = j;
            run_cells += cells;
            x_ += cells;
            if (x_ == kColumns) {
                flush(true);
                next_row(sink);
            }
            continue;
        }

        // One character at a time: control characters, broken bytes, glyphs
        // that wrap or whose width is in doubt, and the rest of Unicode.
        char32_t cp = b;
        const int len = b < 0x80 ? 1 : decode_utf8(text.substr(i), &cp);
        const size_t at = i;
        i += static_cast<size_t>(len);
        if (cp < 0x20 || cp == 0x7F || cp == 0xFFFD) {
            flush(true);
            if (cp == '\n') {
                next_row(sink);
            } else if (cp == '\r') {
                x_ = 0;
            } else if (cp == '\t') {
                lay_out(kSpaces.substr(0, static_cast<size_t>(8 - x_ % 8)), sink);
            } else if (cp == 0xFFFD) {
                lay_out("?", sink);  // never pass broken bytes to the encoder
            }
            run_begin = run_end = i;
            continue;
        }
        // Anything beyond ASCII is two columns wide.
        if (x_ + 2 > kColumns) {
            flush(true);
            next_row(sink);
        }
        start_run(at);
        put_wide(text.substr(at, static_cast<size_t>(len)));
        run_end = i;
        run_cells += 2;
        x_ += 2;
        if (width_ambiguous(cp)) flush(false);
        if (x_ == kColumns) {
            flush(true);
            next_row(sink);
        }
    }
    flush(true);
}

}  // namespace console_IO
