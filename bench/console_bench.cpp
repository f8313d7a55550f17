// The console layer's pieces: laying out typical lines, and encoding a
// game's text.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/encoding.h"
#include "console/screen.h"
#include "game_support.h"

namespace {

using console_IO::Encoding;

// Keeps nothing of what it is handed, so the time measured is the layout's own and not that of
// storing runs.
class NullSink final : public console_IO::LayoutSink {
  public:
    void run(int, int, int, std::string_view utf8, bool) override {
        // Makes the run's pointer count as used; otherwise the optimiser could drop work whose
        // result nobody reads.
        benchmark::DoNotOptimize(utf8.data());
    }
    void line_feed() override { benchmark::ClobberMemory(); }
};

const std::vector<std::string>& lines() {
    // The order is shared with kNames and DenseRange(0, 3) in BM_LayOut: index 1 is the line
    // labelled "chinese". A new line needs a label and a wider range too.
    static const std::vector<std::string> all = {
        "Day  35:\n",                                                         // a day's heading
        "你和同学一起讨论了几次问题，发现他们每一个人都在疯狂地学习\n",       // an event
        "--------------------第 30天结束--------------------------------\n",  // a report
        std::string(75, ' '),  // what clear_line lays out
    };
    return all;
}

void BM_LayOut(benchmark::State& state) {
    const std::string& line = lines()[static_cast<std::size_t>(state.range(0))];
    console_IO::Screen screen;
    NullSink sink;
    for (auto _ : state) {
        screen.move(0, 5);  // every line from the start of a row, as the game prints them
        screen.lay_out(line, sink);
    }
    // Counts UTF-8 bytes, and a Chinese character takes three, so rates for the ascii and chinese
    // lines do not compare per character.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
    static const char* const kNames[] = {"ascii", "chinese", "report", "blank75"};
    state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_LayOut)->DenseRange(0, 3);

// A whole game's text in one call.
void BM_EncodeTranscript(benchmark::State& state) {
    // Static, so the game is played once, outside the timed loop, however often the library calls
    // this function.
    static const std::string transcript = bench::typical_transcript();
    const auto encoding = static_cast<Encoding>(state.range(0));
    std::string out;
    for (auto _ : state) {
        // clear() keeps the capacity, so later passes can reuse the buffer instead of timing its
        // growth.
        out.clear();
        console_IO::encode(transcript, encoding, out);
        benchmark::DoNotOptimize(out.data());
    }
    // The size is that of the UTF-8 input for both encodings, so their rates are over the same
    // text.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(transcript.size()));
    state.SetLabel(encoding == Encoding::utf8 ? "utf8" : "gbk");
}
BENCHMARK(BM_EncodeTranscript)
    ->Arg(static_cast<int>(Encoding::utf8))
    ->Arg(static_cast<int>(Encoding::gbk));

// The same text a run at a time, as the backend is handed it.
class Runs final : public console_IO::LayoutSink {
  public:
    // Stores a copy, since the view must not be relied on after the call: the transcript laid out
    // in BM_EncodeRuns is a temporary.
    void run(int, int, int, std::string_view utf8, bool) override { all.emplace_back(utf8); }
    void line_feed() override {}
    std::vector<std::string> all;
};

void BM_EncodeRuns(benchmark::State& state) {
    static const std::vector<std::string> runs = [] {
        console_IO::Screen screen;
        Runs sink;
        screen.lay_out(bench::typical_transcript(), sink);
        return sink.all;
    }();
    const auto encoding = static_cast<Encoding>(state.range(0));
    std::string out;
    std::int64_t bytes = 0;
    // Adds up the runs alone; line feeds reach Runs::line_feed and are dropped there.
    for (const std::string& r : runs) bytes += static_cast<std::int64_t>(r.size());
    for (auto _ : state) {
        for (const std::string& r : runs) {
            out.clear();
            console_IO::encode(r, encoding, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetLabel(encoding == Encoding::utf8 ? "utf8" : "gbk");
}
BENCHMARK(BM_EncodeRuns)
    ->Arg(static_cast<int>(Encoding::utf8))
    ->Arg(static_cast<int>(Encoding::gbk));

}  // namespace
