#include "console/screen.h"

namespace console_IO {

bool width_ambiguous(char32_t cp) {
    // Everything a terminal might draw narrower than the model: Latin, Greek
    // and Cyrillic letters beyond ASCII, punctuation such as “ ” and —,
    // symbols, private use and half-width forms. Erring on the wide side only
    // costs a cursor move.
    return (cp >= 0x00A0 && cp <= 0x04FF) || (cp >= 0x2010 && cp <= 0x27BF) ||
           (cp >= 0xE000 && cp <= 0xF8FF) || (cp >= 0xFE00 && cp <= 0xFE0F) ||
           (cp >= 0xFF61 && cp <= 0xFFDC) || cp >= 0xFFE8;
}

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

void Screen::clear() {
    for (Row& r : rows_) r.fill(Cell{});
    top_ = 0;
    x_ = y_ = 0;
}

void Screen::put(std::string_view glyph, int width) {
    Row& r = row(y_);
    const auto at = [&](int x) -> Cell& { return r[static_cast<std::size_t>(x)]; };
    // Writing over half of a wide glyph blanks its other half, as a
    // terminal does.
    if (at(x_).right_half() && x_ > 0) at(x_ - 1) = Cell{{' '}, 1, at(x_ - 1).color};
    if (x_ + width < kColumns && at(x_ + width).right_half())
        at(x_ + width) = Cell{{' '}, 1, at(x_ + width).color};
    Cell& c = at(x_);
    c = Cell{{0}, static_cast<std::uint8_t>(glyph.size()), color_};
    glyph.copy(c.glyph, glyph.size());
    if (width == 2) at(x_ + 1) = Cell{{0}, 0, color_};
}

void Screen::next_row(LayoutSink& sink) {
    x_ = 0;
    if (y_ < kRows - 1) {
        ++y_;
    } else {
        // From the bottom row the area scrolls: the top row is lost.
        top_ = (top_ + 1) % kRows;
        row(kRows - 1).fill(Cell{});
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

    size_t i = 0;
    while (i < text.size()) {
        char32_t cp;
        const int len = decode_utf8(text.substr(i), &cp);
        const size_t at = i;
        i += len;
        if (cp < 0x20 || cp == 0x7F || cp == 0xFFFD) {
            flush(true);
            if (cp == '\n') {
                next_row(sink);
            } else if (cp == '\r') {
                x_ = 0;
            } else if (cp == '\t') {
                lay_out(kSpaces.substr(0, 8 - x_ % 8), sink);
            } else if (cp == 0xFFFD) {
                lay_out("?", sink);  // never pass broken bytes to the encoder
            }
            run_begin = run_end = i;
            continue;
        }
        const int w = model_width(cp);
        if (x_ + w > kColumns) {
            flush(true);
            next_row(sink);
        }
        if (run_cells == 0) {
            run_begin = at;
            run_x = x_;
            run_y = y_;
        }
        put(text.substr(at, static_cast<size_t>(len)), w);
        run_end = i;
        run_cells += w;
        x_ += w;
        const bool ambiguous = width_ambiguous(cp);
        if (ambiguous) flush(false);
        if (x_ == kColumns) {
            flush(true);
            next_row(sink);
        }
    }
    flush(true);
}

}  // namespace console_IO
