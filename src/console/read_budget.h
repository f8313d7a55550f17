// How much input a backend reads in a while: far more than any typing,
// pasting or dragging, and a bound for input that never stops (`yes | qingqiong`,
// < /dev/zero), which is then read at this pace rather than as fast as it
// comes, so that neither memory nor a processor core is eaten by it.
// Nothing is lost: what is not read yet waits in the pipe or the terminal.
//
// Pure: the caller gives its own monotonic time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace console_IO {

class ReadBudget {
  public:
    static constexpr std::size_t kBytes = 4096;  // at most, in each window
    static constexpr int kWindowMs = 100;

    // 0: a read may take input now; else the milliseconds until one may.
    int wait_ms(std::int64_t now_ms) const {
        if (now_ms - window_start_ >= kWindowMs || spent_ < kBytes) return 0;
        const std::int64_t left = window_start_ + kWindowMs - now_ms;
        // A clock that went backwards must not stop the input for long.
        return left > kWindowMs ? kWindowMs : static_cast<int>(left);
    }
    void spend(std::size_t bytes, std::int64_t now_ms) {
        if (now_ms - window_start_ >= kWindowMs || now_ms < window_start_) {
            window_start_ = now_ms;
            spent_ = 0;
        }
        spent_ += bytes;
    }

  private:
    std::int64_t window_start_ = INT64_MIN / 2;
    std::size_t spent_ = 0;
};

// The most undecoded input a backend holds before it reads no more until
// the game has taken some: type-ahead, not a flood.
inline constexpr std::size_t kReadAheadBytes = 4096;

}  // namespace console_IO
