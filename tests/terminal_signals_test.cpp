// Every way the game can be ended or stopped from outside, on a
// pseudo-terminal: the terminal must come back exactly as it was, with no
// typed byte left for the shell. Each game runs in a child process; the
// parent plays the terminal and the shell.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "terminal/posix_terminal.h"
#include "pty_support.h"

using console_IO::Encoding;
using console_IO::PosixTerminal;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

double elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

// The terminal the game in a child process plays on.
int g_game_fd = -1;

// Starts a game's terminal in a child process on `pty` and runs `then` in
// it; `before`, if given, runs in the child before set-up. The child has no
// core dumps and its own process group (the suspend key stops the whole
// group). Returns once the child has set up.
pid_t start_child(const PtyPair& pty, void (*then)(PosixTerminal&), void (*before)() = nullptr) {
    int ready[2];
    if (pipe(ready) != 0) std::abort();
    // No thread may cross the fork: the guard's could hold a lock (the
    // allocator's, say) that the child then waits on for ever. Its next
    // wait starts a new one.
    HangGuard::end_test();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        struct rlimit no_core {};
        setrlimit(RLIMIT_CORE, &no_core);
        close(ready[0]);
        if (before != nullptr) before();
        g_game_fd = pty.slave;
        PosixTerminal t(pty.slave, pty.slave, Encoding::utf8);
        console_IO::set_backend(&t);
        t.setup();
        console_IO::set_color(green);
        console_IO::print("青穹之约 ab\n");
        console_IO::restore_color();
        console_IO::print("第二行");
        t.sleep_ms(0);  // on screen now
        if (write(ready[1], "r", 1) != 1) _exit(90);
        then(t);
        _exit(0);
    }
    close(ready[1]);
    guard_wait("the game to set up its terminal", kGuardMs, [pid] { kill(pid, SIGKILL); });
    char c;
    EXPECT_EQ(read(ready[0], &c, 1), 1) << "the child did not set up";
    close(ready[0]);
    return pid;
}

void wait_for_key(PosixTerminal& t) {
    t.wait_key();
    _exit(7);
}
// The game still waits for a key: one ends it with wait_for_key's 7.
void expect_a_key_ends_the_game(const PtyPair& pty, pid_t pid) {
    ASSERT_TRUE(write_all(pty.master, "k"));
    const int status = wait_child(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7)
        << "status " << status << " (not the key wait's 7)";
}
void pause_long(PosixTerminal& t) {
    t.sleep_ms(5000);
}
void wait_for_click(PosixTerminal& t) {
    t.wait_left_button();
    _exit(8);
}

struct Ending {
    int sig;
    void (*where)(PosixTerminal&);
    const char* where_name;
};

// Terminating signals at a key wait and during a pause. The game is stopped
// while the keys are typed and the signal is sent, so that both are waiting
// when it goes on: the keys are still unread when the game restores the
// terminal, and must not reach the shell.
TEST(TerminalSignals, EveryTerminatingSignalRestoresTheTerminal) {
    const int signals[] = {SIGTERM, SIGHUP,  SIGQUIT,   SIGALRM, SIGUSR1, SIGUSR2,
                           SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGILL,  SIGTRAP,
                           SIGSYS,  SIGSEGV, SIGBUS,    SIGFPE,  SIGABRT};
    for (int sig : signals) {
        for (const Ending& e :
             {Ending{sig, wait_for_key, "a key wait"}, Ending{sig, pause_long, "a pause"}}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + " during " + e.where_name);
            PtyPair pty = open_pty();
            struct termios before {};
            ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
            const int flags_before = fcntl(pty.slave, F_GETFL);
            const pid_t pid = start_child(pty, e.where);
            drain(pty.master);
            kill(pid, SIGSTOP);
            wait_child(pid, 5000, WUNTRACED);
            ASSERT_TRUE(write_all(pty.master, "typed ahead"));
            kill(pid, e.sig);
            kill(pid, SIGCONT);
            const int status = wait_child(pid);
            const std::string out = drain(pty.master);

            // A sanitizer reports a fault signal itself and exits.
            const bool sanitizer_report = kSanitized && WIFEXITED(status) &&
                                          (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE);
            EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == sig) || sanitizer_report)
                << "status " << status;
            EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos) << "no way back was written";
            EXPECT_NE(out.find("\x1b[?1000l"), std::string::npos) << "mouse reporting left on";
            struct termios after {};
            ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
            EXPECT_TRUE(same_settings(before, after));
            EXPECT_EQ(fcntl(pty.slave, F_GETFL), flags_before) << "the descriptor's flags changed";
            EXPECT_EQ(typed_bytes_left(pty.slave), 0);
            close_pty(pty);
        }
    }
}

