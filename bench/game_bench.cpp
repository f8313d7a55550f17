// Whole games: silent, and with their text through the screen model in
// either encoding.
#include <benchmark/benchmark.h>

#include <string>

#include "console/quiet_backend.h"
#include "game_support.h"
#include "sim/play.h"

namespace {

// Each iteration plays another seed, so that no game is learnt by heart.
void BM_GameSilent(benchmark::State& state) {
    unsigned seed = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(sim::play_silent(++seed, bench::kAllocation, bench::kAnswers));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GameSilent);

// The text kept in the encoding a terminal asks for: what the game costs on
// a GBK terminal beside a UTF-8 one, terminal aside.
class Recorder final : public console_IO::QuietBackend {
  public:
    explicit Recorder(console_IO::Encoding encoding) : encoding_(encoding) {}
    console_IO::Encoding encoding() const override { return encoding_; }
    void text(const console_IO::TextRun& run) override { out.append(run.bytes); }
    void line_feed() override { out.push_back('\n'); }
    coordinate wait_left_button() override { return bench::kYes; }

    std::string out;

  private:
    console_IO::Encoding encoding_;
};

void BM_GameRecorded(benchmark::State& state) {
    Recorder recorder(static_cast<console_IO::Encoding>(state.range(0)));
    unsigned seed = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        recorder.out.clear();
        bench::play_through(++seed, recorder);
        bytes += static_cast<std::int64_t>(recorder.out.size());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
    state.SetLabel(state.range(0) == 0 ? "utf8" : "gbk");
}
BENCHMARK(BM_GameRecorded)
    ->Arg(static_cast<int>(console_IO::Encoding::utf8))
    ->Arg(static_cast<int>(console_IO::Encoding::gbk));

}  // namespace
