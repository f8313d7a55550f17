// qingqiong-sim: the balance simulator.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "sim/options.h"
#include "sim/play.h"
#include "sim/race.h"
#include "sim/report.h"
#include "sim/run.h"

namespace {

// All of `text`, or false with errno telling why: fwrite, the flush and the
// stream's error flag all count (a full disk may only show at the flush).
bool write_all(std::FILE* f, const std::string& text) {
    // Cleared first, so that a failure which sets no errno reads as 0 and write_failed falls back
    // to its plain "write error" instead of an older, unrelated reason.
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The flush stands first in the chain so that it runs even after a short fwrite.
    return std::fflush(f) == 0 && written && std::ferror(f) == 0;
}

int write_failed(const std::string& where) {
    // Copied before anything here can change it; callers must come straight from the failed call.
    const int error = errno;
    std::fprintf(stderr, "qingqiong-sim: cannot write %s: %s\n", where.c_str(),
                 error != 0 ? std::strerror(error) : "write error");
    return 1;
}

// The chart's file, tried before the run so that a bad path costs no run.
// Opened for appending, which neither truncates a chart already there nor
// leaves one behind if the run fails.
class ChartFile {
  public:
    explicit ChartFile(std::string path) : path_(std::move(path)) {}
    // An empty path means that no chart is wanted, which counts as usable.
    bool usable() {
        if (path_.empty()) return true;
        // Must come before the fopen below: "ab" creates a missing file, after which every path
        // would seem to have existed.
        created_ = !exists();
        std::FILE* f = std::fopen(path_.c_str(), "ab");
        if (f == nullptr) return false;
        std::fclose(f);
        return true;
    }
    bool write(const std::string& svg) {
        // An older chart is truncated only here, once the new one is ready in memory.
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (f == nullptr) return false;
        const bool written = write_all(f, svg);
        const int error = errno;
        const bool closed = std::fclose(f) == 0;
        // fclose may overwrite errno, so the reason for a failed write is put back. When only the
        // close failed, its own errno stands.
        if (!written) errno = error;
        done_ = true;
        return written && closed;
    }
    // Removes only a file that usable() created and write() never got to open. A chart that was
    // there before the run is left alone, also when the run fails.
    ~ChartFile() {
        if (!path_.empty() && created_ && !done_) std::remove(path_.c_str());
    }
    // A copy would carry the same path and flags, and its destructor could remove the file while
    // the other still needs it.
    ChartFile(const ChartFile&) = delete;
    ChartFile& operator=(const ChartFile&) = delete;

