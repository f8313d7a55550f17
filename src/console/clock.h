// The clock every wait runs on.
#pragma once

#include <cstdint>

namespace console_IO {

// Milliseconds on the steady clock.
std::int64_t now_ms();

}  // namespace console_IO
