// Pseudo-terminals for the terminal backend's tests, and a guard that ends
// a test hung in one of its waits.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// ---- The hang guard --------------------------------------------------------------
//
// Every blocking wait below (and any a test names with guard_wait) starts a
// deadline under its own name, replacing the one before: the test must begin
// its next wait, or end, before it passes. When it passes, a test that gave
// an unstick action (typing at the game it waits on) has it run once for
// that wait, goes on and fails by itself; otherwise, or when the same wait is
// still stuck a deadline later, the process ends with the test's and the
// wait's names. A hang costs seconds, not CTest's timeout, and says where.
//
// The watching thread lives from a test's first wait to the test's end, so
// that death tests fork without it unless they fork after a wait.

constexpr int kGuardMs = 5000;

class HangGuard {
  public:
    // A wait for `what` begins and must end within `ms`; `on_hang` runs
    // before the process ends over it (to kill a child, say).
    static void arm(std::string what, int ms, std::function<void()> on_hang = {}) {
        get().set(std::move(what), ms, std::move(on_hang));
    }
    // The same, only when a guard already watches this test.
    static void rearm(std::string what, int ms) {
        if (HangGuard* g = running()) g->set(std::move(what), ms, {});
    }

    // What ends a stuck wait of the test now running, if anything can.
    static void set_unstick(std::function<void()> unstick) {
        HangGuard& g = get();
        std::lock_guard<std::mutex> lock(g.mutex_);
        g.unstick_ = std::move(unstick);
    }

    // Forgets the unstick action; returns the waits it had to end.
    static std::vector<std::string> clear_unstick() {
        HangGuard* g = running();
        if (g == nullptr) return {};
        std::lock_guard<std::mutex> lock(g->mutex_);
        g->unstick_ = nullptr;
        return std::exchange(g->unstuck_, {});
    }

    // The test is over: its guard stops.
    static void end_test() {
        HangGuard* g = running();
        if (g == nullptr) return;
        {
            std::lock_guard<std::mutex> lock(g->mutex_);
            g->stopping_ = true;
            g->wake_.notify_all();
        }
        g->watcher_.join();
        current().store(g->inherited_);
        delete g;
    }

  private:
    explicit HangGuard(HangGuard* inherited) : owner_(getpid()), inherited_(inherited) {}

    static std::atomic<HangGuard*>& current() {
        static std::atomic<HangGuard*> guard{nullptr};
        return guard;
    }

    static HangGuard* running() {
        HangGuard* g = current().load();
        return g != nullptr && g->owner_ == getpid() ? g : nullptr;
    }

    // The guard of this process, started on first use. A forked child
    // starts its own, as no thread crosses a fork, and leaves the copy of
    // its parent's alone (its lock may have been held by a thread that is
    // not here).
    static HangGuard& get() {
        for (;;) {
            HangGuard* g = current().load();
            if (g != nullptr && g->owner_ == getpid()) return *g;
            auto* fresh = new HangGuard(g);
            if (current().compare_exchange_strong(g, fresh)) {
                fresh->watcher_ = std::thread([fresh] { fresh->watch(); });
                return *fresh;
            }
            delete fresh;
        }
    }

    static const ::testing::TestInfo* current_test() {
        return ::testing::UnitTest::GetInstance()->current_test_info();
    }

    static std::string name_of(const ::testing::TestInfo* test) {
        return test ? std::string(test->test_suite_name()) + "." + test->name() : "(no test)";
    }

    void set(std::string what, int ms, std::function<void()> on_hang) {
        const ::testing::TestInfo* test = current_test();
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = true;
        test_ = test;
        what_ = std::move(what);
        limit_ms_ = ms;
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        on_hang_ = std::move(on_hang);
        unstick_tried_ = false;
        wake_.notify_all();
    }

    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            if (!armed_) {
                wake_.wait(lock);
                continue;
            }
            if (std::chrono::steady_clock::now() < deadline_) {
                wake_.wait_until(lock, deadline_);
                continue;  // re-armed or stopped meanwhile, or time to look again
            }
            if (current_test() != test_) {  // that test is over
                armed_ = false;
                continue;
            }
            if (unstick_ && !unstick_tried_) {
                unstick_tried_ = true;
                unstuck_.push_back(what_);
                std::fprintf(stderr, "%s: still waiting after %d ms for %s; unsticking it\n",
                             name_of(test_).c_str(), limit_ms_, what_.c_str());
                unstick_();
                deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms_);
                continue;
            }
            // Failed first: once on_hang lets the wait end, the test could
            // otherwise finish as passed before the process ends.
            ADD_FAILURE() << "still waiting after " << limit_ms_ << " ms for " << what_;
            std::fprintf(stderr, "\n[  HUNG    ] %s: still waiting after %d ms for %s\n",
                         name_of(test_).c_str(), limit_ms_, what_.c_str());
            std::fflush(stderr);
            if (on_hang_) on_hang_();
            std::_Exit(1);
        }
    }

    const pid_t owner_;
    HangGuard* const inherited_;  // the parent's, in a forked child
    std::thread watcher_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool armed_ = false;
    const ::testing::TestInfo* test_ = nullptr;
    std::string what_;
    int limit_ms_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    std::function<void()> on_hang_;
    bool unstick_tried_ = false;
    std::function<void()> unstick_;
    std::vector<std::string> unstuck_;
};

