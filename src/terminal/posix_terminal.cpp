#include "terminal/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/ansi.h"
#include "console/clock.h"
#include "console/console.h"
#include "console/early_end.h"
#include "console/encoding.h"
#include "console/last_screen.h"
#include "console/screen.h"
#include "console/too_small.h"
#include "terminal/terminal_signals.h"

namespace console_IO {
namespace {

// How long a restore waits for a terminal that takes nothing before it
// gives up on the bytes (the modes are put back all the same).
constexpr int kRestoreIdleMs = 2000;
// What one read takes at most: many keys and mouse reports.
constexpr std::size_t kReadChunk = 4096;
// Exit status of the quit key: what the quit signal gives, without a core.
constexpr int kQuitStatus = 128 + SIGQUIT;
// A notice is shown at this many waits, then goes.
constexpr int kNoticeWaits = 3;

// `utf8` cut to `columns` of the model's widths.
std::string fitted(std::string_view utf8, int columns) {
    std::string out;
    int used = 0;
    while (!utf8.empty()) {
        char32_t cp = 0;
        const int len = decode_utf8(utf8, &cp);
        used += model_width(cp);
        if (used > columns) break;
        out.append(utf8.substr(0, static_cast<std::size_t>(len)));
        utf8.remove_prefix(static_cast<std::size_t>(len));
    }
    return out;
}

bool blank_row(const Screen& screen, int y) {
    for (int x = 0; x < kColumns; ++x) {
        const Cell& c = screen.cell(x, y);
        if (c.text() != " " || c.color != kDefaultColor) return false;
    }
    return true;
}

PosixTerminal* g_active = nullptr;

void restore_at_exit() {
    if (g_active != nullptr) g_active->restore();
}

bool terminal_size(int fd, int* columns, int* rows) {
    struct winsize ws {};
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
    *columns = ws.ws_col;
    *rows = ws.ws_row;
    return true;
}

// A control character the terminal's settings give a job-control meaning
// (quit, suspend); -1 when it is switched off or could be part of a
// sequence the game reads.
int special_char(cc_t c) {
#ifdef _POSIX_VDISABLE
    if (c == static_cast<cc_t>(_POSIX_VDISABLE)) return -1;
#endif
    if (c == 0 || c == 0x1B || (c >= 0x20 && c != 0x7F)) return -1;
    return c;
}

}  // namespace

// ---- Pure pieces ----------------------------------------------------------

// ---- Set-up and restore -----------------------------------------------------

PosixTerminal::PosixTerminal(int in_fd, int out_fd, Encoding encoding)
    : in_fd_(in_fd), out_fd_(out_fd), encoding_(encoding), decoder_(encoding) {}

PosixTerminal::~PosixTerminal() {
    restore();
}

std::uint16_t PosixTerminal::setup() {
    if (set_up_) return kPlainAttribute;
    probe();
    install_signal_handlers();
    g_active = this;
    static bool exit_hook = false;
    if (!exit_hook) exit_hook = std::atexit(restore_at_exit) == 0;
    build_modes();
    arm_crash();  // before the terminal is changed at all
    set_up_ = true;
    enter_game_mode(true);
    screen_shown_ = out_tty_;
    needs_repaint_ = out_tty_;
    settle(false);
    game_started_ = true;
    return kPlainAttribute;
}

void PosixTerminal::probe() {
    in_tty_ = isatty(in_fd_) == 1;
    out_tty_ = isatty(out_fd_) == 1;
    if (fcntl(in_fd_, F_GETFD) == -1) {
        eof_ = true;  // no input at all
        decoder_.finish();
    }
    if (out_tty_ && !terminal_size(out_fd_, &columns_at_start_, &rows_at_start_))
        columns_at_start_ = rows_at_start_ = 0;
    if (in_tty_ && tcgetattr(in_fd_, &saved_termios_) == 0) {
        // Byte by byte, no echo, and no signal keys: Ctrl+C is a key here,
        // and the quit and suspend keys are read and acted on by the game.
        raw_termios_ = saved_termios_;
        raw_termios_.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR |
                                                       IGNCR | ICRNL | IXON);
        raw_termios_.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        raw_termios_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw_termios_.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
        raw_termios_.c_cflag |= CS8;
        raw_termios_.c_cc[VMIN] = 1;
        raw_termios_.c_cc[VTIME] = 0;
        raw_ = true;
        quit_char_ = special_char(saved_termios_.c_cc[VQUIT]);
        suspend_char_ = special_char(saved_termios_.c_cc[VSUSP]);
    }
}

