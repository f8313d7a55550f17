// Whole numbers typed by a player on a command line.
#pragma once

#include <cstdint>
#include <string_view>

// A whole number from 0 to `most` (below 2^64 / 10) in plain decimal, and
// nothing else: a sign, a space or a hex prefix would let a typo pass as a
// different number.
inline bool parse_decimal(std::string_view text, std::uint64_t most, std::uint64_t& out) {
    if (text.empty()) return false;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > most) return false;  // checked at each digit: no overflow
    }
    out = value;
    return true;
}