// Ends each test's guard with the test.
class HangGuardListener : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { HangGuard::end_test(); }
};

inline const bool kHangGuardListening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new HangGuardListener);
    return true;
}();

inline void guard_wait(std::string what, int ms = kGuardMs, std::function<void()> on_hang = {}) {
    HangGuard::arm(std::move(what), ms, std::move(on_hang));
}

// Bytes as they read in a message: control bytes escaped.
inline std::string shown(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7f) {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        }
    }
    return out;
}

// ---- Pseudo-terminals and their traffic --------------------------------------------

// A fresh pseudo-terminal of the given size; aborts when there is none.
struct PtyPair {
    int master = -1;
    int slave = -1;
};

inline PtyPair open_pty(int columns = 80, int rows = 30) {
    PtyPair p;
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    if (openpty(&p.master, &p.slave, nullptr, nullptr, &ws) != 0) std::abort();
    // From here on the test is under the guard, whatever it waits on first.
    guard_wait("the first wait after opening a terminal");
    return p;
}

inline void close_pty(PtyPair& p) {
    if (p.master >= 0) close(p.master);
    if (p.slave >= 0) close(p.slave);
    p.master = p.slave = -1;
}

namespace pty_detail {
inline std::string read_to_quiet(int fd, int ms) {
    std::string got;
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return got;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return got;
        got.append(buf, static_cast<std::size_t>(n));
    }
}
}  // namespace pty_detail

// Everything readable from fd within `ms` of quiet.
inline std::string drain(int fd, int ms = 50) {
    guard_wait("the terminal to fall quiet for " + std::to_string(ms) + " ms");
    return pty_detail::read_to_quiet(fd, ms);
}

// Reads from fd until `wanted` has come and 20 ms have passed quietly, or
// `ms` have passed without it.
inline std::string read_until(int fd, const std::string& wanted, int ms = 3000) {
    guard_wait("\"" + shown(wanted) + "\" on the terminal", ms + kGuardMs);
    std::string got;
    for (int waited = 0; got.find(wanted) == std::string::npos && waited < ms; waited += 20)
        got += pty_detail::read_to_quiet(fd, 20);
    return got;
}

// Writes all of `s`; the deadline then covers the wait it is meant to end.
// Typing re-arms a guard already running but starts none, so that a test
// can type before a death test forks without a thread to warn about.
inline bool write_all(int fd, const std::string& s) {
    HangGuard::rearm("typing \"" + shown(s) + "\" and the wait it should end", kGuardMs);
    return write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
}

// Waits for a child to end, or with WUNTRACED to stop as well; the status.
// A child that does neither within `ms` is killed and the test ends there.
inline int wait_child(pid_t pid, int ms = 10000, int options = 0) {
    guard_wait(std::string("the game (pid ") + std::to_string(pid) + ") to " +
                   ((options & WUNTRACED) ? "stop or end" : "end"),
               ms, [pid] { kill(pid, SIGKILL); });
    int status = 0;
    while (waitpid(pid, &status, options) < 0)
        if (errno != EINTR) return -1;
    return status;
}

inline std::string sgr_click(int x, int y, char final) {
    return "\x1b[<0;" + std::to_string(x + 1) + ";" + std::to_string(y + 1) + final;
}

// The settings a player would notice, compared field by field.
inline bool same_settings(const struct termios& a, const struct termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Bytes typed on the terminal that nobody has read: what a shell would get.
// Counted in non-canonical mode, where every queued byte is readable.
inline int typed_bytes_left(int slave) {
    struct termios now {};
    tcgetattr(slave, &now);
    struct termios raw = now;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    tcsetattr(slave, TCSANOW, &raw);
    int n = 0;
    ioctl(slave, FIONREAD, &n);
    tcsetattr(slave, TCSANOW, &now);
    return n;
}
