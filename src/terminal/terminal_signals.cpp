#include "terminal/terminal_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#ifndef NSIG
#define NSIG 65
#endif

namespace console_IO {
namespace {

volatile std::sig_atomic_t g_stop_signal = 0;
volatile std::sig_atomic_t g_resized = 0;
volatile std::sig_atomic_t g_suspend = 0;
volatile std::sig_atomic_t g_continued = 0;
int g_wake[2] = {-1, -1};

struct sigaction g_old[NSIG];
bool g_installed[NSIG];

// The crash restore, copied into fixed buffers while it is safe to do so.
volatile std::sig_atomic_t g_armed = 0;
char g_crash_out[256];
std::size_t g_crash_out_len = 0;
int g_crash_out_fd = -1;
char g_crash_in[64];
std::size_t g_crash_in_len = 0;
int g_crash_in_fd = -1;
struct termios g_crash_termios;
bool g_crash_has_termios = false;

constexpr int kCrashWriteIdleMs = 1000;

// Faults raised by the instruction that runs again when the handler
// returns; anything else is raised again by hand.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kCrashes[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// Signals whose default action ends the process without a fault: the main
// loop restores the terminal, then dies of them.
constexpr int kTerminating[] = {
    SIGTERM,   SIGHUP,  SIGQUIT, SIGINT,    SIGALRM, SIGUSR1,
    SIGUSR2,   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

void wake_main_loop() {
    if (g_wake[1] >= 0) {
        const char c = 0;
        ssize_t ignored = write(g_wake[1], &c, 1);  // a full pipe already wakes it
        (void)ignored;
    }
}

void drain_wake_pipe() {
    if (g_wake[0] < 0) return;
    char drain[64];
    while (read(g_wake[0], drain, sizeof drain) > 0) {
    }
}

// What every handler but the crash handler does: note, wake, and leave
// errno as it was for the code it interrupted.
void record(volatile std::sig_atomic_t* flag, int value) {
    const int saved_errno = errno;
    *flag = value;
    wake_main_loop();
    errno = saved_errno;
}

extern "C" void on_terminating(int sig) {
    record(&g_stop_signal, sig);
}
extern "C" void on_resize(int) {
    record(&g_resized, 1);
}
extern "C" void on_suspend(int) {
    record(&g_suspend, 1);
}
extern "C" void on_continue(int) {
    record(&g_continued, 1);
}

// Anything the main loop must act on before it goes on writing.
bool signal_pending() {
    return g_stop_signal != 0 || g_suspend != 0 || g_resized != 0 || g_continued != 0;
}

bool is_fault(int sig) {
    return std::find(std::begin(kFaults), std::end(kFaults), sig) != std::end(kFaults);
}

extern "C" void on_crash(int sig, siginfo_t* info, void*) {
    if (g_armed) {
        g_armed = 0;
        write_fully(g_crash_out_fd, g_crash_out, g_crash_out_len, kCrashWriteIdleMs, false);
        if (g_crash_in_len > 0)
            write_fully(g_crash_in_fd, g_crash_in, g_crash_in_len, kCrashWriteIdleMs, false);
        if (g_crash_has_termios) {
            tcsetattr(g_crash_in_fd, TCSANOW, &g_crash_termios);
            // Keys typed during the game must not reach the shell.
            tcflush(g_crash_in_fd, TCIFLUSH);
        }
    }
    // Hand the signal to whoever had it before (the default action, or a
    // sanitizer's report). A real fault is left to happen again when this
    // handler returns, so a core dump or a report shows where it happened;
    // anything else is raised again and delivered once this handler returns.
    if (sig > 0 && sig < NSIG && g_installed[sig]) sigaction(sig, &g_old[sig], nullptr);
    const bool sent = info == nullptr || info->si_code <= 0;  // kill(), raise(), sigqueue()
    if (!is_fault(sig) || sent) raise(sig);
}

void install(int sig, void (*handler)(int)) {
    if (sig <= 0 || sig >= NSIG) return;
    struct sigaction act {};
    sigemptyset(&act.sa_mask);
    act.sa_flags = 0;  // no SA_RESTART: a blocked poll must see the signal
    act.sa_handler = handler;
    if (sigaction(sig, nullptr, &g_old[sig]) != 0) return;
    // Leave alone a signal the caller chose to ignore (nohup, SIGINT).
    if (g_old[sig].sa_handler == SIG_IGN && handler != SIG_IGN) return;
    g_installed[sig] = sigaction(sig, &act, nullptr) == 0;
}

void install_crash(int sig) {
    struct sigaction act {};
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_SIGINFO;
    act.sa_sigaction = on_crash;
    if (sigaction(sig, nullptr, &g_old[sig]) != 0) return;
    g_installed[sig] = sigaction(sig, &act, nullptr) == 0;
}

void unblock(int sig) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void set_default(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
}

}  // namespace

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
    g_suspend = 0;
    g_continued = 0;
    drain_wake_pipe();
    for (int sig : kCrashes) install_crash(sig);
    for (int sig : kTerminating) install(sig, on_terminating);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig, on_terminating);
#endif
    install(SIGWINCH, on_resize);
    install(SIGTSTP, on_suspend);
    install(SIGCONT, on_continue);
    install(SIGPIPE, SIG_IGN);  // a closed output shows up as a write error
}