// Started under nohup, or in the background by a shell that ignores the
// interrupt: the signal stays ignored, and when it comes the game plays on.
TEST(TerminalSignals, ASignalIgnoredAtStartStaysIgnored) {
    struct Case {
        int sig;
        void (*ignore)();
    };
    const Case cases[] = {
        {SIGHUP, [] { signal(SIGHUP, SIG_IGN); }},
        {SIGINT, [] { signal(SIGINT, SIG_IGN); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.sig));
        PtyPair pty = open_pty();
        const pid_t pid = start_child(pty, wait_for_key, c.ignore);
        drain(pty.master);
        kill(pid, c.sig);
        const std::string after_signal = drain(pty.master, 200);
        EXPECT_EQ(after_signal.find("\x1b[?1049l"), std::string::npos)
            << "the game left its screen";
        ASSERT_NO_FATAL_FAILURE(expect_a_key_ends_the_game(pty, pid));
        close_pty(pty);
    }
}

void report_whether_standard_input_was_taken(PosixTerminal&) {
    _exit(fcntl(STDIN_FILENO, F_GETFD) == -1 ? 0 : 10);
}

// Started with standard input closed, the game must not give that number to
// a descriptor of its own: whatever reads standard input would read that.
TEST(TerminalSignals, SetupLeavesAClosedStandardInputClosed) {
    PtyPair pty = open_pty();
    const pid_t pid =
        start_child(pty, report_whether_standard_input_was_taken, [] { close(STDIN_FILENO); });
    const int status = wait_child(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << (status == 10 << 8 ? ": set-up opened descriptor 0" : "");
    close_pty(pty);
}

// Busy, not reading, until a key has been typed; then a key wait.
void busy_until_typed_then_wait_for_key(PosixTerminal& t) {
    int typed = 0;
    while (ioctl(g_game_fd, FIONREAD, &typed) == 0 && typed == 0) usleep(1000);
    wait_for_key(t);
}

// SIGTSTP and a key come while the game is busy, so that its next wait sees
// both at once. The stop discards the key (it was typed for the game, not
// the shell); once continued, the game finds nothing to read, which is no
// end of input (a non-blocking terminal) and no reason to block either (a
// blocking one): it repaints and waits.
TEST(TerminalSignals, AKeyDiscardedByAStopIsNotTheEndOfInput) {
    for (const bool non_blocking : {true, false}) {
        SCOPED_TRACE(non_blocking ? "non-blocking terminal" : "blocking terminal");
        PtyPair pty = open_pty();
        if (non_blocking) fcntl(pty.slave, F_SETFL, fcntl(pty.slave, F_GETFL) | O_NONBLOCK);
        const pid_t pid = start_child(pty, busy_until_typed_then_wait_for_key);
        drain(pty.master);
        kill(pid, SIGTSTP);  // delivered before the child can see the key below
        ASSERT_TRUE(write_all(pty.master, "x"));
        const int stopped = wait_child(pid, 5000, WUNTRACED);
        ASSERT_TRUE(WIFSTOPPED(stopped)) << "status " << stopped;
        EXPECT_EQ(typed_bytes_left(pty.slave), 0);
        kill(pid, SIGCONT);
        const std::string back = read_until(pty.master, "第二行");
        EXPECT_NE(back.find("第二行"), std::string::npos) << "not repainted: " << shown(back);
        ASSERT_NO_FATAL_FAILURE(expect_a_key_ends_the_game(pty, pid));
        close_pty(pty);
    }
}

void fault_for_real(PosixTerminal&) {
    // A page that cannot be touched: the store faults in the kernel, not
    // in a sanitizer's check.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

// A real fault goes back to the faulting instruction once the terminal is
// restored, and meets the action that was there before (the default, or a
// sanitizer's report) instead of coming back to our handler for ever.
TEST(TerminalSignals, ARealFaultRestoresThenFaultsAgainWhereItHappened) {
    PtyPair pty = open_pty();
    struct termios before {};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    const pid_t pid = start_child(pty, fault_for_real);
    const int status = wait_child(pid);
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) ||
                (kSanitized && WIFEXITED(status) && WEXITSTATUS(status) != 0))
        << "status " << status;
    EXPECT_NE(drain(pty.master).find("\x1b[?1049l"), std::string::npos);
    struct termios after {};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_TRUE(same_settings(before, after));
    close_pty(pty);
}

