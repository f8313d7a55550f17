#include "console/posix_terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "console/console.h"
#include "console/encoding.h"
#include "console/screen.h"

namespace console_IO {
namespace {

constexpr const char* kTitle = "青穹之约!";
constexpr const char* kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr const char* kMouseOff = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";
constexpr const char* kResetColor = "\x1b[0m";

// ---- Signals -------------------------------------------------------------
//
// Handlers only record the signal and wake the main loop through a pipe;
// the loop restores the terminal. A crash cannot wait for the loop, so its
// handler writes a restore sequence prepared in advance and puts the
// terminal modes back, both async-signal-safe, and lets the signal go on.

volatile std::sig_atomic_t g_stop_signal = 0;
volatile std::sig_atomic_t g_resized = 0;
int g_wake[2] = {-1, -1};

volatile std::sig_atomic_t g_armed = 0;
char g_crash_out[256];
std::size_t g_crash_out_len = 0;
int g_crash_out_fd = -1;
char g_crash_in[64];
std::size_t g_crash_in_len = 0;
int g_crash_in_fd = -1;
struct termios g_crash_termios;
bool g_crash_has_termios = false;

PosixTerminal* g_active = nullptr;

struct SavedAction {
    int sig;
    struct sigaction old;
    bool installed;
};
SavedAction g_actions[] = {
    {SIGTERM, {}, false}, {SIGHUP, {}, false},  {SIGQUIT, {}, false}, {SIGWINCH, {}, false},
    {SIGPIPE, {}, false}, {SIGSEGV, {}, false}, {SIGABRT, {}, false}, {SIGBUS, {}, false},
    {SIGFPE, {}, false},
};

void wake_main_loop() {
    if (g_wake[1] >= 0) {
        const char c = 0;
        ssize_t ignored = write(g_wake[1], &c, 1);  // a full pipe already wakes it
        (void)ignored;
    }
}

extern "C" void on_stop_signal(int sig) {
    const int saved_errno = errno;
    g_stop_signal = sig;
    wake_main_loop();
    errno = saved_errno;
}

extern "C" void on_resize(int) {
    const int saved_errno = errno;
    g_resized = 1;
    wake_main_loop();
    errno = saved_errno;
}

void write_quietly(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

extern "C" void on_crash(int sig) {
    if (g_armed) {
        g_armed = 0;
        write_quietly(g_crash_out_fd, g_crash_out, g_crash_out_len);
        if (g_crash_in_len > 0) write_quietly(g_crash_in_fd, g_crash_in, g_crash_in_len);
        if (g_crash_has_termios) tcsetattr(g_crash_in_fd, TCSANOW, &g_crash_termios);
    }
    // Hand the signal to whoever had it before (the default action, or a
    // sanitizer's report); it is delivered again once this handler returns.
    for (SavedAction& a : g_actions)
        if (a.sig == sig && a.installed) sigaction(sig, &a.old, nullptr);
    raise(sig);
}

void install_signal_handlers() {
    if (g_wake[0] < 0 && pipe(g_wake) == 0) {
        for (int& fd : g_wake) {
            // Never on 0-2: with standard input closed, the pipe would
            // otherwise be read as the keyboard.
            if (fd <= STDERR_FILENO) {
                const int high = fcntl(fd, F_DUPFD, STDERR_FILENO + 1);
                close(fd);
                fd = high;
            }
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    g_stop_signal = 0;
    g_resized = 0;
    for (SavedAction& a : g_actions) {
        struct sigaction act {};
        sigemptyset(&act.sa_mask);
        act.sa_flags = 0;  // no SA_RESTART: a blocked write or poll must see the signal
        if (a.sig == SIGWINCH)
            act.sa_handler = on_resize;
        else if (a.sig == SIGPIPE)
            act.sa_handler = SIG_IGN;  // a closed output shows up as a write error
        else if (a.sig == SIGTERM || a.sig == SIGHUP || a.sig == SIGQUIT)
            act.sa_handler = on_stop_signal;
        else
            act.sa_handler = on_crash;
        if (sigaction(a.sig, nullptr, &a.old) != 0) continue;
        // Leave alone a stop signal the caller chose to ignore (nohup).
        if (a.old.sa_handler == SIG_IGN && act.sa_handler == on_stop_signal) continue;
        a.installed = sigaction(a.sig, &act, nullptr) == 0;
    }
}

void remove_signal_handlers() {
    for (SavedAction& a : g_actions) {
        if (a.installed) sigaction(a.sig, &a.old, nullptr);
        a.installed = false;
    }
}

void restore_at_exit() {
    if (g_active != nullptr) g_active->restore();
}

// ---- Helpers --------------------------------------------------------------

std::int64_t now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool terminal_size(int fd, int* columns, int* rows) {
    struct winsize ws {};
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
    *columns = ws.ws_col;
    *rows = ws.ws_row;
    return true;
}

std::string cursor_position(int x, int y) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", y + 1, x + 1);
    return buf;
}

std::string encoded(const char* utf8, Encoding encoding) {
    std::string s;
    encode(utf8, encoding, s);
    return s;
}

}  // namespace

// ---- Pure pieces ----------------------------------------------------------

std::string sgr_for_attribute(std::uint16_t attr) {
    // The console's bit 1 is blue and bit 4 red; ANSI numbers them the other
    // way round. Bit 8 picks the bright colour.
    static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x0F;
    const int fg_code = (fg & 8 ? 90 : 30) + kAnsi[fg & 7];
    const int bg_code = (bg & 8 ? 100 : 40) + kAnsi[bg & 7];
    char buf[32];
    std::snprintf(buf, sizeof buf, "\x1b[0;%d;%dm", fg_code, bg_code);
    return buf;
}

Encoding encoding_for_codeset(const char* codeset) {
    if (codeset == nullptr) return Encoding::utf8;
    std::string name;
    for (const char* p = codeset; *p != '\0'; ++p)
        if (*p != '-' && *p != '_') name += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    // EUC-CN is how some systems spell GB2312.
    if (name == "GBK" || name == "GB18030" || name == "GB2312" || name == "EUCCN" || name == "CP936")
        return Encoding::gbk;
    return Encoding::utf8;
}

Encoding locale_encoding() { return encoding_for_codeset(nl_langinfo(CODESET)); }

// ---- Set-up and restore -----------------------------------------------------

PosixTerminal::PosixTerminal(int in_fd, int out_fd, Encoding encoding)
    : in_fd_(in_fd), out_fd_(out_fd), encoding_(encoding), decoder_(encoding) {}

PosixTerminal::~PosixTerminal() { restore(); }

std::uint16_t PosixTerminal::setup() {
    constexpr std::uint16_t kDefaultAttribute = 0x07;
    if (set_up_) return kDefaultAttribute;
    in_tty_ = isatty(in_fd_) == 1;
    out_tty_ = isatty(out_fd_) == 1;
    if (fcntl(in_fd_, F_GETFD) == -1) {
        eof_ = true;  // no input at all
        decoder_.finish();
    }

    install_signal_handlers();
    g_active = this;
    static bool exit_hook = false;
    if (!exit_hook) exit_hook = std::atexit(restore_at_exit) == 0;

    struct termios raw {};
    if (in_tty_ && tcgetattr(in_fd_, &saved_termios_) == 0) {
        // Byte by byte, no echo, and no signal keys: Ctrl+C is a key here.
        raw = saved_termios_;
        raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        raw_ = true;
    }

    std::string enter;
    restore_out_.clear();
    restore_in_.clear();
    if (out_tty_) {
        int columns = 0, rows = 0;
        const bool known = terminal_size(out_fd_, &columns, &rows);
        std::string size_back;
        enter += "\x1b[22;0t";   // save the title
        enter += "\x1b[?1049h";  // alternate screen: no scroll-back, old screen kept
        if (known && (columns != kColumns || rows != kRows)) {
            enter += "\x1b[8;30;80t";  // a hint: many terminals ignore it
            char buf[32];
            std::snprintf(buf, sizeof buf, "\x1b[8;%d;%dt", rows, columns);
            size_back = buf;
        }
        enter += "\x1b]0;" + encoded(kTitle, encoding_) + "\x07";
        enter += "\x1b[?7l";     // no autowrap: the screen model wraps
        enter += "\x1b[1;30r";   // scrolling region: row 29 is the bottom row
        if (in_tty_) enter += kMouseOn;
        enter += "\x1b[0m\x1b[H\x1b[2J";

        restore_out_ = kResetColor;
        if (in_tty_) restore_out_ += kMouseOff;
        restore_out_ += "\x1b[r\x1b[?7h\x1b[?1049l" + size_back + "\x1b[23;0t";
    } else if (in_tty_) {
        // Output goes elsewhere, but the player still clicks in this terminal.
        write_quietly(in_fd_, kMouseOn, std::strlen(kMouseOn));
        restore_in_ = kMouseOff;
    }

    // Ready the crash handler before the terminal is changed at all.
    g_crash_out_fd = out_fd_;
    g_crash_out_len = std::min(restore_out_.size(), sizeof g_crash_out);
    std::memcpy(g_crash_out, restore_out_.data(), g_crash_out_len);
    g_crash_in_fd = in_fd_;
    g_crash_in_len = std::min(restore_in_.size(), sizeof g_crash_in);
    std::memcpy(g_crash_in, restore_in_.data(), g_crash_in_len);
    g_crash_termios = saved_termios_;
    g_crash_has_termios = raw_;
    g_armed = 1;

    set_up_ = true;
    if (raw_) tcsetattr(in_fd_, TCSANOW, &raw);
    if (out_tty_) {
        buffer_ += enter;
        last_sgr_ = kResetColor;
        cursor_x_ = cursor_y_ = 0;
        cursor_x_known_ = true;
        screen_shown_ = true;
        wait_until_large_enough();
    }
    flush_or_die();
    return kDefaultAttribute;
}

void PosixTerminal::restore() {
    if (!set_up_) return;
    set_up_ = false;
    g_armed = 0;
    // What the game printed last, then the way back, in one write. No
    // signal handling here: this may itself run for a signal.
    std::string last;
    last.swap(buffer_);
    last += restore_out_;
    write_quietly(out_fd_, last.data(), last.size());
    if (!restore_in_.empty()) write_quietly(in_fd_, restore_in_.data(), restore_in_.size());
    if (raw_) {
        tcsetattr(in_fd_, TCSANOW, &saved_termios_);
        // Mouse reports still in flight must not end up at the shell prompt.
        tcflush(in_fd_, TCIFLUSH);
        raw_ = false;
    }
    remove_signal_handlers();
    out_tty_ = false;  // anything printed after this is plain text
    if (g_active == this) g_active = nullptr;
}

void PosixTerminal::print_last_screen() {
    if (set_up_ || !screen_shown_) return;
    // The model's rows as plain text, trailing blanks and blank rows at the
    // end left out.
    const Screen& model = screen();
    std::string all;
    std::size_t blank_rows = 0;
    for (int y = 0; y < kRows; ++y) {
        std::string line;
        for (int x = 0; x < kColumns; ++x) line += model.cell(x, y).text();
        line.erase(line.find_last_not_of(' ') + 1);
        if (line.empty()) {
            ++blank_rows;
            continue;
        }
        all.append(blank_rows, '\n');
        blank_rows = 0;
        encode(line, encoding_, all);
        all += '\n';
    }
    write_quietly(out_fd_, all.data(), all.size());
}

void PosixTerminal::wait_until_large_enough() {
    bool message_shown = false;
    for (;;) {
        g_resized = 0;  // cleared before asking, so a resize meanwhile is not lost
        int columns = 0, rows = 0;
        if (!terminal_size(out_fd_, &columns, &rows) || (columns >= kColumns && rows >= kRows)) break;

        char now[64];
        std::snprintf(now, sizeof now, "现在：%d 列，%d 行", columns, rows);
        out("\x1b[0m\x1b[H\x1b[2J");
        out(encoded("窗口太小，请把它放大。", encoding_));
        out(cursor_position(0, 1) + encoded("需要：80 列，30 行", encoding_));
        out(cursor_position(0, 2) + encoded(now, encoding_));
        out(cursor_position(0, 3) + encoded("按 q 退出。", encoding_));
        flush_or_die();
        message_shown = true;

        while (!g_resized) {
            struct pollfd fds[2] = {{g_wake[0], POLLIN, 0}, {in_fd_, POLLIN, 0}};
            poll(fds, 2, -1);
            handle_signals();
            if (fds[1].revents == 0) continue;
            char buf[256];
            const ssize_t n = ::read(in_fd_, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) end_of_input();
            for (ssize_t i = 0; i < n; ++i)
                if (buf[i] == 'q' || buf[i] == 'Q') quit("青穹之约：窗口太小，游戏没有开始。");
        }
    }
    if (message_shown) {
        out("\x1b[0m\x1b[H\x1b[2J");
        cursor_x_ = cursor_y_ = 0;
        cursor_x_known_ = true;
    }
}

// ---- Output -------------------------------------------------------------------

void PosixTerminal::out(const char* bytes) { buffer_ += bytes; }

void PosixTerminal::cursor_to(int x, int y) {
    if (cursor_x_known_ && x == cursor_x_ && y == cursor_y_) return;
    out(cursor_position(x, y));
    cursor_x_ = x;
    cursor_y_ = y;
    cursor_x_known_ = true;
}

void PosixTerminal::text(const TextRun& run) {
    if (!out_tty_) {
        buffer_.append(run.bytes.data(), run.bytes.size());
        return;
    }
    cursor_to(run.x, run.y);
    buffer_.append(run.bytes.data(), run.bytes.size());
    const int end = run.x + run.cells;
    if (end >= kColumns) {
        cursor_x_known_ = false;  // without autowrap the cursor stays on the last column
    } else if (!run.width_certain) {
        cursor_x_known_ = false;  // the terminal may have drawn it narrower
        cursor_to(end, run.y);
    } else {
        cursor_x_ = end;
    }
}

void PosixTerminal::line_feed() {
    if (!out_tty_) {
        out("\n");
        return;
    }
    // At the bottom margin the line feed scrolls the 30-row region.
    out("\r\n");
    if (cursor_y_ < kRows - 1) ++cursor_y_;
    cursor_x_ = 0;
    cursor_x_known_ = true;
}

void PosixTerminal::move_cursor(int x, int y) {
    if (out_tty_) cursor_to(x, y);
}

void PosixTerminal::clear() {
    if (!out_tty_) return;
    out("\x1b[H\x1b[2J");
    cursor_x_ = cursor_y_ = 0;
    cursor_x_known_ = true;
}

void PosixTerminal::set_color(std::uint16_t attr) {
    if (!out_tty_) return;
    const std::string sgr = sgr_for_attribute(attr);
    if (sgr == last_sgr_) return;
    out(sgr);
    last_sgr_ = sgr;
}

void PosixTerminal::default_color() {
    // The terminal's own default, whatever its background is.
    if (!out_tty_ || last_sgr_ == kResetColor) return;
    out(kResetColor);
    last_sgr_ = kResetColor;
}

bool PosixTerminal::write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            handle_signals();
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd p = {fd, POLLOUT, 0};
            poll(&p, 1, -1);
        } else {
            return false;
        }
    }
    return true;
}

