// qingqiong-sim: the balance simulator.
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "sim/options.h"
#include "sim/play.h"
#include "sim/report.h"
#include "sim/run.h"

namespace {

bool write_file(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && written;
}

bool stderr_is_terminal() {
#if defined(_WIN32)
    return false;
#else
    return isatty(STDERR_FILENO) == 1;
#endif
}

// A bar on stderr once a run has taken a second, redrawn a few times a second.
class ProgressBar {
  public:
    explicit ProgressBar(bool wanted) : wanted_(wanted && stderr_is_terminal()) {}
    void operator()(std::uint64_t done, std::uint64_t all) {
        if (!wanted_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(200))
            return;
        last_ = now;
        shown_ = true;
        const int width = 40;
        const int filled = all == 0 ? width : static_cast<int>(done * width / all);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(width, '.');
        const double seconds = std::chrono::duration<double>(now - start_).count();
        std::fprintf(
            stderr, "\r[%s] %5.1f%%  %llu/%llu games  %.0f games/s ", bar.c_str(),
            all == 0 ? 100.0 : 100.0 * static_cast<double>(done) / static_cast<double>(all),
            static_cast<unsigned long long>(done), static_cast<unsigned long long>(all),
            static_cast<double>(done) / seconds);
        std::fflush(stderr);
    }
    void finish() {
        if (shown_) std::fputs("\r\033[K", stderr);
    }

  private:
    bool wanted_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace

int main(int argc, char** argv) {
    const sim::ParsedOptions parsed =
        sim::parse_options(argc, argv, std::thread::hardware_concurrency());
    if (parsed.done) {
        std::fputs(parsed.message.c_str(), parsed.status == 0 ? stdout : stderr);
        if (parsed.status != 0) std::fputc('\n', stderr);
        return parsed.status;
    }
    const sim::Options& o = parsed.options;

    if (o.replay) {
        std::string transcript;
        sim::play_text(*o.replay, o.allocation, o.answers, transcript);
        std::fwrite(transcript.data(), 1, transcript.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    sim::Job job;
    job.allocations = o.all ? sim::all_allocations() : std::vector<sim::Allocation>{o.allocation};
    job.games = o.games;
    job.seed = o.seed;
    job.answers = o.answers;

    const auto start = std::chrono::steady_clock::now();
    ProgressBar bar(o.progress);
    sim::Results results;
    try {
        results =
            sim::run(job, o.jobs, [&](std::uint64_t done, std::uint64_t all) { bar(done, all); });
    } catch (const std::exception& e) {
        bar.finish();
        std::fprintf(stderr, "qingqiong-sim: %s\n", e.what());
        return 1;
    }
    bar.finish();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::vector<sim::Summary> summaries = sim::summarise(job, results);
    if (o.all) sim::rank_by_admission(summaries);
    if (!o.svg_path.empty()) {
        if (!write_file(o.svg_path, sim::svg_chart(summaries, results.tallies, o))) {
            std::fprintf(stderr, "qingqiong-sim: cannot write the chart to '%s'\n",
                         o.svg_path.c_str());
            return 1;
        }
    }
    std::string out;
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
            {
                const double games =
                    static_cast<double>(job.games) * static_cast<double>(job.allocations.size());
                char line[160];
                std::snprintf(line, sizeof line, "\n%.0f games in %.2f s (%.0f games/s, %u jobs)\n",
                              games, seconds, games / seconds, o.jobs);
                out += line;
            }
            break;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
