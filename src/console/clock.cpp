/*
 * Counts from the steady clock's own epoch, so only differences between readings mean anything.
 */
#include "console/clock.h"

#include <chrono>

namespace console_IO {

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace console_IO
