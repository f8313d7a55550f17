/*
 * Answers key waits and click waits from two separate tallies, and switches for good to the
 * wrapped backend at the first wait whose own tally is spent. Until then drawing calls are
 * dropped, unless that backend takes replayed text. The switch happens inside the wait, which is
 * then passed on.
 */
#include "console/replay.h"

#include <utility>

namespace console_IO {

ReplayBackend::ReplayBackend(Backend& live, ReplayScript script, std::function<void()> on_live)
    : live_backend_(live),
      script_(std::move(script)),
      keys_left_(script_.keys),
      on_live_(std::move(on_live)) {
    if (script_.clicks.empty() && keys_left_ == 0) {
        live_ = used_whole_ = true;
        if (on_live_) on_live_();
    }
}

void ReplayBackend::text(const TextRun& run) {
    if (passes()) live_backend_.text(run);
}

void ReplayBackend::line_feed() {
    if (passes()) live_backend_.line_feed();
}

void ReplayBackend::move_cursor(int x, int y) {
    if (passes()) live_backend_.move_cursor(x, y);
}

void ReplayBackend::clear() {
    if (passes()) live_backend_.clear();
}

void ReplayBackend::set_color(std::uint16_t attr) {
    if (passes()) live_backend_.set_color(attr);
}

void ReplayBackend::default_color() {
    if (passes()) live_backend_.default_color();
}

void ReplayBackend::sleep_ms(int ms) {
    // Tests live_ rather than passes(), so a backend that takes replayed text is not slowed by the
    // pauses.
    if (live_) live_backend_.sleep_ms(ms);
}

void ReplayBackend::wait_key() {
    if (!live_ && keys_left_ > 0) {
        --keys_left_;
        return;
    }
    go_live();
    live_backend_.wait_key();
}

coordinate ReplayBackend::wait_left_button() {
    if (!live_ && next_click_ < script_.clicks.size()) return script_.clicks[next_click_++];
    go_live();
    return live_backend_.wait_left_button();
}

void ReplayBackend::go_live() {
    if (live_) return;
    live_ = true;
    // With 3 keys and 1 click scripted, a second click wait after one key finds keys_left_ at 2,
    // giving false.
    used_whole_ = keys_left_ == 0 && next_click_ == script_.clicks.size();
    if (!live_backend_.takes_replayed_text()) live_backend_.show_model();
    if (on_live_) on_live_();
}

}  // namespace console_IO
