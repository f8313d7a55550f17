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

namespace {
std::time_t g_fixed_seed = 0;
std::time_t fixed_seed_clock(std::time_t* out) {
    if (out != nullptr) *out = g_fixed_seed;
    return g_fixed_seed;
}
}  // namespace

void fix_seed(std::time_t seed) {
    g_fixed_seed = seed;
    seed_clock = &fixed_seed_clock;
}

namespace console_IO {

bool detail::g_silent = false;

namespace {

using detail::g_silent;

Backend* g_backend = nullptr;
bool g_draws_cells = false;  // the backend's, read then and after its set-up
Screen g_screen;
std::FILE* g_log = nullptr;
bool g_log_failed = false;
void (*g_log_failure_listener)() = nullptr;

Backend& out() {
    if (g_backend == nullptr) {
        std::fputs("qingqiong: no console backend installed\n", stderr);
        std::abort();
    }
    return *g_backend;
}

// Hands laid-out runs to the backend in its encoding, and to the log. A
// backend that draws the model's cells gets no bytes; they are encoded only
// for a log.
class BackendSink final : public LayoutSink {
  public:
    void run(int x, int y, int cells, std::string_view utf8, bool width_certain) override {
        Backend& backend = out();
        // UTF-8 goes out as laid out, uncopied.
        const std::string_view bytes =
            !g_draws_cells || g_log != nullptr ? for_output(utf8, encoded_) : std::string_view();
        backend.text(
            TextRun{x, y, cells, g_draws_cells ? std::string_view() : bytes, width_certain});
        if (g_log != nullptr) std::fwrite(bytes.data(), 1, bytes.size(), g_log);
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
        if (g_log_failure_listener != nullptr) g_log_failure_listener();
    }
}

void emit(std::string_view utf8) {
    static BackendSink sink;
    g_screen.lay_out(utf8, sink);
}

// The game's conversions are %d with or without a width, %s and %%: they are
// written here, at a fraction of vsnprintf's cost. False when the format has
// any other, a %s is null or the text would not fit; the caller then formats
// again from a copy of the arguments.
bool format_plain(const char* format, va_list args, char* out, size_t size, size_t* length) {
    size_t n = 0;
    const auto put = [&](const char* bytes, size_t count) {
        if (count > size - n) return false;
        std::memcpy(out + n, bytes, count);
        n += count;
        return true;
    };
    for (const char* p = format; *p != '\0';) {
        const char* percent = std::strchr(p, '%');
        if (!put(p, percent == nullptr ? std::strlen(p) : static_cast<size_t>(percent - p)))
            return false;
        if (percent == nullptr) break;
        p = percent + 1;
        size_t width = 0;
        if (*p >= '1' && *p <= '9') {  // up to two digits; a leading 0 would be a flag
            width = static_cast<size_t>(*p++ - '0');
            if (*p >= '0' && *p <= '9') width = width * 10 + static_cast<size_t>(*p++ - '0');
        }
        const char conversion = *p++;
        if (conversion == 'd') {
            const int value = va_arg(args, int);
            char digits[100];  // the widest field two digits give, or a sign and ten digits
            char* const end = digits + sizeof digits;
            char* d = end;
            // Unsigned, so that the most negative int has a magnitude too.
            unsigned magnitude =
                value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
            do {
                *--d = static_cast<char>('0' + magnitude % 10);
                magnitude /= 10;
            } while (magnitude != 0);
            if (value < 0) *--d = '-';
            while (static_cast<size_t>(end - d) < width) *--d = ' ';
            if (!put(d, static_cast<size_t>(end - d))) return false;
        } else if (conversion == 's' && width == 0) {
            const char* text = va_arg(args, const char*);
            if (text == nullptr || !put(text, std::strlen(text))) return false;
        } else if (conversion == '%' && width == 0) {
            if (!put("%", 1)) return false;
        } else {
            return false;
        }
    }
    *length = n;
    return true;
}

QQ_VPRINTF(1) void format_and_emit(const char* format, va_list args) {
    char small[1024];
    va_list again;
    va_copy(again, args);
    size_t length = 0;
    if (format_plain(format, args, small, sizeof small, &length)) {
        emit(std::string_view(small, length));
    } else {
        va_list last;
        va_copy(last, again);
        const int n = std::vsnprintf(small, sizeof small, format, again);
        if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
            emit(std::string_view(small, static_cast<size_t>(n)));
        } else if (n >= 0) {
            std::string big(static_cast<size_t>(n) + 1, '\0');
            std::vsnprintf(big.data(), big.size(), format, last);
            big.pop_back();
            emit(big);
        }
        va_end(last);
    }
    va_end(again);
}

}  // namespace

void set_backend(Backend* backend) {
    g_backend = backend;
    g_silent = backend != nullptr && !backend->wants_text();
    const Encoding encoding = backend != nullptr ? backend->encoding() : Encoding::utf8;
    set_output_encoding(backend != nullptr ? &encoding : nullptr);
    g_draws_cells = backend != nullptr && backend->draws_cells();
    // A silent backend never draws: a tool installs one per game (and takes
    // it out again), and blanking 2,400 cells each time costs more than the
    // game.
    if (backend != nullptr && !g_silent) {
        // In place: a new Screen would be built and then copied.
        g_screen.clear();
        g_screen.set_color(kDefaultColor);
    }
}

Backend* backend() {
    return g_backend;
}

void set_log(std::FILE* log) {
    flush_log();
    g_log = log;
}

void set_log_failure_listener(void (*listener)()) {
    g_log_failure_listener = listener;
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
    g_draws_cells = out().draws_cells();
}

void detail::set_color_shown(std::uint16_t attr) {
    g_screen.set_color(attr);
    out().set_color(attr);
}

void detail::restore_color_shown() {
    g_screen.set_color(kDefaultColor);
    out().default_color();
}

void detail::print_shown(const char* format, ...) {
    va_list args;
    va_start(args, format);
    format_and_emit(format, args);
    va_end(args);
}

#if !QQ_INLINE_PRINT
void print(const char* format, ...) {
    if (g_silent) return;
    va_list args;
    va_start(args, format);
    format_and_emit(format, args);
    va_end(args);
}
#endif

void detail::pause_shown(int ms) {
    flush_log();
    out().sleep_ms(ms);
}

void detail::wait_press_shown() {
    flush_log();
    out().wait_key();
}

void detail::clear_screen_shown() {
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

void detail::mouse_move_shown(int x, int y) {
    g_screen.move(x, y);
    const coordinate at = g_screen.cursor();
    out().move_cursor(at.x, at.y);
}

void detail::clear_line_shown() {
    static constexpr std::string_view kBlank =
        "                                                                           ";
    static_assert(kBlank.size() == 75, "the console's clear_line blanks 75 columns");
    const int row = read_point().y;
    emit(kBlank);
    mouse_move_shown(0, row);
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
