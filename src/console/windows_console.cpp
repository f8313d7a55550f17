// Placeholder while the Windows backend is written: it compiles, it does
// not draw.
#include "console/windows_console.h"

namespace console_IO {

Encoding locale_encoding() { return Encoding::utf8; }

struct WindowsConsole::State {};

WindowsConsole::WindowsConsole() : state_(new State) {}
WindowsConsole::~WindowsConsole() { delete state_; }
void WindowsConsole::use_color(bool) {}
void WindowsConsole::restore() {}
void WindowsConsole::print_last_screen() {}
Encoding WindowsConsole::encoding() const { return Encoding::utf8; }
std::uint16_t WindowsConsole::setup() { return 0x07; }
void WindowsConsole::text(const TextRun&) {}
void WindowsConsole::line_feed() {}
void WindowsConsole::move_cursor(int, int) {}
void WindowsConsole::clear() {}
void WindowsConsole::set_color(std::uint16_t) {}
void WindowsConsole::default_color() {}
void WindowsConsole::sleep_ms(int) {}
void WindowsConsole::wait_key() {}
coordinate WindowsConsole::wait_left_button() { return {0, 0}; }
int WindowsConsole::read_byte() { return -1; }

}  // namespace console_IO
