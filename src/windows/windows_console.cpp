#include "windows/windows_console.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/clock.h"
#include "console/console.h"
#include "console/early_end.h"
#include "console/encoding.h"
#include "console/input.h"
#include "console/input_waits.h"
#include "console/read_budget.h"
#include "console/screen.h"
#include "console/too_small.h"
#include "windows/console_input.h"
#include "windows/exit_handlers.h"
#include "windows/messages.h"
#include "windows/own_window.h"
#include "windows/pipe_input.h"

namespace console_IO {
namespace {

using Lock = std::unique_lock<std::recursive_timed_mutex>;

// How long Ctrl+Break waits for a write in progress: one stuck on a full
// pipe must not keep the console from being put back.
constexpr auto kRestoreWait = std::chrono::seconds(1);

bool valid(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// What the player reads while the window is too small for the game: on a
// console a smaller font makes room too, and where the screen cannot hold
// 80x30 at all only a smaller font does.
std::vector<std::string> too_small_lines(const ConsoleScreen::View& view, bool smaller_font) {
    if (smaller_font)
        return too_small_notice(view.columns(), view.rows(),
                                "窗口太小：这块屏幕放不下 80 列 30 行。",
                                "请右键单击标题栏，在“属性”里把字体调小。");
    return too_small_notice(view.columns(), view.rows(), "窗口太小，请把它放大，或把字体调小。");
}

}  // namespace

class WindowsConsole::Impl final : public Restorable, private InputWaits::Source {
  public:
    explicit Impl(const ConsoleHost& host)
        : encoding_(output_encoding()), host_(host), decoder_(encoding_) {}
    ~Impl();

    void use_color(bool on) {
        color_ = on;
        if (screen_) screen_->use_color(on);
    }
    void restore() override;
    void leave_note() override;
    void print_last_screen();

    Encoding encoding() const { return encoding_; }
    bool draws_cells() const { return screen_ != nullptr; }
    std::uint16_t setup();
    void text(const TextRun& run);
    void line_feed();
    void move_cursor(int x, int y);
    void clear();
    void set_color(std::uint16_t attr);
    void sleep_ms(int ms);
    void wait_key();
    coordinate wait_left_button();
    int read_byte();
    void show_model();
    bool takes_replayed_text() const { return set_up_ && !screen_; }
    void notice(const std::string& utf8);

  private:
    // The notice in the window's title while it lasts.
    void count_notice_wait();

    void probe();
    void note_leaving();

    // Output.
    void place_cursor(int x, int y);
    void flush();

    // Waiting, the window and endings.
    void settle(bool caret) override;
    void check_window();
    void wait_in_notice();
    void show_caret();
    [[noreturn]] void quit(const std::string& utf8_message, int status);
    [[noreturn]] void end_of_input() override;

    // Input, from the console's records or from a pipe's bytes.
    bool read_input(int timeout_ms);
    bool take_input();
    InputEvent next_event() override;
    bool read(int timeout_ms) override { return read_input(timeout_ms); }
    int held_back_ms() const override;
    bool ended() const override { return eof_; }

    Encoding encoding_;
    ConsoleHost host_;
    bool color_ = true;
    std::atomic<bool> set_up_{false};
    bool game_started_ = false;
    // restore() may run on the thread Windows starts for Ctrl+Break: it
    // takes this lock, as every drawing and every write of the transcript
    // does.
    std::recursive_timed_mutex output_lock_;
    // The leaving note as it stood when the game last waited or paused,
    // for the handlers' thread: the game changes its own at will. Under
    // output_lock_.
    std::string note_;
    // Whoever ends the game says its last lines; the note is said once.
    std::timed_mutex ending_lock_;
    bool note_told_ = false;

    std::unique_ptr<ConsoleScreen> screen_;     // standard output is a console
    HANDLE transcript_ = INVALID_HANDLE_VALUE;  // else the plain transcript goes here
    std::string pending_;                       // transcript bytes not yet written
    WORD default_attr_ = kPlainAttribute;
    ConsoleScreen::View drawn_{};  // the window the game was last drawn in

