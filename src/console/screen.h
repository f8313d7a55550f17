// The 80x30 screen model: where the cursor is and where each glyph lands,
// counted as a GBK console counts them (ASCII one column, anything else two).
#pragma once

#include <cstdint>
#include <string_view>

#include "console/backend.h"

namespace console_IO {

constexpr int kColumns = 80;
constexpr int kRows = 30;

// Display width of a code point in the model.
inline int model_width(char32_t cp) { return cp < 0x80 ? 1 : 2; }

// True for code points a terminal may draw one column wide although the
// model gives them two (East-Asian "ambiguous" width: curly quotes, dashes,
// Latin letters with tone marks, ...).
bool width_ambiguous(char32_t cp);

// Decodes one UTF-8 sequence at the start of `s`; returns its length (at
// least 1) and stores the code point, or U+FFFD for a malformed sequence.
int decode_utf8(std::string_view s, char32_t* cp);

// What laying out text asks the output to do, in order.
class LayoutSink {
public:
    virtual ~LayoutSink() = default;
    // UTF-8 glyphs on one row starting at (x, y).
    virtual void run(int x, int y, int cells, std::string_view utf8, bool width_certain) = 0;
    virtual void line_feed() = 0;
};

class Screen {
public:
    coordinate cursor() const { return {x_, y_}; }
    // Places the cursor; values outside the area are clamped into it.
    void move(int x, int y);
    void home() { x_ = y_ = 0; }

    // Lays out UTF-8 text from the cursor: wraps a glyph that does not fit,
    // moves to the next row as soon as a row is full, honours \n, \r and \t
    // (spaces to the next multiple of 8); other control characters take no
    // room and are dropped.
    void lay_out(std::string_view utf8, LayoutSink& sink);

private:
    void next_row(LayoutSink& sink);

    int x_ = 0;
    int y_ = 0;
};

}  // namespace console_IO
