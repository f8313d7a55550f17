/*
 * Numbers all games of a job in one flat range, cuts that range into contiguous shares and turns
 * the shares' counts back into per-allocation results. With one worker the share is played in this
 * process; with more, each forked child plays its share, stores its progress in a shared memory
 * word and sends its counts through a pipe. The parent drains the pipes until they close, reaps
 * the children, and only then decodes and merges their bytes. A stop signal merely sets a flag,
 * which the parent checks between steps. The signal handlers must be in place before the first
 * fork, and the shared words mapped before it.
 */
#include "sim/run.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#if !defined(_WIN32)
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace sim {

namespace {

static_assert(std::is_trivially_copyable<Tally>::value, "tallies travel as bytes");

// The games [first, last) of the job's flat numbering: game u is game
// u % games of allocation u / games.
struct Share {
    std::uint64_t first, last;
};

// Entry i of both vectors belongs to allocation first_allocation + i. The first and last entries
// may cover only some of that allocation's games.
struct Partial {
    std::uint64_t first_allocation = 0;
    std::vector<Tally> tallies;
    std::vector<RankCounts> ranks;  // one per tally
};

// Spacing out the ticks keeps their cost, an atomic store and a getppid call in a worker, off most
// games.
constexpr std::uint64_t kProgressStep = 512;

// `tick` hears how many games of the share are done, every so often.
Partial work(const Job& job, Share share, const std::function<void(std::uint64_t)>& tick) {
    Partial out;
    // Also keeps a job with zero games away from the divisions by job.games below.
    if (share.first == share.last) return out;
    out.first_allocation = share.first / job.games;
    // With 1000 games per allocation, share [1500, 3200) starts in allocation 1 and its last game,
    // 3199, is in allocation 3, so 3 entries are needed.
    const std::uint64_t allocations = (share.last - 1) / job.games - out.first_allocation + 1;
    out.tallies.resize(allocations);
    out.ranks.resize(allocations);
    RankCounter ranks;
    for (std::uint64_t u = share.first; u < share.last; ++u) {
        const std::uint64_t a = u / job.games;
        // The seed offset restarts at 0 for each allocation and depends only on u, so how the
        // shares are cut changes no game. The sum is cut to unsigned and wraps past its top.
        const auto seed = static_cast<unsigned>(job.seed + u % job.games);
        const Outcome game = play_silent(seed, job.allocations[a], job.answers);
        out.tallies[a - out.first_allocation].add(game);
        ranks.add(game.province_rank);
        // One counter serves allocation after allocation, so its counts are taken out at an
        // allocation's last game, or at the share's end if that comes first.
        if (u + 1 == share.last || (u + 1) % job.games == 0)
            out.ranks[a - out.first_allocation] = ranks.take();
        if ((u - share.first + 1) % kProgressStep == 0) tick(u - share.first + 1);
    }
    // Reports the exact total when the share is no multiple of the step: 1200 games tick at 512,
    // 1024 and then 1200.
    tick(share.last - share.first);
    return out;
}

// Merges instead of assigning, because a share boundary can fall inside an allocation. Two
// allocations of 100 games on 3 workers give shares ending at 66, 133 and 200, so allocation 0 is
// put together from 66 and 34 games. The results must already be sized to the job.
void put_back(const Partial& part, Results& results) {
    for (std::size_t i = 0; i < part.tallies.size(); ++i) {
        const std::size_t a = part.first_allocation + i;
        results.tallies[a].merge(part.tallies[i]);
        results.province_ranks[a] = merged(results.province_ranks[a], part.ranks[i]);
    }
}

#if !defined(_WIN32)

std::string errno_text(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The signal that asks the run to stop, or 0.
volatile std::sig_atomic_t g_stop = 0;
// Only stores the number, as little else is allowed in a signal handler; the killing and reaping
// happen later in stop_if_asked.
extern "C" void ask_to_stop(int sig) {
    g_stop = sig;
}

// A worker's answer: the number of tallies and the first one's allocation,
// the tallies, then each tally's rank counts (their number, then the counts).
void write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // A pipe may accept only part of the data, so the loop goes on from where the last write
        // stopped.
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(3);
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

[[noreturn]] void be_worker(const Job& job, Share share, std::atomic<std::uint64_t>* done, int fd,
                            pid_t parent) {
#if defined(__linux__)
    // Killed with the parent, however it ends (kill -9 included).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    // The parent's stop handler is not the worker's: Ctrl+C reaches the
    // whole process group, and a worker must end at it.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == ask_to_stop)
            signal(sig, SIG_DFL);
    }
    // Covers a parent that died before prctl took effect, for which no signal would come.
    if (getppid() != parent) _exit(4);
    const Partial part = work(job, share, [done, parent](std::uint64_t n) {
        // Relaxed order is enough: the number is only for display, and the results travel through
        // the pipe.
        done->store(n, std::memory_order_relaxed);
        // Where the parent's death sends no signal: an orphan stops here.
        if (getppid() != parent) _exit(4);
    });
    const std::uint64_t head[2] = {part.first_allocation, part.tallies.size()};
    write_all(fd, head, sizeof head);
    write_all(fd, part.tallies.data(), part.tallies.size() * sizeof(Tally));
    for (const RankCounts& ranks : part.ranks) {
        const std::uint64_t n = ranks.size();
        write_all(fd, &n, sizeof n);
        write_all(fd, ranks.data(), ranks.size() * sizeof(RankCount));
    }
    // Leaves without running the exit handlers or flushing the stdio buffers inherited from the
    // parent.
    _exit(0);
}

// Reads in exactly the order be_worker writes. Each count is checked against the bytes received
// before anything is resized, so a damaged count gives an error and not a huge allocation.
Partial read_partial(const std::string& bytes, unsigned worker) {
    Partial part;
    auto broken = [&] {
        return std::runtime_error("worker " + std::to_string(worker) + " sent a broken result");
    };
    std::size_t at = 0;
    auto take = [&](void* to, std::uint64_t size) {
        // Since at never passes the size, the subtraction cannot wrap: with 100 bytes and at 96, a
        // request for 8 exceeds the 4 left and throws.
        if (size > bytes.size() - at) throw broken();
        std::memcpy(to, bytes.data() + at, size);
        at += size;
    };
    std::uint64_t head[2];
    take(head, sizeof head);
    // Dividing here keeps the later product head[1] * sizeof(Tally) from overflowing.
    if (head[1] > bytes.size() / sizeof(Tally)) throw broken();
    part.first_allocation = head[0];
    part.tallies.resize(head[1]);
    part.ranks.resize(head[1]);
    take(part.tallies.data(), head[1] * sizeof(Tally));
    for (RankCounts& ranks : part.ranks) {
        std::uint64_t n = 0;
        take(&n, sizeof n);
        if (n > bytes.size() / sizeof(RankCount)) throw broken();
        ranks.resize(n);
        take(ranks.data(), n * sizeof(RankCount));
    }
    if (at != bytes.size()) throw broken();
    return part;
}

// SIGINT, SIGTERM and SIGHUP handled while workers run (unless ignored, as
// in a background job), the earlier handling put back when it ends.
class StopSignals {
  public:
    StopSignals() {
        // Cleared before the handlers go in, so a signal noted by an earlier run does not stop
        // this one.
        g_stop = 0;
        struct sigaction stop {};
        stop.sa_handler = ask_to_stop;
        sigemptyset(&stop.sa_mask);
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            sigaction(kSignals[i], nullptr, &before_[i]);
            if (before_[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &stop, nullptr);
        }
    }
    ~StopSignals() {
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            sigaction(kSignals[i], &before_[i], nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
    std::array<struct sigaction, 3> before_{};
};

// A pid of -1 means not started or already reaped, an fd of -1 not opened or already closed;
// stop_all relies on both.
struct Worker {
    pid_t pid = -1;
    int fd = -1;
    std::string bytes;
};

Results run_in_processes(const Job& job, unsigned workers, std::uint64_t all,
                         const Progress& progress) {
    // One progress word per worker, each written by its worker alone.
    void* shared = mmap(nullptr, sizeof(std::atomic<std::uint64_t>) * workers,
                        PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) throw std::runtime_error(errno_text("mmap"));
    auto* done = static_cast<std::atomic<std::uint64_t>*>(shared);
    for (unsigned w = 0; w < workers; ++w) new (&done[w]) std::atomic<std::uint64_t>(0);

    std::vector<Worker> pool(workers);
    auto stop_all = [&] {
        for (Worker& w : pool) {
            if (w.pid > 0) {
                kill(w.pid, SIGKILL);
                while (waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
                }
                w.pid = -1;
            }
            if (w.fd >= 0) close(w.fd);
            w.fd = -1;
        }
        munmap(shared, sizeof(std::atomic<std::uint64_t>) * workers);
    };
    // Cleans up first and returns the exception, so that the throw stays visible at the call. The
    // message is built before the cleanup can change errno.
    auto fail = [&](const std::string& why) {
        stop_all();
        return std::runtime_error(why);
    };
    const StopSignals signals;
    std::fflush(nullptr);  // nothing buffered may be written twice
    const pid_t parent = getpid();
    for (unsigned w = 0; w < workers && g_stop == 0; ++w) {
        int fds[2];
        if (pipe(fds) != 0) throw fail(errno_text("pipe"));
        // Neighbouring shares meet without gap or overlap: 10 games on 3 workers give [0, 3), [3,
        // 6) and [6, 10).
        const Share share{all * w / workers, all * (w + 1) / workers};
        const pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            throw fail(errno_text("fork"));
        }
        if (pid == 0) {
            close(fds[0]);
            // Drops the inherited read ends of earlier workers' pipes, which would otherwise keep
            // a reader after the parent is gone.
            for (unsigned v = 0; v < w; ++v) close(pool[v].fd);
            be_worker(job, share, &done[w], fds[1], parent);
        }
        // While the parent held a write end, read would never return 0 and the loop below would
        // not finish.
        close(fds[1]);
        pool[w].pid = pid;
        pool[w].fd = fds[0];
    }

    // Read every worker's result as it comes (a full pipe would stop it),
    // telling the progress between reads.
    unsigned open = workers;
    while (open > 0 && g_stop == 0) {
        std::vector<pollfd> fds;
        std::vector<unsigned> owner;
        for (unsigned w = 0; w < workers; ++w)
            if (pool[w].fd >= 0) fds.push_back({pool[w].fd, POLLIN, 0}), owner.push_back(w);
        // The 100 ms limit keeps progress moving while no worker has anything to send.
        const int ready = poll(fds.data(), fds.size(), 100);
        if (ready < 0 && errno != EINTR) throw fail(errno_text("poll"));
        for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            // Any event leads to a read, not just POLLIN, because a hang-up without data is how a
            // finished worker may show.
            if (fds[i].revents == 0) continue;
            Worker& w = pool[owner[i]];
            char buffer[65536];
            const ssize_t n = read(w.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw fail(errno_text("read"));
            if (n == 0) {
                close(w.fd);
                w.fd = -1;
                --open;
            } else {
                w.bytes.append(buffer, static_cast<std::size_t>(n));
            }
        }
        if (progress && g_stop == 0) {
            std::uint64_t sum = 0;
            for (unsigned w = 0; w < workers; ++w) sum += done[w].load(std::memory_order_relaxed);
            progress(sum, all);
        }
    }
    // Asked to stop: no worker outlives the run, then the signal ends this
    // process as it would have without the workers.
    auto stop_if_asked = [&] {
        if (g_stop == 0) return;
        const int sig = g_stop;
        stop_all();
        // With the default action restored, raise normally ends the process here, and its own
        // parent sees a death by that signal. The throw is reached only if it does not, for
        // example when the signal is blocked.
        signal(sig, SIG_DFL);
        raise(sig);
        throw std::runtime_error(std::string("stopped by ") + strsignal(sig));
    };
    stop_if_asked();

    Results results;
    results.tallies.resize(job.allocations.size());
    results.province_ranks.resize(job.allocations.size());
    results.workers = workers;
    std::string failure;
    for (unsigned w = 0; w < workers; ++w) {
        int status = 0;
        while (waitpid(pool[w].pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Marks the worker as reaped, so stop_all cannot signal a pid the system may have given to
        // another process.
        pool[w].pid = -1;
        // The remaining workers are still waited for, but only the first failure is reported.
        if (!failure.empty() || g_stop != 0) continue;
        if (WIFSIGNALED(status))
            failure = "worker " + std::to_string(w) + " died of signal " +
                      std::to_string(WTERMSIG(status));
        else if (WEXITSTATUS(status) != 0)
            failure = "worker " + std::to_string(w) + " failed (status " +
                      std::to_string(WEXITSTATUS(status)) + ")";
    }
    stop_if_asked();  // a worker killed by the same Ctrl+C is no failure
    munmap(shared, sizeof(std::atomic<std::uint64_t>) * workers);
    if (!failure.empty()) throw std::runtime_error(failure);
    for (Worker& w : pool) {
        put_back(read_partial(w.bytes, static_cast<unsigned>(&w - pool.data())), results);
        std::string().swap(w.bytes);  // the next worker's answer may need the room
    }
    return results;
}

#endif

}  // namespace

Results run(const Job& job, unsigned workers, const Progress& progress) {
    // Widened before multiplying: 10,000,000 games for 891 allocations are 8,910,000,000, more
    // than 32 bits hold.
    const std::uint64_t all = std::uint64_t{job.games} * job.allocations.size();
    if (workers < 1) workers = 1;
    // No worker gets an empty share; a job without games still counts as one worker.
    if (workers > all) workers = static_cast<unsigned>(all > 0 ? all : 1);
#if !defined(_WIN32)
    if (workers > 1) return run_in_processes(job, workers, all, progress);
#endif
    Results results;
    results.tallies.resize(job.allocations.size());
    results.province_ranks.resize(job.allocations.size());
    put_back(work(job, {0, all},
                  [&](std::uint64_t done) {
                      if (progress) progress(done, all);
                  }),
             results);
    return results;
}

std::vector<Allocation> all_allocations() {
    std::vector<Allocation> all;
    for (int a = 0; a <= 10; ++a)
        for (int b = 0; b <= 10; ++b)
            for (int c = 0; c <= 10; ++c) {
                // The four values sum to 20, so three fix the fourth. For a = b = 0, c = 9 would
                // need d = 11 and is skipped, making {0, 0, 10, 10} the first entry.
                const int d = 20 - a - b - c;
                if (d >= 0 && d <= 10) all.push_back({a, b, c, d});
            }
    return all;
}

}  // namespace sim