    std::unique_ptr<ConsoleInput> console_in_;  // the console's records
    bool keys_from_console_ = false;            // else from standard input, decoded
    bool console_gone_ = false;
    std::unique_ptr<PipeInput> pipe_;  // standard input that is no console
    InputDecoder decoder_;
    ReadBudget budget_;     // a pipe that never stops is read at this pace
    int notice_waits_ = 0;  // the waits the title still carries the notice for
    std::deque<InputEvent> console_events_;
    std::string typed_bytes_;  // read_byte() from a console
    bool look_again_ = false;  // a record came: the window may have changed
    // A new buffer size: a terminal may have cut or moved what it showed.
    bool resized_ = false;
    bool eof_ = false;
    InputWaits waits_;
};

// ---- Set-up and restore -------------------------------------------------------

WindowsConsole::Impl::~Impl() {
    restore();
}

std::uint16_t WindowsConsole::Impl::setup() {
    if (set_up_) return default_attr_;
    probe();
    set_up_ = true;
    set_restorable(this);
    arm_exit_handlers();
    if (screen_) {
        const Lock lock(output_lock_);
        screen_->enter();
        default_attr_ = screen_->default_attr();
        look_again_ = true;  // a first look at the window
    }
    settle(false);
    game_started_ = true;
    return default_attr_;
}

void WindowsConsole::Impl::probe() {
    // From an earlier set-up.
    screen_.reset();
    console_in_.reset();
    pipe_.reset();
    transcript_ = INVALID_HANDLE_VALUE;
    console_gone_ = keys_from_console_ = false;
    DWORD mode = 0;
    HANDLE std_in = GetStdHandle(STD_INPUT_HANDLE);
    const bool in_console = valid(std_in) && GetConsoleMode(std_in, &mode);
    HANDLE std_out = GetStdHandle(STD_OUTPUT_HANDLE);
    const bool out_console = valid(std_out) && GetConsoleMode(std_out, &mode);

    if (in_console || out_console) {
        // Keys from the console when standard input is the console; with
        // the game drawn there, its records tell of the window too.
        console_in_ = std::make_unique<ConsoleInput>();
        if (!console_in_->open(in_console ? std_in : INVALID_HANDLE_VALUE, in_console))
            console_in_.reset();
        keys_from_console_ = in_console && console_in_;
    }
    if (!in_console && valid(std_in)) {
        pipe_ = std::make_unique<PipeInput>(std_in);
    } else if (!keys_from_console_) {
        eof_ = true;  // no input at all
        decoder_.finish();
    }

    if (!out_console) {
        transcript_ = std_out;
        return;
    }
    HANDLE player =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    const bool ours = valid(player);
    screen_ = std::make_unique<ConsoleScreen>(host_, ours ? player : std_out, ours);
    screen_->use_color(color_);
}

void WindowsConsole::Impl::restore() {
    if (!set_up_.exchange(false)) return;
    forget_restorable(this);
    {
        // A write stuck on a full pipe keeps the lock: the console is put
        // back all the same, without the transcript's last line.
        const Lock lock(output_lock_, kRestoreWait);
        // The transcript's last line, never flushed by a wait.
        if (lock.owns_lock() && !pending_.empty() && write_all(transcript_, pending_))
            pending_.clear();
        if (screen_) screen_->restore();
    }
    if (console_in_) console_in_->restore();
}

void WindowsConsole::Impl::leave_note() {
    // On the thread of Ctrl+Break or a closed window, after restore(): a
    // game thread ending meanwhile says its own line and the note.
    const std::unique_lock<std::timed_mutex> ending(ending_lock_, kRestoreWait);
    if (!ending.owns_lock() || note_told_) return;
    std::string note;
    {
        const Lock lock(output_lock_, kRestoreWait);
        if (!lock.owns_lock()) return;
        note = note_;
    }
    note_told_ = true;
    if (!note.empty()) tell(note);
}

void WindowsConsole::Impl::note_leaving() {
    const Lock lock(output_lock_);
    note_ = leaving_note();
}

void WindowsConsole::Impl::print_last_screen() {
    if (!set_up_ && screen_) screen_->print_last_screen();
}

// ---- Output -------------------------------------------------------------------

void WindowsConsole::Impl::place_cursor(int x, int y) {
    const Lock lock(output_lock_);
    if (set_up_) screen_->place_cursor(x, y);
}

void WindowsConsole::Impl::text(const TextRun& run) {
    const Lock lock(output_lock_);
    if (!set_up_) return;
    if (!screen_) {
        pending_.append(run.bytes.data(), run.bytes.size());
        return;
    }
    // The whole row: writing over half of a wide glyph blanks its other
    // half, which may lie outside the run.
    screen_->draw_rows(run.y, run.y);
    const coordinate at = screen().cursor();
    screen_->place_cursor(at.x, at.y);
}

void WindowsConsole::Impl::line_feed() {
    const Lock lock(output_lock_);
    if (!set_up_) return;
    if (!screen_) {
        pending_ += '\n';
        return;
    }
    // On the bottom row the model may have scrolled: every row is drawn
    // again, which costs less than knowing.
    const coordinate at = screen().cursor();
    if (at.y == kRows - 1) screen_->draw_rows(0, kRows - 1);
    screen_->place_cursor(at.x, at.y);
}

void WindowsConsole::Impl::move_cursor(int x, int y) {
    if (screen_) place_cursor(x, y);
}

void WindowsConsole::Impl::clear() {
    if (!screen_) return;
    const Lock lock(output_lock_);
    if (!set_up_) return;
    screen_->draw_rows(0, kRows - 1);  // the model is blank now
    screen_->place_cursor(0, 0);
}

void WindowsConsole::Impl::set_color(std::uint16_t attr) {
    if (!screen_) return;
    const Lock lock(output_lock_);
    if (set_up_) screen_->set_color(attr);
}

void WindowsConsole::Impl::flush() {
    DWORD error = 0;
    {
        const Lock lock(output_lock_);
        if (pending_.empty()) return;
        const bool written = write_all(transcript_, pending_);
        if (!written) error = GetLastError();
        pending_.clear();
        if (written) return;
    }
    quit(write_failed_text(error_text(error)), 1);
}

// ---- Waiting, the window and endings ----------------------------------------------

void WindowsConsole::Impl::settle(bool caret) {
    note_leaving();
    flush();
    if (screen_ && look_again_) check_window();
    if (caret) show_caret();
}

void WindowsConsole::Impl::check_window() {
    // A player who made the window smaller, or a terminal that was never
    // big enough: the notice stays up until it is, then the game is drawn
    // again. Any record may follow a change (Windows Terminal reports a
    // resize as a new buffer size; conhost reports a window made smaller
    // than its buffer by nothing at all), so each is a reason to look.
    bool noticed = false;
    ConsoleScreen::View shown{};
    for (;;) {
        look_again_ = false;
        const bool resized = std::exchange(resized_, false);
        ConsoleScreen::View now{};
        {
            const Lock lock(output_lock_);
            if (!set_up_ || !screen_->view(&now)) return;
            if (!now.fits()) {
                screen_->fit();
                screen_->view(&now);
            }
            if (now.fits()) {
                if (noticed || resized || !(now == drawn_)) {
                    screen_->repaint();
                    drawn_ = now;
                }
                return;
            }
            if (!noticed || !(now == shown))
                screen_->show_lines(too_small_lines(now, screen_->needs_smaller_font()));
        }
        noticed = true;
        shown = now;
        wait_in_notice();
    }
}

void WindowsConsole::Impl::wait_in_notice() {
    // What is typed here is not for the game, which cannot be seen; only q,
    // to give up, counts.
    for (;;) {
        if (quit_typed_at_notice(*this)) quit(too_small_quit_text(game_started_), 1);
        if (look_again_) break;
        if (eof_) end_of_input();
        read_input(-1);
        // Without the console's records only the input's own bytes wake
        // the notice.
        if (!console_in_ || console_gone_) look_again_ = true;
    }
    waits_.forget_button();
    if (console_in_) console_in_->forget_button();
}

void WindowsConsole::Impl::show_caret() {
    if (!screen_) return;
    const std::optional<coordinate> at = waits_.caret();
    const coordinate to = at ? *at : screen().cursor();
    place_cursor(to.x, to.y);
}

void WindowsConsole::Impl::quit(const std::string& utf8_message, int status) {
    restore();
    {
        const std::lock_guard<std::timed_mutex> ending(ending_lock_);
        tell(utf8_message);
        if (!note_told_ && !leaving_note().empty()) tell(leaving_note());
        note_told_ = true;
    }
    keep_window_until_key();
    std::exit(status);
}

void WindowsConsole::Impl::end_of_input() {
    quit(kInputClosedText, 1);
}

void WindowsConsole::Impl::show_model() {
    if (!screen_) return;
    const Lock lock(output_lock_);
    if (!set_up_) return;
    screen_->set_color(screen().color());
    // Drawn by the next wait's first look at the window, as after a
    // resize: the notice instead while the window is too small.
    resized_ = look_again_ = true;
}

// ---- Input ------------------------------------------------------------------------

bool WindowsConsole::Impl::read_input(int timeout_ms) {
    const int budget_ms = pipe_ ? budget_.wait_ms(now_ms()) : 0;
    if (budget_ms > 0) {
        if (timeout_ms != 0)
            Sleep(static_cast<DWORD>(timeout_ms < 0 ? budget_ms : std::min(budget_ms, timeout_ms)));
        return false;
    }
    if (take_input()) return true;
    if (eof_) return false;
    HANDLE handles[2];
    DWORD count = 0;
    if (pipe_) handles[count++] = pipe_->ready();
    if (console_in_ && !console_gone_) handles[count++] = console_in_->handle();
    if (count == 0) {
        // Nothing left to wait for: as a terminal that hangs up.
        eof_ = true;
        decoder_.finish();
        return false;
    }
    const DWORD waited = WaitForMultipleObjects(
        count, handles, FALSE, timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    if (waited == WAIT_TIMEOUT) return false;
    if (waited == WAIT_FAILED) {
        eof_ = true;
        decoder_.finish();
        return false;
    }
    return take_input();
}

bool WindowsConsole::Impl::take_input() {
    bool got = false;
    if (pipe_) {
        std::string bytes;
        const bool ended = pipe_->take(&bytes);
        if (!bytes.empty()) {
            budget_.spend(bytes.size(), now_ms());
            decoder_.feed(bytes, now_ms());
            got = true;
        }
        if (ended && !eof_) {
            eof_ = true;
            decoder_.finish();
        }
    }
    if (console_in_ && !console_gone_) {
        const std::size_t before = console_events_.size();
        COORD origin{0, 0};
        if (screen_) origin = screen_->origin();
        if (!console_in_->take(&console_events_, origin, &look_again_, &resized_)) {
            // The console went away (its pseudo console was closed): as a
            // terminal that hangs up, that is the end of its input.
            console_gone_ = true;
            if (keys_from_console_) eof_ = true;
        }
        got = got || console_events_.size() > before;
    }
    return got;
}

InputEvent WindowsConsole::Impl::next_event() {
    if (!keys_from_console_) return decoder_.next(now_ms());
    if (console_events_.empty()) {
        InputEvent none{};
        none.kind = InputEvent::Kind::need_more;
        return none;
    }
    const InputEvent e = console_events_.front();
    console_events_.pop_front();
    return e;
}

int WindowsConsole::Impl::held_back_ms() const {
    return keys_from_console_ ? -1 : decoder_.wait_ms(now_ms());
}

void WindowsConsole::Impl::sleep_ms(int ms) {
    // Nothing is read: keys typed now count for the next wait, and
    // Ctrl+Break is handled on a thread of its own.
    settle(false);
    if (ms > 0) Sleep(static_cast<DWORD>(ms));
}

void WindowsConsole::Impl::notice(const std::string& utf8) {
    if (utf8.empty()) return;
    if (!screen_) {
        // No window to show it in: standard error, at once.
        const std::lock_guard<std::timed_mutex> ending(ending_lock_);
        tell(utf8);
        return;
    }
    // The title is the one place of the window that is not the game's.
    SetConsoleTitleW(widen(std::string(kWindowTitle) + " — " + utf8).c_str());
    notice_waits_ = 3;
}

void WindowsConsole::Impl::count_notice_wait() {
    if (notice_waits_ > 0 && --notice_waits_ == 0 && screen_)
        SetConsoleTitleW(widen(kWindowTitle).c_str());
}

void WindowsConsole::Impl::wait_key() {
    waits_.wait_key(*this);
    count_notice_wait();
}

coordinate WindowsConsole::Impl::wait_left_button() {
    const coordinate at = waits_.wait_left_button(*this);
    count_notice_wait();
    // The game goes on from its own cursor.
    if (screen_) {
        const coordinate model = screen().cursor();
        place_cursor(model.x, model.y);
    }
    return at;
}

int WindowsConsole::Impl::read_byte() {
    settle(false);
    for (;;) {
        if (!keys_from_console_) {
            const int b = decoder_.take_byte();
            if (b >= 0) return b;
            if (eof_) return -1;
            read_input(-1);
            continue;
        }
        if (!typed_bytes_.empty()) {
            const int b = static_cast<unsigned char>(typed_bytes_.front());
            typed_bytes_.erase(0, 1);
            return b;
        }
        // Typed characters, in the encoding the game reads.
        const InputEvent e = next_event();
        if (e.kind == InputEvent::Kind::key && e.key == Key::text) {
            const wchar_t ch =
                (e.ch >= 0xD800 && e.ch <= 0xDFFF) ? L'?' : static_cast<wchar_t>(e.ch);
            encode(narrow(&ch, 1), encoding_, typed_bytes_);
        } else if (e.kind == InputEvent::Kind::need_more) {
            if (eof_) return -1;
            read_input(-1);
        }
    }
}

// ---- The interface ----------------------------------------------------------------

WindowsConsole::WindowsConsole(const ConsoleHost& host) : impl_(new Impl(host)) {}
WindowsConsole::~WindowsConsole() = default;
void WindowsConsole::use_color(bool on) {
    impl_->use_color(on);
}
void WindowsConsole::restore() {
    impl_->restore();
}
void WindowsConsole::print_last_screen() {
    impl_->print_last_screen();
}
Encoding WindowsConsole::encoding() const {
    return impl_->encoding();
}
bool WindowsConsole::draws_cells() const {
    return impl_->draws_cells();
}
std::uint16_t WindowsConsole::setup() {
    return impl_->setup();
}
void WindowsConsole::text(const TextRun& run) {
    impl_->text(run);
}
void WindowsConsole::line_feed() {
    impl_->line_feed();
}
void WindowsConsole::move_cursor(int x, int y) {
    impl_->move_cursor(x, y);
}
void WindowsConsole::clear() {
    impl_->clear();
}
void WindowsConsole::set_color(std::uint16_t attr) {
    impl_->set_color(attr);
}
void WindowsConsole::default_color() {
    impl_->set_color(kDefaultColor);
}
void WindowsConsole::sleep_ms(int ms) {
    impl_->sleep_ms(ms);
}
void WindowsConsole::wait_key() {
    impl_->wait_key();
}
void WindowsConsole::notice(const std::string& utf8) {
    impl_->notice(utf8);
}
coordinate WindowsConsole::wait_left_button() {
    return impl_->wait_left_button();
}
int WindowsConsole::read_byte() {
    return impl_->read_byte();
}
void WindowsConsole::show_model() {
    impl_->show_model();
}
bool WindowsConsole::takes_replayed_text() const {
    return impl_->takes_replayed_text();
}

}  // namespace console_IO