bool PosixTerminal::flush() {
    if (buffer_.empty()) return true;
    std::string pending;
    pending.swap(buffer_);
    return write_all(out_fd_, pending.data(), pending.size());
}

void PosixTerminal::flush_or_die() {
    if (!flush()) write_failed(errno);
}

// ---- Signals and endings --------------------------------------------------------

void PosixTerminal::handle_signals() {
    if (g_wake[0] >= 0) {
        char drain[64];
        while (::read(g_wake[0], drain, sizeof drain) > 0) {
        }
    }
    const int sig = g_stop_signal;
    if (sig == 0) return;
    if (sig == SIGHUP) end_of_input();  // the terminal is gone: same as closed input
    restore();
    // Die of the same signal, as the sender expects.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void PosixTerminal::quit(const char* utf8_message) {
    restore();
    std::string line = encoded(utf8_message, encoding_);
    line += '\n';
    write_quietly(STDERR_FILENO, line.data(), line.size());
    std::exit(1);
}

void PosixTerminal::end_of_input() { quit("青穹之约：输入已关闭（终端断开或管道结束），游戏中止。"); }

void PosixTerminal::write_failed(int error) {
    char message[256];
    std::snprintf(message, sizeof message, "青穹之约：画面写不出去（%s），游戏中止。", std::strerror(error));
    quit(message);
}

