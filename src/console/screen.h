// The 80x30 screen model: where the cursor is, where each glyph lands
// (counted as a GBK console counts them: ASCII one column, anything else
// two) and what every cell holds. Every backend draws from these cells, so
// a screen can be repainted after a resize or a stop, and tests read them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "console/backend.h"

namespace console_IO {

constexpr int kColumns = 80;
constexpr int kRows = 30;

// The colour of a cell printed in the default colour (wOldColorAttrs): the
// backend decides what that looks like (a terminal's own default colours).
constexpr std::uint16_t kDefaultColor = 0xFFFF;

// Display width of a code point in the model.
inline int model_width(char32_t cp) {
    return cp < 0x80 ? 1 : 2;
}

// True for code points a terminal may draw one column wide although the
// model gives them two (East-Asian "ambiguous" width: Latin, Greek and
// Cyrillic letters beyond ASCII, punctuation such as “ ” and —, symbols,
// private use and half-width forms). Erring on the wide side only costs a
// cursor move. Chinese, between the punctuation and private use, is
// answered after three comparisons.
inline bool width_ambiguous(char32_t cp) {
    if (cp < 0x2010) return cp >= 0x00A0 && cp <= 0x04FF;
    if (cp <= 0x27BF) return true;
    if (cp < 0xE000) return false;
    return cp <= 0xF8FF || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xFF61 && cp <= 0xFFDC) ||
           cp >= 0xFFE8;
}

// A well-formed three-byte UTF-8 character at p (three bytes there to read):
// true, with its code point in *cp. The game's Chinese is all such; overlong
// forms and surrogates are not. The common case of decode_utf8, inline.
inline bool decode_three_byte(const char* p, char32_t* cp) {
    const auto b0 = static_cast<unsigned char>(p[0]);
    const auto b1 = static_cast<unsigned char>(p[1]);
    const auto b2 = static_cast<unsigned char>(p[2]);
    if ((((b0 & 0xF0) ^ 0xE0) | ((b1 & 0xC0) ^ 0x80) | ((b2 & 0xC0) ^ 0x80)) != 0) return false;
    *cp = (char32_t{b0 & 0x0Fu} << 12) | (char32_t{b1 & 0x3Fu} << 6) | (b2 & 0x3Fu);
    return *cp - 0x800u < 0xD800u - 0x800u || *cp >= 0xE000;  // one test for Chinese
}

// Decodes one UTF-8 sequence at the start of `s`; returns its length (at
// least 1) and stores the code point, or U+FFFD for a malformed sequence.
int decode_utf8(std::string_view s, char32_t* cp);

// One character cell: a glyph in UTF-8 and its colour. A wide glyph fills
// its left cell; the cell to its right is marked as its right half.
struct Cell {
    char glyph[4] = {' ', 0, 0, 0};
    std::uint8_t size = 1;  // bytes of glyph; 0 for the right half of a wide glyph
    std::uint16_t color = kDefaultColor;

    std::string_view text() const { return {glyph, size}; }
    bool right_half() const { return size == 0; }
};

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
    // Places the cursor; a place outside the area is refused, as the
    // console refuses it.
    void move(int x, int y);
    // Blanks every cell in the default colour and homes the cursor.
    void clear();

    // The colour of text laid out from now on (a palette value or
    // kDefaultColor).
    void set_color(std::uint16_t color) { color_ = color; }
    std::uint16_t color() const { return color_; }

    const Cell& cell(int x, int y) const { return row(y)[static_cast<std::size_t>(x)]; }
    // Rows that have scrolled off the top since the model was made: a view
    // that keeps what scrolled away (the page's story) counts its lines by it.
    std::uint64_t scrolled_rows() const { return scrolled_; }

    // Lays out UTF-8 text from the cursor: wraps a glyph that does not fit,
    // moves to the next row as soon as a row is full, honours \n, \r and \t
    // (spaces to the next multiple of 8); other control characters take no
    // room and are dropped. The cells are updated before the sink hears of
    // each run.
    void lay_out(std::string_view text, LayoutSink& sink);

  private:
    using Row = std::array<Cell, kColumns>;
    // Rows form a ring so that scrolling costs one blanked row.
    const Row& row(int y) const { return rows_[static_cast<std::size_t>((top_ + y) % kRows)]; }
    Row& row(int y) { return rows_[static_cast<std::size_t>((top_ + y) % kRows)]; }
    // One glyph beyond ASCII (two columns) at the cursor.
    void put_wide(std::string_view glyph);
    // `count` printable ASCII glyphs from the cursor, all on this row.
    void put_ascii(const char* glyphs, int count);
    // Three-byte glyphs of certain width (two columns each) from the cursor
    // to the first other one or the end of the row; returns how many. The
    // cursor stays.
    int put_three_byte(const char* glyphs, std::size_t size);
    void next_row(LayoutSink& sink);

    std::array<Row, kRows> rows_{};
    int top_ = 0;
    std::uint64_t scrolled_ = 0;
    int x_ = 0;
    int y_ = 0;
    std::uint16_t color_ = kDefaultColor;
};

}  // namespace console_IO
