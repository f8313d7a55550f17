// The game's whole vocabulary for the screen, the keyboard and the mouse.
//
// Game code talks only to these functions. Text is formatted printf-style
// and laid out by the 80x30 screen model, which owns the cursor and every
// cell; each laid-out run then goes to the backend installed with
// set_backend(), in that backend's encoding (backend.h says what a backend
// does with it), and to the log.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "base/compiler.h"
#include "console/backend.h"
#include "console/palette.h"

// The attribute in force when the game started; "restore the default colour"
// means going back to it. Set once by full_screen().
extern std::uint16_t wOldColorAttrs;

// Where the game's seeds come from: the clock, unless replaced: --seed and
// a kept game's journal fix it (fix_seed), the simulator and tests put
// their own clocks here.
extern std::time_t (*seed_clock)(std::time_t*);
// From now on the seeds are `seed` instead of the clock: the same game again.
void fix_seed(std::time_t seed);

namespace console_IO {

// Installs the backend every call below forwards to (not owned). The game
// executable installs the terminal; tests install a scripted console. With
// a backend that wants no text, print, clear_line, the colours,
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
// Called once, at the first write to the log that fails.
void set_log_failure_listener(void (*listener)());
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

inline void pause(int ms) {
    if (!detail::g_silent) detail::pause_shown(ms);
}
// Waits for a key; keys typed earlier count.
inline void wait_press() {
    if (!detail::g_silent) detail::wait_press_shown();
}
inline void clear_screen() {
    if (!detail::g_silent) detail::clear_screen_shown();
}

// Waits for the left button and returns the cell it went down on; held
// down, it counts again after a while, at the cell it was dragged to (as a
// held key repeats). On the game's two click screens a key may answer
// instead, as the click it stands for (keyboard.h).
coordinate read_mouse();
coordinate read_point();  // the cursor's cell
inline void mouse_move(int x, int y) {
    if (!detail::g_silent) detail::mouse_move_shown(x, y);
}
inline void clear_line() {
    if (!detail::g_silent) detail::clear_line_shown();
}
int read();

}  // namespace console_IO
