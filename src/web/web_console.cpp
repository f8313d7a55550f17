#include "web/web_console.h"

#include <emscripten.h>

#include <string>
#include <vector>

#include "console/ansi.h"
#include "console/clock.h"
#include "console/console.h"
#include "console/screen.h"
#include "console/text_rows.h"
#include "console/wait_view.h"

// The page's side of the seam, in web_console.js.

// 1 once input has come or ended, 0 when timeout_ms (-1: none) passed first.
EM_ASYNC_JS(int, qq_wait_input, (int timeout_ms), { return await Module.qqWaitInput(timeout_ms); });
// Moves up to `capacity` queued input bytes to `into`, stopping at a tap:
// how many, or -1 once the input has ended and nothing is left.
EM_JS(int, qq_take_input, (char* into, int capacity),
      { return Module.qqTakeInput(into, capacity); });
// 1 and the tap's cell in into[0..1] when a tap is next in the queue.
EM_JS(int, qq_take_tap, (int* into), { return Module.qqTakeTap(into); });
// What the game waits for: 0 nothing, 1 a key, 2 a click; and the view's
// description of the wait (wait_view.h), as JSON.
EM_JS(void, qq_waiting, (int what, const char* view, int size),
      { Module.qqWaiting(what, UTF8ToString(view, size)); });
// Line `line` of the story now holds `text`, in `count` runs of one colour:
// runs[2i] bytes of text in colour runs[2i + 1].
EM_JS(void, qq_story_row, (int line, const char* text, const int* runs, int count),
      { Module.qqStoryRow(line, text, runs, count); });
// The rows sent so far are to be shown.
EM_JS(void, qq_story_show, (), { Module.qqStoryShow(); });
EM_JS(void, qq_write, (const char* bytes, int size),
      { Module.qqWrite(UTF8ToString(bytes, size)); });
EM_JS(void, qq_set_title, (const char* title), { Module.qqSetTitle(UTF8ToString(title)); });
EM_JS(void, qq_game_over, (int status, const char* message, int size),
      { Module.qqGameOver(status, UTF8ToString(message, size)); });