// ---- Input -----------------------------------------------------------------------

bool PosixTerminal::read_some(int timeout_ms) {
    struct pollfd fds[2] = {{in_fd_, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
    const nfds_t count = g_wake[0] >= 0 ? 2 : 1;
    if (poll(fds, count, timeout_ms) < 0) {
        handle_signals();
        return false;
    }
    if (count == 2 && fds[1].revents != 0) handle_signals();
    if (fds[0].revents == 0) return false;
    char buf[4096];
    const ssize_t n = ::read(in_fd_, buf, sizeof buf);
    if (n > 0) {
        decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)), now_ms());
        return true;
    }
    if (n < 0 && errno == EINTR) {
        handle_signals();
        return false;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    // End of file, a hung-up terminal (EIO) or a descriptor that was never open.
    eof_ = true;
    decoder_.finish();
    return false;
}

void PosixTerminal::track_mouse(const MouseEvent& m) {
    if (m.left_down()) {
        left_held_ = true;
        left_at_ = {m.x, m.y};
    } else if (m.action == MouseAction::release &&
               (m.button == MouseButton::left || m.button == MouseButton::none)) {
        left_held_ = false;  // a legacy release does not say which button
    }
}

bool PosixTerminal::take_events(int* keys, bool stop_at_press) {
    for (;;) {
        const InputEvent e = decoder_.next(now_ms());
        switch (e.kind) {
        case InputEvent::Kind::need_more: return false;
        case InputEvent::Kind::invalid: break;
        case InputEvent::Kind::key: ++*keys; break;
        case InputEvent::Kind::mouse:
            track_mouse(e.mouse);
            if (stop_at_press && e.mouse.left_down()) return true;
            break;
        }
    }
}