void PosixTerminal::build_modes() {
    modes_.clear();
    mouse_on_input_ = false;
    if (!out_tty_) {
        // Output goes elsewhere, but the player still clicks in this terminal.
        mouse_on_input_ = in_tty_;
        return;
    }
    modes_.push_back({"\x1b[22;0t", "\x1b[23;0t", false});   // the title, saved and put back
    modes_.push_back({"\x1b[?1049h", "\x1b[?1049l", true});  // alternate screen: no scroll-back
    if (columns_at_start_ > 0 && (columns_at_start_ != kColumns || rows_at_start_ != kRows)) {
        char back[32];
        std::snprintf(back, sizeof back, "\x1b[8;%d;%dt", rows_at_start_, columns_at_start_);
        modes_.push_back({"\x1b[8;30;80t", back, false});  // a hint: many terminals ignore it
    }
    modes_.push_back({"\x1b]0;" + for_output(kWindowTitle) + "\x07", "", false});
    modes_.push_back({"\x1b[?7l", "\x1b[?7h", true});  // no autowrap: the model wraps
    modes_.push_back({"\x1b[1;30r", "\x1b[r", true});  // scrolling region: row 29 is the bottom
    if (in_tty_) modes_.push_back({kMouseOn, kMouseOff, true});
    modes_.push_back({"", kResetColor, true});
}

std::string PosixTerminal::leave_sequence() const {
    std::string leave;
    for (auto mode = modes_.rbegin(); mode != modes_.rend(); ++mode) leave += mode->leave;
    return leave;
}

void PosixTerminal::arm_crash() {
    CrashRestore crash;
    crash.out_fd = out_fd_;
    crash.out = leave_sequence();
    crash.in_fd = in_fd_;
    if (mouse_on_input_) crash.in = kMouseOff;
    crash.has_termios = raw_;
    crash.termios = saved_termios_;
    arm_crash_restore(crash);
}

void PosixTerminal::enter_game_mode(bool all_modes) {
    if (raw_) tcsetattr(in_fd_, TCSANOW, &raw_termios_);
    for (const Mode& mode : modes_)
        if (all_modes || mode.state) out(mode.enter);
    if (mouse_on_input_)
        write_fully(in_fd_, kMouseOn, std::strlen(kMouseOn), kRestoreIdleMs, false);
    writer_.forget();
    in_game_mode_ = true;
}

void PosixTerminal::leave_game_mode(const std::string& last) {
    std::string bytes = last;
    if (in_game_mode_) bytes += leave_sequence();
    in_game_mode_ = false;
    write_fully(out_fd_, bytes.data(), bytes.size(), kRestoreIdleMs, false);
    if (mouse_on_input_)
        write_fully(in_fd_, kMouseOff, std::strlen(kMouseOff), kRestoreIdleMs, false);
    if (raw_) {
        tcsetattr(in_fd_, TCSANOW, &saved_termios_);
        // Mouse reports still in flight must not end up at the shell prompt.
        tcflush(in_fd_, TCIFLUSH);
    }
}

void PosixTerminal::restore() {
    if (!set_up_) return;
    set_up_ = false;
    disarm_crash_restore();
    // What the game printed last, then the way back, in one write. No
    // signal handling here: this may itself run for a signal.
    std::string last;
    last.swap(writer_.pending());
    leave_game_mode(last);
    raw_ = false;
    remove_signal_handlers();
    out_tty_ = false;  // anything printed after this is plain text
    if (g_active == this) g_active = nullptr;
}