  private:
    bool exists() const {
        std::FILE* f = std::fopen(path_.c_str(), "rb");
        if (f != nullptr) std::fclose(f);
        return f != nullptr;
    }
    std::string path_;
    bool created_ = false, done_ = false;
};

bool stderr_is_terminal() {
#if defined(_WIN32)
    return false;
#else
    return isatty(STDERR_FILENO) == 1;
#endif
}

// Asked again at each redraw, so the bar follows a resized window. 80 stands in when the size is
// unknown or reported as 0.
int terminal_columns() {
#if !defined(_WIN32)
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    return 80;
}

// A bar on stderr once a run has taken a second, redrawn a few times a
// second, one column short of the terminal's width (so that it never wraps)
// and with the time left.
class ProgressBar {
  public:
    explicit ProgressBar(bool wanted) : wanted_(wanted && stderr_is_terminal()) {}
    void operator()(std::uint64_t done, std::uint64_t all, const std::string& label = {}) {
        if (!wanted_) return;
        const auto now = std::chrono::steady_clock::now();
        // This comes before the early return below, so a round's clock starts on its first call
        // even when nothing is drawn then. A plain run keeps the empty label, and round_start_
        // stays equal to start_.
        if (label != label_) {  // a new race round: its own clock
            label_ = label;
            round_start_ = now;
        }
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(200))
            return;
        last_ = now;
        shown_ = true;
        const double seconds = std::chrono::duration<double>(now - round_start_).count();
        const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
        std::string left = "?";
        // With 3000 of 12000 games done in 6 s the rate is 500 games/s, and the 9000 left take 18
        // s. Just after a label change no time has passed, the rate is 0 and the question mark
        // stays.
        if (rate > 0 && done > 0) left = duration(static_cast<double>(all - done) / rate);
        char figures[160];
        std::snprintf(figures, sizeof figures, " %5.1f%% %s/%s %s games/s %s left",
                      percent(done, all), count(done).c_str(), count(all).c_str(),
                      count(static_cast<std::uint64_t>(rate)).c_str(), left.c_str());
        const std::string tail = label_ + figures;
        // One column stays free and two go to the brackets: 80 columns and a tail of 45 leave 32
        // for the bar, of which 8 are filled at a quarter done. Below 10 the bar is dropped and
        // only the figures are shown.
        const int room = terminal_columns() - 1 - static_cast<int>(tail.size()) - 2;
        std::string line;
        if (room >= 10) {
            const int width = std::min(room, 40);
            // No games at all shows a full bar, matching the 100 % from percent(), and avoids
            // dividing by zero.
            const int filled = all == 0 ? width : static_cast<int>(done * width / all);
            line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                   std::string(static_cast<std::size_t>(width - filled), '.') + "]";
        }
        line += tail;
        // The tail alone can be wider than a narrow terminal. A wrapped line could not be redrawn,
        // as the carriage return only reaches the start of its last row.
        line.resize(
            std::min<std::size_t>(line.size(), static_cast<std::size_t>(terminal_columns() - 1)));
        // The escape erases to the end of the line, which clears what a longer earlier line left
        // behind.
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        std::fflush(stderr);
    }
    // Erases the bar so that later output starts on an empty line. Does nothing if no bar was
    // drawn, or when called again.
    void finish() {
        if (shown_) std::fputs("\r\033[K", stderr);
        shown_ = false;
    }

  private:
    static double percent(std::uint64_t done, std::uint64_t all) {
        return all == 0 ? 100.0 : 100.0 * static_cast<double>(done) / static_cast<double>(all);
    }
    // 950, 12.3k, 4.56M: short enough for a narrow terminal.
    static std::string count(std::uint64_t n) {
        char buffer[32];
        // Figures below 10000 are printed in full; 12345 becomes 12.3k and 25000000 becomes 25.0M.
        if (n < 10000)
            std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(n));
        else if (n < 10000000)
            std::snprintf(buffer, sizeof buffer, "%.1fk", static_cast<double>(n) / 1e3);
        else if (n < 10000000000ull)
            std::snprintf(buffer, sizeof buffer, "%.1fM", static_cast<double>(n) / 1e6);
        else
            std::snprintf(buffer, sizeof buffer, "%.1fG", static_cast<double>(n) / 1e9);
        return buffer;
    }
    static std::string duration(double seconds) {
        char buffer[32];
        // Rounded before the unit is chosen, so 59.6 s gives 1m00s and not 60s. 3725 s gives
        // 1h02m.
        const auto s = static_cast<unsigned long long>(std::llround(seconds));
        if (s < 60)
            std::snprintf(buffer, sizeof buffer, "%llus", s);
        else if (s < 3600)
            std::snprintf(buffer, sizeof buffer, "%llum%02llus", s / 60, s % 60);
        else
            std::snprintf(buffer, sizeof buffer, "%lluh%02llum", s / 3600, s / 60 % 60);
        return buffer;
    }

    bool wanted_;
    bool shown_ = false;
    std::string label_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    // Initialised from start_, so it has to be declared after it.
    std::chrono::steady_clock::time_point round_start_ = start_;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace

