#include "console/button_repeat.h"

namespace console_IO {

void ButtonRepeat::press(coordinate at) {
    held_ = true;
    counted_ = false;
    at_ = at;
}

void ButtonRepeat::drag(coordinate at) {
    if (held_) at_ = at;
}

void ButtonRepeat::release() {
    held_ = false;
    counted_ = false;
}

int ButtonRepeat::wait_ms(std::int64_t now_ms) const {
    if (!held_) return -1;
    if (!counted_) return 0;
    const std::int64_t left = due_ms_ - now_ms;
    if (left <= 0) return 0;
    // A clock that went backwards must not make the caller sleep for ages.
    return left > kFirstRepeatMs ? kFirstRepeatMs : static_cast<int>(left);
}

coordinate ButtonRepeat::take(std::int64_t now_ms) {
    due_ms_ = now_ms + (counted_ ? kRepeatMs : kFirstRepeatMs);
    counted_ = true;
    return at_;
}

}  // namespace console_IO