namespace console_IO {
namespace {

// No autowrap: the model wraps.
constexpr const char* kNoAutowrap = "\x1b[?7l";
constexpr int kReadChunk = 4096;

}  // namespace

// The model may have scrolled before (a kept game checked unseen): the story
// counts from here.
WebConsole::WebConsole() : decoder_(Encoding::utf8) {
    scrolled_seen_ = screen().scrolled_rows();
}

void WebConsole::game_over(int status, std::string_view message) {
    qq_game_over(status, message.data(), static_cast<int>(message.size()));
}

std::uint16_t WebConsole::setup() {
    qq_set_title(kWindowTitle);
    // SGR mouse reports, with the button held too.
    writer_.out(kNoAutowrap);
    writer_.out(kMouseOn);
    writer_.reset_color();
    writer_.clear();
    flush();
    return kPlainAttribute;
}

// ---- Output -------------------------------------------------------------------

void WebConsole::text(const TextRun& run) {
    send_row(run.y);
    if (replaying_) return;
    // Drawn from the cells the run has just filled: the page shows the model.
    // The page counts every glyph as wide as the model does.
    CellStyle style;
    style.widths_certain = true;
    draw_cells(writer_, screen(), run.y, run.x, run.x + run.cells, style);
}

void WebConsole::send_row(int y) {
    static std::string text;
    static std::vector<ColorRun> runs;
    static std::vector<int> flat;
    row_text(screen(), y, text, runs);
    flat.clear();
    for (const ColorRun& r : runs) {
        flat.push_back(static_cast<int>(r.bytes));
        flat.push_back(r.color);
    }
    const std::uint64_t line = top_line_ + static_cast<std::uint64_t>(y);
    qq_story_row(static_cast<int>(line), text.c_str(), flat.data(), static_cast<int>(runs.size()));
    if (line >= lines_) lines_ = line + 1;
}

void WebConsole::line_feed() {
    // A row that scrolls off the top stays in the story, which goes on below.
    const std::uint64_t scrolled = screen().scrolled_rows();
    top_line_ += scrolled - scrolled_seen_;
    scrolled_seen_ = scrolled;
    if (replaying_) return;
    // The terminal keeps no scroll-back: at the bottom row this is the
    // model's scroll.
    writer_.line_feed();
}

void WebConsole::move_cursor(int x, int y) {
    if (!replaying_) writer_.cursor_to(x, y);
}

void WebConsole::clear() {
    // The story keeps what came before; the cleared area starts below it.
    top_line_ = lines_;
    scrolled_seen_ = screen().scrolled_rows();
    if (!replaying_) writer_.clear();
}

void WebConsole::set_color(std::uint16_t attr) {
    if (!replaying_) writer_.sgr(sgr_for_attribute(attr));
}

void WebConsole::default_color() {
    // The terminal's theme gives the default the start-up attribute's colours.
    if (!replaying_) writer_.reset_color();
}

void WebConsole::go_live() {
    if (!replaying_) return;
    replaying_ = false;
    show_model();
}

void WebConsole::show_model() {
    // Everything the model holds on a cleared terminal, then its cursor and
    // colour: written out by the wait that comes next.
    CellStyle style;
    style.widths_certain = true;
    draw_model(writer_, screen(), style);
}

void WebConsole::flush() {
    qq_story_show();
    std::string& pending = writer_.pending();
    if (pending.empty()) return;
    qq_write(pending.data(), static_cast<int>(pending.size()));
    pending.clear();
}

// ---- Input --------------------------------------------------------------------

bool WebConsole::read(int timeout_ms) {
    char chunk[kReadChunk];
    for (;;) {
        const int n = qq_take_input(chunk, kReadChunk);
        if (n > 0) {
            decoder_.feed(std::string_view(chunk, static_cast<std::size_t>(n)), now_ms());
            bytes_read_ += static_cast<std::uint64_t>(n);
            return true;
        }
        int cell[2];
        if (qq_take_tap(cell) != 0) {
            taps_.push_back({bytes_read_, {cell[0], cell[1]}});
            return true;
        }
        if (n < 0) {
            ended_ = true;
            decoder_.finish();
            return false;
        }
        if (timeout_ms == 0 || qq_wait_input(timeout_ms) == 0) return false;
    }
}

InputEvent WebConsole::next_event() {
    if (!taps_.empty() && bytes_taken_ >= taps_.front().after) {
        InputEvent tap{};
        tap.kind = InputEvent::Kind::tap;
        tap.key = Key::other;
        tap.mouse = {MouseButton::left, MouseAction::press, taps_.front().at.x, taps_.front().at.y};
        taps_.pop_front();
        return tap;
    }
    const InputEvent e = decoder_.next(now_ms());
    bytes_taken_ += e.length;
    return e;
}

int WebConsole::held_back_ms() const {
    return decoder_.wait_ms(now_ms());
}

void WebConsole::settle(bool caret) {
    if (caret) {
        const std::optional<coordinate> at = waits_.caret();
        const coordinate to = at ? *at : screen().cursor();
        writer_.cursor_to(to.x, to.y);
    }
    flush();
}

void WebConsole::end_of_input() {
    flush();
    game_over(1);
    emscripten_force_exit(1);
    __builtin_unreachable();
}

void WebConsole::sleep_ms(int ms) {
    // Keys typed meanwhile stay queued for the next wait.
    flush();
    if (ms > 0) emscripten_sleep(static_cast<unsigned>(ms));
}

void WebConsole::waiting(int what, const std::string& view) {
    qq_waiting(what, view.data(), static_cast<int>(view.size()));
}

void WebConsole::wait_key() {
    waiting(1, to_json(key_wait_view()));
    waits_.wait_key(*this);
    waiting(0, {});
}

coordinate WebConsole::wait_left_button() {
    waiting(2, to_json(click_wait_view(screen())));
    const coordinate at = waits_.wait_left_button(*this);
    waiting(0, {});
    // The game goes on from its own cursor.
    const coordinate model = screen().cursor();
    writer_.cursor_to(model.x, model.y);
    return at;
}

int WebConsole::read_byte() {
    flush();
    for (;;) {
        const int b = decoder_.take_byte();
        if (b >= 0) {
            ++bytes_taken_;
            return b;
        }
        if (ended_) return -1;
        read(-1);
    }
}

}  // namespace console_IO