void PosixTerminal::print_last_screen() {
    if (set_up_ || !screen_shown_) return;
    const std::string all = for_output(last_screen_text(screen()));
    write_fully(out_fd_, all.data(), all.size(), kRestoreIdleMs, false);
}

// ---- Output -------------------------------------------------------------------

void PosixTerminal::text(const TextRun& run) {
    if (!out_tty_) {
        out(run.bytes);
        return;
    }
    writer_.draw(run.x, run.y, run.cells, run.bytes, run.width_certain);
}

void PosixTerminal::line_feed() {
    if (!out_tty_) {
        out("\n");
        return;
    }
    writer_.line_feed();
}

void PosixTerminal::move_cursor(int x, int y) {
    if (out_tty_) writer_.cursor_to(x, y);
}

void PosixTerminal::clear() {
    if (out_tty_) writer_.clear();
}

void PosixTerminal::set_color(std::uint16_t attr) {
    if (out_tty_ && color_) writer_.sgr(sgr_for_attribute(attr));
}

void PosixTerminal::default_color() {
    // The terminal's own default, whatever its background is.
    if (out_tty_ && color_) writer_.reset_color();
}

void PosixTerminal::repaint() {
    // Everything the model holds, drawn on a cleared area, and then the
    // cursor and the colour in force where the game left them.
    CellStyle style;
    style.colors = color_;
    draw_model(writer_, screen(), style);
}

void PosixTerminal::show_too_small(int columns, int rows) {
    writer_.forget();
    writer_.reset_color();
    out(kClearScreen);
    const std::vector<std::string> lines = too_small_notice(columns, rows);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out(cursor_position(0, static_cast<int>(i)));
        out(for_output(lines[i]));
    }
}

bool PosixTerminal::flush() {
    while (!writer_.pending().empty()) {
        std::string pending;
        pending.swap(writer_.pending());
        std::size_t written = 0;
        switch (write_fully(out_fd_, pending.data(), pending.size(), -1, true, &written)) {
            case WriteResult::done:
                break;
            case WriteResult::interrupted:
                // A terminal is repainted after any of these signals, but a
                // transcript must lose nothing.
                if (!out_tty_) writer_.pending().insert(0, pending, written, std::string::npos);
                needs_repaint_ = true;
                handle_signals();
                break;
            case WriteResult::failed:
            case WriteResult::stalled:
                return false;
        }
    }
    return true;
}

void PosixTerminal::flush_or_die() {
    if (!flush()) write_failed(errno);
}

// ---- Signals, keys and endings ----------------------------------------------------

void PosixTerminal::handle_signals() {
    const PendingSignals p = take_signals();
    if (p.stop == SIGHUP) hung_up();
    if (p.stop != 0) {
        restore();
        tell_leaving_note();
        die_of_signal(p.stop);  // as the sender expects
    }
    if (p.suspend) suspend(false);
    if (p.continued && in_game_mode_) {
        // Stopped by a signal that cannot be caught: whoever ran meanwhile
        // may have changed the terminal.
        enter_game_mode(false);
        needs_repaint_ = true;
    }
    if (p.resized) needs_repaint_ = true;
}

void PosixTerminal::suspend(bool whole_group) {
    if (out_tty_) writer_.pending().clear();  // repainted once continued; a transcript keeps it
    disarm_crash_restore();
    leave_game_mode(std::string());
    // The key stops the whole job, as it does in any program; a signal
    // from outside stops this process only.
    stop_process(whole_group);
    arm_crash();
    enter_game_mode(true);
    needs_repaint_ = true;
}

void PosixTerminal::refresh_screen() {
    if (!out_tty_) {
        needs_repaint_ = false;
        return;
    }
    while (needs_repaint_) {
        needs_repaint_ = false;
        int columns = 0, rows = 0;
        if (terminal_size(out_fd_, &columns, &rows) && (columns < kColumns || rows < kRows)) {
            show_too_small(columns, rows);
            flush_or_die();
            wait_in_notice();
            continue;
        }
        repaint();
    }
}