// The terminal's quit key ends the game at once at any wait, with the
// status the quit signal gives but without its core dump.
TEST(TerminalKeys, QuitKeyEndsTheGameWithStatus131) {
    for (auto where : {wait_for_key, wait_for_click, pause_long}) {
        PtyPair pty = open_pty();
        struct termios before {};
        ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
        const pid_t pid = start_child(pty, where);
        ASSERT_TRUE(write_all(pty.master, std::string(1, static_cast<char>(before.c_cc[VQUIT]))));
        const auto t0 = std::chrono::steady_clock::now();
        const int status = wait_child(pid);
        EXPECT_LT(elapsed_ms(t0), 1000);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 131) << "status " << status;
        const std::string out = drain(pty.master);
        EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
        struct termios after {};
        ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
        EXPECT_TRUE(same_settings(before, after));
        close_pty(pty);
    }
}

// The suspend key and SIGTSTP from outside: the terminal is given back
// while the game is stopped, and repainted when it goes on, every time.
// SIGSTOP cannot be caught: the game finds out when it is continued, and
// then enters its modes again (whoever ran meanwhile may have left them).
TEST(TerminalKeys, SuspendGivesTheTerminalBackAndContinueRepaints) {
    enum How { key, tstp, stop };
    struct Case {
        const char* name;
        How how;
    };
    for (const Case& c : {Case{"suspend key", key}, Case{"SIGTSTP", tstp}, Case{"SIGSTOP", stop}}) {
        SCOPED_TRACE(c.name);
        PtyPair pty = open_pty();
        struct termios before {};
        ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
        const pid_t pid = start_child(pty, wait_for_key);
        drain(pty.master);
        // Twice: the second stop must find the game's handler put back.
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE("stop " + std::to_string(round));
            if (c.how == key)
                ASSERT_TRUE(
                    write_all(pty.master, std::string(1, static_cast<char>(before.c_cc[VSUSP]))));
            else
                kill(pid, c.how == tstp ? SIGTSTP : SIGSTOP);
            const int stopped = wait_child(pid, 5000, WUNTRACED);
            ASSERT_TRUE(WIFSTOPPED(stopped)) << "status " << stopped;
            if (c.how != stop) {
                const std::string left = drain(pty.master);
                EXPECT_NE(left.find("\x1b[?1049l"), std::string::npos)
                    << "alternate screen left on";
                EXPECT_NE(left.find("\x1b[?1000l"), std::string::npos) << "mouse reporting left on";
                struct termios while_stopped {};
                ASSERT_EQ(tcgetattr(pty.slave, &while_stopped), 0);
                EXPECT_TRUE(same_settings(before, while_stopped))
                    << "raw mode left on while stopped";
            }

            kill(-pid, SIGCONT);
            const std::string back = read_until(pty.master, "第二行");
            EXPECT_NE(back.find("\x1b[?1049h"), std::string::npos) << shown(back);
            EXPECT_NE(back.find("\x1b[?1000h"), std::string::npos) << shown(back);
            // Repainted from the model: the green line, then the default one.
            EXPECT_NE(back.find("\x1b[0;92;40m青穹之约 ab"), std::string::npos) << shown(back);
            EXPECT_NE(back.find("\x1b[0m\x1b[2;1H第二行"), std::string::npos) << shown(back);
            EXPECT_EQ(back.find("\x1b[?1049h"), back.rfind("\x1b[?1049h")) << "repainted twice";
            struct termios playing {};
            ASSERT_EQ(tcgetattr(pty.slave, &playing), 0);
            EXPECT_EQ(playing.c_lflag & (ECHO | ICANON), 0u) << "not back in raw mode";
        }

        // The game goes on: a key ends its wait.
        ASSERT_NO_FATAL_FAILURE(expect_a_key_ends_the_game(pty, pid));
        close_pty(pty);
    }
}

