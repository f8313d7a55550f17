// The game's whole vocabulary for the screen, the keyboard and the mouse.
//
// Game code talks only to these functions. Every text goes one way:
// printf-style formatting, then the 80x30 screen model (which owns the
// cursor), then the encoder, then the backend installed with set_backend().
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "console/backend.h"

// Palette: Windows console attributes, foreground only, on black.
#define white 0x0F
#define yellow 0x0E
#define violet 0x0D
#define orange 0x0C
#define indigo 0x0B
#define green 0x0A
#define blue 0x09
#define silver 0x08
#define milk 0x07
#define gold 0x06
#define purple 0x05
#define red 0x04
#define turquoise 0x03
#define black 0x00

#if defined(__GNUC__)
#define QQ_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#define QQ_VPRINTF(fmt_index) __attribute__((format(printf, fmt_index, 0)))
#else
#define QQ_PRINTF(fmt_index, first_arg)
#define QQ_VPRINTF(fmt_index)
#endif

// The attribute in force when the game started; "restore the default colour"
// means going back to it. Set once by full_screen().
extern std::uint16_t wOldColorAttrs;

// Where the game's seeds come from: the clock, unless a test fixes it.
extern std::time_t (*seed_clock)(std::time_t*);
// From now on the seeds are `seed` instead of the clock: the same game again.
void fix_seed(std::time_t seed);

namespace console_IO {

// Installs the backend every call below forwards to (not owned). The game
// executable installs the terminal; tests install a scripted console. With
// a backend that wants no text, print, put_char, clear_line, the colours,
// clear_screen, mouse_move, pauses and key waits do nothing; read_mouse and
// read still reach it.
void set_backend(Backend* backend);
Backend* backend();

// The 80x30 model of what the game has drawn: cursor, glyphs and colours.
class Screen;
const Screen& screen();

// Also writes the plain transcript (the text and its line ends in the
// backend's encoding, without colours or control sequences) to `log` while
// the game is played, flushed at every pause and wait so that it is whole
// however the game ends. nullptr: no log.
void set_log(std::FILE* log);
// False once a write to the log has failed; logging stops then.
bool log_ok();

// Start-up: seeds rand, prepares the window, records the default colour.
void full_screen();

// The calls that only show something or wait for the player test for a
// silent backend here, where they are called: a tool plays millions of games,
// and an out-of-line call that only learns inside that nothing is wanted
// costs more than the test.
namespace detail {
extern bool g_silent;  // the installed backend shows nothing and waits for nobody
void set_color_shown(std::uint16_t attr);
void restore_color_shown();
void print_shown(const char* format, ...) QQ_PRINTF(1, 2);
void put_char_shown(char c);
void pause_shown(int ms);
void wait_press_shown();
void clear_screen_shown();
void mouse_move_shown(int x, int y);
void clear_line_shown();
}  // namespace detail

// A palette value.
inline void set_color(std::uint16_t attr) {
    if (!detail::g_silent) detail::set_color_shown(attr);
}
// Back to the console's own colour (the backend's default).
inline void restore_color() {
    if (!detail::g_silent) detail::restore_color_shown();
}

#if defined(__GNUC__) && !defined(__clang__)
// g++ passes the arguments on unchanged, so the test is inlined and the
// formats are still checked; other compilers call print out of line.
#define QQ_INLINE_PRINT 1
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"  // checked at the call, by print's attribute
inline __attribute__((gnu_inline, always_inline))
QQ_PRINTF(1, 2) void print(const char* format, ...) {
    if (!detail::g_silent) detail::print_shown(format, __builtin_va_arg_pack());
}
#pragma GCC diagnostic pop
#else
#define QQ_INLINE_PRINT 0
void print(const char* format, ...) QQ_PRINTF(1, 2);
#endif
inline void put_char(char c) {
    if (!detail::g_silent) detail::put_char_shown(c);
}

inline void pause(int ms) {
    if (!detail::g_silent) detail::pause_shown(ms);
}
inline void wait_press() {
    if (!detail::g_silent) detail::wait_press_shown();
}
inline void clear_screen() {
    if (!detail::g_silent) detail::clear_screen_shown();
}

coordinate read_mouse();
coordinate read_point();
inline void mouse_move(int x, int y) {
    if (!detail::g_silent) detail::mouse_move_shown(x, y);
}
inline void clear_line() {
    if (!detail::g_silent) detail::clear_line_shown();
}
int read();

}  // namespace console_IO