int main(int argc, char** argv) {
    const sim::ParsedOptions parsed =
        sim::parse_options(argc, argv, std::thread::hardware_concurrency());
    // Nothing to run: a non-zero status sends the message to stderr, status 0 sends it to the
    // standard output.
    if (parsed.done) {
        if (parsed.status != 0) {
            std::fprintf(stderr, "%s\n", parsed.message.c_str());
            return parsed.status;
        }
        return write_all(stdout, parsed.message) ? 0 : write_failed("the standard output");
    }
    const sim::Options& o = parsed.options;

    // A replay ends here, before the chart file is touched or any job is set up.
    if (o.replay) {
        std::string transcript;
        sim::play_text(*o.replay, o.allocation, o.answers, transcript);
        return write_all(stdout, transcript) ? 0 : write_failed("the standard output");
    }

    ChartFile chart(o.svg_path);
    if (!chart.usable()) return write_failed("the chart to " + sim::quoted(o.svg_path));

    sim::Job job;
    job.allocations = o.all ? sim::all_allocations() : std::vector<sim::Allocation>{o.allocation};
    job.games = o.games;
    job.seed = o.seed;
    job.answers = o.answers;

    const auto start = std::chrono::steady_clock::now();
    ProgressBar bar(o.progress);
    sim::Results results;
    std::vector<std::uint32_t> dropped_after;
    std::uint64_t played = 0;
    try {
        if (o.race) {
            // The label holds the round and the number still in, so a change in either restarts
            // the bar's clock for the rate.
            sim::Race race = sim::race(
                job, o.jobs, [&](int round, std::size_t in, std::uint64_t done, std::uint64_t all) {
                    bar(done, all,
                        "round " + std::to_string(round) + ", " + std::to_string(in) + " in:");
                });
            results = std::move(race.results);
            dropped_after = std::move(race.dropped_after);
            played = race.games;
        } else {
            results = sim::run(job, o.jobs,
                               [&](std::uint64_t done, std::uint64_t all) { bar(done, all); });
            // Widened before multiplying, so that the product is worked out in 64 bits.
            played = std::uint64_t{job.games} * job.allocations.size();
        }
    } catch (const std::exception& e) {
        // The bar goes first, so that the message does not land on its line. Returning then lets
        // the chart's destructor remove a file made by usable().
        bar.finish();
        std::fprintf(stderr, "qingqiong-sim: %s\n", e.what());
        return 1;
    }
    bar.finish();
    // Taken before the summaries and the chart, so the speed shown covers the simulation alone.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::vector<sim::Summary> summaries = sim::summarise(job, results);
    // Matched by position, so this must precede the ranking of the summaries. After a plain run
    // dropped_after is empty and the loop does nothing.
    for (std::size_t a = 0; a < dropped_after.size(); ++a)
        summaries[a].dropped_after = dropped_after[a];
    if (o.all) sim::rank_by_admission(summaries);
    // The chart is written before the report, so a failure here prints no report at all.
    if (!o.svg_path.empty() && !chart.write(sim::svg_chart(summaries, results.tallies, o)))
        return write_failed("the chart to " + sim::quoted(o.svg_path));
    std::string out;
    // Only the table gets the timing line; the csv and json texts carry no such figures added
    // here, as they would differ from run to run.
    switch (o.format) {
        case sim::Options::Format::csv:
            out = sim::csv_text(summaries, o);
            break;
        case sim::Options::Format::json:
            out = sim::json_text(summaries, o);
            break;
        case sim::Options::Format::table:
            out = sim::table_text(summaries, o);
            if (!o.all) out += "\n" + sim::histogram_text(results.tallies[0], summaries[0]);
            if (o.race) {
                std::uint64_t most = 0;  // the games that told the best apart
                for (const sim::Tally& t : results.tallies) most = std::max(most, t.games);
                out += "\n" + sim::race_text(played, job.allocations.size(), most);
            }
            {
                const double games = static_cast<double>(played);
                char line[160];
                std::snprintf(line, sizeof line, "\n%.0f games in %.2f s (%.0f games/s, %u %s)\n",
                              games, seconds, games / seconds, results.workers,
                              results.workers == 1 ? "job" : "jobs");
                out += line;
            }
            break;
    }
    return write_all(stdout, out) ? 0 : write_failed("the standard output");
}