void write_a_lot(PosixTerminal& t) {
    const std::string line(79, 'x');
    for (int i = 0; i < 20000; ++i) console_IO::print("%s\n", line.c_str());
    t.sleep_ms(0);
}

// Nobody reads the terminal: the game is blocked writing, and SIGTERM must
// still end it, with the terminal's settings put back.
TEST(TerminalSignals, SigtermIsHonouredWhileOutputIsStalled) {
    PtyPair pty = open_pty();
    struct termios before {};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    const pid_t pid = start_child(pty, write_a_lot);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto t0 = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    const int status = wait_child(pid);
    EXPECT_LT(elapsed_ms(t0), 5000);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    struct termios after {};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_TRUE(same_settings(before, after));
    close_pty(pty);
}

void write_a_lot_then_wait_for_key(PosixTerminal& t) {
    write_a_lot(t);
    wait_for_key(t);
}

// A resize while the game waits for a terminal that takes nothing: once the
// output moves again, the game repaints by itself, without waiting for a key.
TEST(TerminalSignals, AResizeDuringAStalledWriteIsRepaintedWithoutAKey) {
    PtyPair pty = open_pty();
    const pid_t pid = start_child(pty, write_a_lot_then_wait_for_key);
    // Nothing is read before the signal: the output stalls after a few kB.
    kill(pid, SIGWINCH);
    // Repainted: a cleared area, then the model's top row.
    const std::string repaint = "\x1b[H\x1b[2J" + std::string(79, 'x');
    const std::string out = read_until(pty.master, repaint, 5000);
    EXPECT_NE(out.find(repaint), std::string::npos) << "no repaint before a key";
    drain(pty.master);
    ASSERT_NO_FATAL_FAILURE(expect_a_key_ends_the_game(pty, pid));
    close_pty(pty);
}

void print_a_lot_of_y() {
    const std::string line(79, 'y');
    for (int i = 0; i < 4000; ++i) console_IO::print("%s\n", line.c_str());
}

void restore_with_the_output_still_buffered(PosixTerminal& t) {
    print_a_lot_of_y();
    t.restore();  // ~320 kB still buffered: far more than the terminal holds
}

void write_at_a_pause_then_restore(PosixTerminal& t) {
    print_a_lot_of_y();
    t.sleep_ms(0);
    t.restore();
}

// A terminal opened non-blocking, read slowly: the game's output, whether a
// pause or the restore writes it, and the whole way back must still arrive.
TEST(TerminalRestore, CompleteOnANonBlockingTerminalWithASlowReader) {
    struct Case {
        const char* name;
        void (*game)(PosixTerminal&);
    };
    for (const Case& c : {Case{"written by the restore", restore_with_the_output_still_buffered},
                          Case{"written at a pause", write_at_a_pause_then_restore}}) {
        SCOPED_TRACE(c.name);
        PtyPair pty = open_pty();
        fcntl(pty.slave, F_SETFL, fcntl(pty.slave, F_GETFL) | O_NONBLOCK);
        const pid_t pid = start_child(pty, c.game);
        std::string got;
        std::atomic<bool> done{false};
        std::thread reader([&] {
            while (!done) {
                // Never blocked in read(): the game may have ended early.
                struct pollfd p = {pty.master, POLLIN, 0};
                if (poll(&p, 1, 10) <= 0) continue;
                char buf[2048];
                const ssize_t n = read(pty.master, buf, sizeof buf);
                if (n > 0) got.append(buf, static_cast<std::size_t>(n));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            got += pty_detail::read_to_quiet(pty.master, 100);
        });
        const int status = wait_child(pid);
        done = true;
        reader.join();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        const std::string way_back = "\x1b[?1049l\x1b[23;0t";
        ASSERT_GE(got.size(), way_back.size());
        EXPECT_EQ(got.substr(got.size() - way_back.size()), way_back);
        EXPECT_GE(std::count(got.begin(), got.end(), 'y'), 4000 * 79);
        close_pty(pty);
    }
}

}  // namespace
