// The terminal backend's output path: whole games drawn on a pseudo-terminal
// (cursor moves, colours, the encoder) or written as a plain transcript.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>

#include "terminal/posix_terminal.h"
#include "game_support.h"

namespace {

using console_IO::Encoding;
using console_IO::PosixTerminal;

// The game's drawing goes to the terminal as it is; its pauses and waits
// only flush the terminal's output, as they do before they wait, and every
// question is answered at once.
class Player final : public console_IO::Backend {
  public:
    Player(PosixTerminal& term, int drain_fd) : term_(term), drain_fd_(drain_fd) {}

    Encoding encoding() const override { return term_.encoding(); }
    void text(const console_IO::TextRun& run) override { term_.text(run); }
    void line_feed() override { term_.line_feed(); }
    void move_cursor(int x, int y) override { term_.move_cursor(x, y); }
    void clear() override { term_.clear(); }
    void set_color(std::uint16_t attr) override { term_.set_color(attr); }
    void default_color() override { term_.default_color(); }
    void sleep_ms(int) override { flush(); }
    void wait_key() override { flush(); }
    coordinate wait_left_button() override {
        flush();
        return bench::kYes;
    }
    int read_byte() override { return -1; }

    std::int64_t bytes = 0;

  private:
    void flush() {
        term_.sleep_ms(0);  // writes what is pending, in one write
        if (drain_fd_ < 0) return;
        // Empty the pseudo-terminal so that its writes never block.
        char buf[1 << 16];
        for (ssize_t n; (n = ::read(drain_fd_, buf, sizeof buf)) > 0;) bytes += n;
    }

    PosixTerminal& term_;
    int drain_fd_;
};

// range(0): the encoding; range(1): 1 for a terminal, 0 for a plain transcript.
void BM_GameOnTerminal(benchmark::State& state) {
    const auto encoding = static_cast<Encoding>(state.range(0));
    const bool tty = state.range(1) != 0;
    int master = -1, out = -1, in = -1;
    if (tty) {
        struct winsize ws {};
        ws.ws_row = 30;
        ws.ws_col = 80;
        if (openpty(&master, &out, nullptr, nullptr, &ws) != 0) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        in = out;
    } else {
        out = open("/dev/null", O_WRONLY);
        in = open("/dev/null", O_RDONLY);
    }
    std::int64_t bytes = 0;
    {
        PosixTerminal term(in, out, encoding);
        term.setup();
        Player player(term, master);
        unsigned seed = 0;
        for (auto _ : state) bench::play_through(++seed, player);
        term.restore();
        bytes = player.bytes;
    }
    state.SetItemsProcessed(state.iterations());
    if (tty) state.SetBytesProcessed(bytes);
    state.SetLabel(std::string(encoding == Encoding::utf8 ? "utf8" : "gbk") +
                   (tty ? " terminal" : " plain"));
    if (master >= 0) close(master);
    close(out);
    if (in != out) close(in);
}
BENCHMARK(BM_GameOnTerminal)
    ->Args({static_cast<int>(Encoding::utf8), 1})
    ->Args({static_cast<int>(Encoding::gbk), 1})
    ->Args({static_cast<int>(Encoding::utf8), 0})
    ->Args({static_cast<int>(Encoding::gbk), 0});

}  // namespace