void PosixTerminal::settle(bool caret) {
    // A stop can come while the output is written; then the screen is
    // repainted before anything waits.
    do {
        refresh_screen();
        if (caret) show_caret();
        flush_or_die();
    } while (needs_repaint_);
}

void PosixTerminal::wait_in_notice() {
    // Until the window is big enough again (a resize sets needs_repaint_).
    while (!needs_repaint_) {
        if (eof_) end_of_input();
        read_some(-1);
        if (quit_typed_at_notice(*this)) quit(too_small_quit_text(game_started_), 1);
    }
    waits_.forget_button();
}

void PosixTerminal::quit(const char* utf8_message, int status) {
    restore();
    std::string line = for_output(utf8_message);
    line += '\n';
    write_fully(STDERR_FILENO, line.data(), line.size(), kRestoreIdleMs, false);
    tell_leaving_note();
    std::exit(status);
}

void PosixTerminal::tell_leaving_note() const {
    if (leaving_note().empty()) return;
    const std::string line = for_output(leaving_note()) + "\n";
    write_fully(STDERR_FILENO, line.data(), line.size(), kRestoreIdleMs, false);
}

void PosixTerminal::show_model() {
    // Drawn at the next settle, which every wait begins with.
    if (out_tty_) needs_repaint_ = true;
}

void PosixTerminal::end_of_input() {
    quit(kInputClosedText, 1);
}

void PosixTerminal::hung_up() {
    restore();
    const std::string line = for_output("青穹之约：终端已挂断，游戏中止。") + "\n";
    write_fully(STDERR_FILENO, line.data(), line.size(), kRestoreIdleMs, false);
    tell_leaving_note();
    die_of_signal(SIGHUP);
}

void PosixTerminal::write_failed(int error) {
    quit(write_failed_text(std::strerror(error)).c_str(), 1);
}

// ---- Input -----------------------------------------------------------------------