void remove_signal_handlers() {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (g_installed[sig]) sigaction(sig, &g_old[sig], nullptr);
        g_installed[sig] = false;
    }
}

int signal_wake_fd() {
    return g_wake[0];
}

PendingSignals take_signals() {
    drain_wake_pipe();
    // The pipe is drained before the flags are read, and each flag but the
    // stop is cleared as it is taken: a signal that comes meanwhile is
    // handled by this round or the next, never lost. The stop stays set,
    // as the process is about to die of it.
    PendingSignals p;
    p.stop = g_stop_signal;
    if (g_resized) g_resized = 0, p.resized = true;
    if (g_suspend) g_suspend = 0, p.suspend = true;
    if (g_continued) g_continued = 0, p.continued = true;
    return p;
}

void die_of_signal(int sig) {
    set_default(sig);
    unblock(sig);
    raise(sig);
    _exit(128 + sig);
}

void stop_process(bool whole_group) {
    struct sigaction old {};
    sigaction(SIGTSTP, nullptr, &old);
    set_default(SIGTSTP);
    unblock(SIGTSTP);
    // The process stops here until it is continued.
    if (whole_group)
        kill(0, SIGTSTP);
    else
        raise(SIGTSTP);
    sigaction(SIGTSTP, &old, nullptr);
    // The caller puts the game back itself; the SIGCONT that woke it is
    // already accounted for.
    g_suspend = 0;
    g_continued = 0;
}

void arm_crash_restore(const CrashRestore& restore) {
    g_armed = 0;
    g_crash_out_fd = restore.out_fd;
    g_crash_out_len = std::min(restore.out.size(), sizeof g_crash_out);
    std::memcpy(g_crash_out, restore.out.data(), g_crash_out_len);
    g_crash_in_fd = restore.in_fd;
    g_crash_in_len = std::min(restore.in.size(), sizeof g_crash_in);
    std::memcpy(g_crash_in, restore.in.data(), g_crash_in_len);
    g_crash_termios = restore.termios;
    g_crash_has_termios = restore.has_termios;
    g_armed = 1;
}

void disarm_crash_restore() {
    g_armed = 0;
}

WriteResult write_fully(int fd, const char* data, std::size_t size, int idle_ms,
                        bool stop_on_signal, std::size_t* written) {
    if (written != nullptr) *written = 0;
    const int flags = fcntl(fd, F_GETFL);
    const bool toggle = flags >= 0 && (flags & O_NONBLOCK) == 0;
    if (toggle) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    WriteResult result = WriteResult::done;
    while (size > 0) {
        // Checked after the wake pipe is emptied below, so that no signal
        // is left with its flag set and nothing to wake the main loop.
        if (stop_on_signal && signal_pending()) {
            result = WriteResult::interrupted;
            break;
        }
        const ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            if (written != nullptr) *written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd fds[2] = {{fd, POLLOUT, 0}, {g_wake[0], POLLIN, 0}};
            const nfds_t count = stop_on_signal && g_wake[0] >= 0 ? 2 : 1;
            const int ready = poll(fds, count, idle_ms);
            if (ready == 0) {
                result = WriteResult::stalled;
                break;
            }
            if (ready < 0 && errno != EINTR) {
                result = WriteResult::failed;
                break;
            }
            // The flags say what woke it; the pipe only has to be emptied.
            if (count == 2 && fds[1].revents != 0) drain_wake_pipe();
            continue;
        }
        result = WriteResult::failed;
        break;
    }
    if (toggle) {
        const int saved_errno = errno;
        fcntl(fd, F_SETFL, flags);
        errno = saved_errno;
    }
    return result;
}

}  // namespace console_IO