void PosixTerminal::sleep_ms(int ms) {
    flush_or_die();
    // Input is left unread: keys typed now count for the next wait.
    const std::int64_t deadline = now_ms() + ms;
    for (std::int64_t left = ms; left > 0; left = deadline - now_ms()) {
        struct pollfd wake = {g_wake[0], POLLIN, 0};
        poll(&wake, g_wake[0] >= 0 ? 1 : 0, static_cast<int>(left));
        handle_signals();
    }
}

void PosixTerminal::wait_key() {
    flush_or_die();
    int keys = pending_keys_;
    pending_keys_ = 0;
    for (;;) {
        take_events(&keys, false);
        if (eof_) {
            if (keys > 0) return;
            end_of_input();
        }
        const int held_back = decoder_.wait_ms(now_ms());
        if (keys > 0 && held_back < 0) {
            // Done once nothing more is waiting to be read.
            if (!read_some(0) && !eof_) return;
            continue;
        }
        read_some(held_back);  // -1: sleep in poll until something comes
    }
}

coordinate PosixTerminal::wait_left_button() {
    flush_or_die();
    // What arrived before this call only tells whether the button is down
    // now: a press already released does not count.
    for (int i = 0; i < 16 && read_some(0); ++i) {
    }
    int keys = 0;
    take_events(&keys, false);
    pending_keys_ += keys;
    if (left_held_) return left_at_;
    for (;;) {
        if (eof_) end_of_input();
        read_some(decoder_.wait_ms(now_ms()));
        keys = 0;
        const bool pressed = take_events(&keys, true);
        pending_keys_ += keys;
        if (pressed) return left_at_;
    }
}

int PosixTerminal::read_byte() {
    flush_or_die();
    for (;;) {
        const int b = decoder_.take_byte();
        if (b >= 0) return b;
        if (eof_) return -1;
        read_some(-1);
    }
}

}  // namespace console_IO