bool PosixTerminal::read_some(int timeout_ms) {
    const int wake = signal_wake_fd();
    // At end of input the descriptor stays readable: poll only the pipe.
    // So too while enough is read ahead, or read for now: the rest waits in
    // the terminal or the pipe, and signals are still seen.
    const int budget_ms = budget_.wait_ms(now_ms());
    const bool reads = !eof_ && budget_ms == 0 && decoder_.pending() < kReadAheadBytes;
    if (!reads && budget_ms > 0 && (timeout_ms < 0 || budget_ms < timeout_ms))
        timeout_ms = budget_ms;
    // A full read-ahead is taken by the waits before they read again.
    if (!reads && !eof_ && budget_ms == 0 && timeout_ms < 0) return false;
    struct pollfd fds[2] = {{reads ? in_fd_ : -1, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = poll(fds, 2, timeout_ms);
    if (ready < 0) {
        handle_signals();
        return false;
    }
    if (fds[1].revents != 0) {
        handle_signals();
        // A stop meanwhile discards typed input: what poll saw may be gone,
        // and a read would then block on a terminal that has nothing.
        if (fds[0].revents != 0 && poll(fds, 1, 0) != 1) return false;
    }
    if (fds[0].revents == 0) return false;
    char buf[kReadChunk];
    const ssize_t n = ::read(in_fd_, buf, sizeof buf);
    if (n > 0) {
        budget_.spend(static_cast<std::size_t>(n), now_ms());
        take_input(buf, static_cast<std::size_t>(n));
        return true;
    }
    if (n < 0 && errno == EINTR) {
        handle_signals();
        return false;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    // A terminal's input ends only when it hangs up (the hang-up signal may
    // come after): the game ends as a hang-up ends it.
    if (in_tty_ && (n == 0 || errno == EIO)) hung_up();
    // End of file or a descriptor that was never open.
    eof_ = true;
    decoder_.finish();
    return false;
}

void PosixTerminal::take_input(const char* bytes, std::size_t size) {
    // The terminal's quit and suspend keys act at once, wherever they come:
    // no byte of a key or mouse report can be one of them.
    std::size_t start = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const int b = static_cast<unsigned char>(bytes[i]);
        if (b != quit_char_ && b != suspend_char_) continue;
        decoder_.feed(std::string_view(bytes + start, i - start), now_ms());
        start = i + 1;
        if (b == quit_char_) quit("青穹之约：已按退出键，游戏结束。", kQuitStatus);
        suspend(true);
    }
    decoder_.feed(std::string_view(bytes + start, size - start), now_ms());
}

void PosixTerminal::show_caret() {
    if (!out_tty_) return;
    const std::optional<coordinate> at = waits_.caret();
    const coordinate model = screen().cursor();
    const coordinate to = at ? *at : model;
    writer_.cursor_to(to.x, to.y);
}

void PosixTerminal::sleep_ms(int ms) {
    settle(false);
    // Input is read but not taken: keys typed now count for the next wait,
    // while the quit and suspend keys act at once.
    const std::int64_t deadline = now_ms() + ms;
    for (std::int64_t left = ms; left > 0; left = deadline - now_ms()) {
        read_some(static_cast<int>(left));
        settle(false);
    }
}

InputEvent PosixTerminal::next_event() {
    return decoder_.next(now_ms());
}

int PosixTerminal::held_back_ms() const {
    return decoder_.wait_ms(now_ms());
}

void PosixTerminal::notice(const std::string& utf8) {
    if (utf8.empty()) {
        notice_waits_ = 0;
        return;
    }
    if (set_up_ && !out_tty_) {
        // A transcript has no place for it: standard error, at once.
        const std::string line = for_output(utf8) + "\n";
        write_fully(STDERR_FILENO, line.data(), line.size(), kRestoreIdleMs, false);
        return;
    }
    notice_ = utf8;
    notice_waits_ = kNoticeWaits;
}

void PosixTerminal::show_notice() {
    if (!out_tty_ || notice_waits_ == 0) return;
    int columns = 0, rows = 0;
    if (!terminal_size(out_fd_, &columns, &rows) || columns < kColumns || rows < kRows) return;
    // Below the game's rows if there are more; else the bottom row, once
    // the game leaves it blank (not while it asks a question there).
    const int row = rows > kRows ? kRows : blank_row(screen(), kRows - 1) ? kRows - 1 : -1;
    if (row < 0) return;
    --notice_waits_;
    notice_row_ = row;
    writer_.forget();
    out(cursor_position(0, row));
    out(color_ ? "\x1b[0;7m" : kResetColor);  // reverse video: not the game's
    // The program's name that begins the line on standard error is no use here.
    std::string_view text = notice_;
    if (text.substr(0, 11) == "qingqiong: ") text.remove_prefix(11);
    out(for_output(fitted(text, kColumns - 1)));
    out(kResetColor);
    out("\x1b[K");
}

void PosixTerminal::hide_notice() {
    if (notice_row_ < 0) return;
    writer_.forget();
    if (notice_row_ >= kRows) {
        out(cursor_position(0, notice_row_));
        out("\x1b[K");
    } else {
        // The row as the model has it (blank), then the cursor and the
        // colour in force where the game left them.
        CellStyle style;
        style.colors = color_;
        writer_.reset_color();
        out(cursor_position(0, notice_row_));
        out("\x1b[K");
        draw_cells(writer_, screen(), notice_row_, 0, kColumns, style);
    }
    const coordinate at = screen().cursor();
    writer_.cursor_to(at.x, at.y);
    if (color_) writer_.model_color(screen().color());
    notice_row_ = -1;
}

void PosixTerminal::wait_key() {
    show_notice();
    waits_.wait_key(*this);
    hide_notice();
}

coordinate PosixTerminal::wait_left_button() {
    show_notice();
    const coordinate at = waits_.wait_left_button(*this);
    hide_notice();
    // The game goes on from its own cursor.
    const coordinate model = screen().cursor();
    if (out_tty_) writer_.cursor_to(model.x, model.y);
    return at;
}

int PosixTerminal::read_byte() {
    settle(false);
    for (;;) {
        const int b = decoder_.take_byte();
        if (b >= 0) return b;
        if (eof_) return -1;
        read_some(-1);
    }
}

}  // namespace console_IO
