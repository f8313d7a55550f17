#include "console/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/encoding.h"
#include "console/screen.h"
#include "random/random.h"

std::uint16_t wOldColorAttrs = milk;
std::time_t (*seed_clock)(std::time_t*) = &std::time;

namespace console_IO {

namespace {

Backend* g_backend = nullptr;
bool g_silent = false;
Screen g_screen;
std::FILE* g_log = nullptr;
bool g_log_failed = false;

Backend& out() {
    if (g_backend == nullptr) {
        std::fputs("qingqiong: no console backend installed\n", stderr);
        std::abort();
    }
    return *g_backend;
}

// Hands laid-out runs to the backend in its encoding.
class BackendSink final : public LayoutSink {
  public:
    void run(int x, int y, int cells, std::string_view utf8, bool width_certain) override {
        Backend& backend = out();
        encoded_.clear();
        encode(utf8, backend.encoding(), encoded_);
        backend.text(TextRun{x, y, cells, encoded_, width_certain});
        if (g_log != nullptr) std::fwrite(encoded_.data(), 1, encoded_.size(), g_log);
    }
    void line_feed() override {
        out().line_feed();
        if (g_log != nullptr) std::fputc('\n', g_log);
    }

  private:
    std::string encoded_;
};

// Before the game waits or pauses, so that the log is whole up to there.
void flush_log() {
    if (g_log == nullptr) return;
    if (std::fflush(g_log) != 0 || std::ferror(g_log)) {
        g_log_failed = true;
        g_log = nullptr;
    }
}

void emit(std::string_view utf8) {
    static BackendSink sink;
    g_screen.lay_out(utf8, sink);
}

// Kept out of print so that a silent print costs no more than a test.
QQ_NOINLINE QQ_VPRINTF(1) void format_and_emit(const char* format, va_list args) {
    // Half the game's texts have no conversion at all, and a lone "%s" is
    // its argument: neither needs vsnprintf.
    if (std::strchr(format, '%') == nullptr) {
        emit(format);
        return;
    }
    if (std::strcmp(format, "%s") == 0) {
        emit(va_arg(args, const char*));
        return;
    }
    char small[1024];
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        emit(std::string_view(small, static_cast<size_t>(n)));
    } else if (n >= 0) {
        std::string big(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), format, again);
        big.pop_back();
        emit(big);
    }
    va_end(again);
}

}  // namespace

void set_backend(Backend* backend) {
    g_backend = backend;
    g_silent = backend != nullptr && !backend->wants_text();
    // A silent backend never draws: a tool installs one per game (and takes
    // it out again), and blanking 2,400 cells each time costs more than the
    // game.
    if (backend != nullptr && !g_silent) g_screen = Screen{};
}

Backend* backend() {
    return g_backend;
}

void set_log(std::FILE* log) {
    flush_log();
    g_log = log;
}

bool log_ok() {
    flush_log();
    return !g_log_failed;
}

const Screen& screen() {
    return g_screen;
}

void full_screen() {
    qq::srand(static_cast<unsigned>(seed_clock(nullptr)));
    wOldColorAttrs = out().setup();
}

void set_color(std::uint16_t attr) {
    if (g_silent) return;
    g_screen.set_color(attr);
    out().set_color(attr);
}

void restore_color() {
    if (g_silent) return;
    g_screen.set_color(kDefaultColor);
    out().default_color();
}

void print(const char* format, ...) {
    if (g_silent) return;
    va_list args;
    va_start(args, format);
    format_and_emit(format, args);
    va_end(args);
}

void put_char(char c) {
    if (g_silent) return;
    emit(std::string_view(&c, 1));
}

void pause(int ms) {
    flush_log();
    out().sleep_ms(ms);
}

void wait_press() {
    flush_log();
    out().wait_key();
}

void clear_screen() {
    if (g_silent) return;
    g_screen.clear();
    out().clear();
}

coordinate read_mouse() {
    flush_log();
    return out().wait_left_button();
}

coordinate read_point() {
    return g_screen.cursor();
}

void mouse_move(int x, int y) {
    if (g_silent) return;
    g_screen.move(x, y);
    const coordinate at = g_screen.cursor();
    out().move_cursor(at.x, at.y);
}

void clear_line() {
    if (g_silent) return;
    const int row = read_point().y;
    emit(std::string(75, ' '));
    mouse_move(0, row);
}

int read() {
    // Skip to the first digit; any '-' skipped on the way makes it negative.
    bool negative = false;
    int c = out().read_byte();
    while (c != -1 && !(c >= '0' && c <= '9')) {
        if (c == '-') negative = true;
        c = out().read_byte();
    }
    // Unsigned so that an over-long number wraps instead of overflowing.
    unsigned value = 0;
    while (c >= '0' && c <= '9') {
        value = value * 10 + static_cast<unsigned>(c - '0');
        c = out().read_byte();
    }
    const int result = static_cast<int>(value);
    return negative ? -result : result;
}

}  // namespace console_IO
