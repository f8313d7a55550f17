#include "random/random.h"

#include <cstdint>

namespace qq {
namespace {

// x[i] = x[i-31] + x[i-3] (mod 2^32) over a table of 31 words, the output
// being the sum without its lowest bit.
constexpr int kDegree = 31;
constexpr int kSeparation = 3;

struct State {
    std::uint32_t table[kDegree];
    int front;  // where the next sum is stored
    int rear;
};

State g_state;
bool g_seeded = false;

std::uint32_t next(State& s) {
    const std::uint32_t value = s.table[s.front] += s.table[s.rear];
    if (++s.front == kDegree) s.front = 0;
    if (++s.rear == kDegree) s.rear = 0;
    return value >> 1;
}

void seed_state(State& s, unsigned seed) {
    if (seed == 0) seed = 1;
    // 16807 * word mod (2^31 - 1) without overflow (Schrage), on a signed
    // 32-bit word: a seed of 2^31 or more starts negative, as in glibc.
    std::int32_t word = static_cast<std::int32_t>(seed);
    s.table[0] = static_cast<std::uint32_t>(word);
    for (int i = 1; i < kDegree; ++i) {
        const std::int64_t hi = word / 127773;
        const std::int64_t lo = word % 127773;
        std::int64_t product = 16807 * lo - 2836 * hi;
        if (product < 0) product += 2147483647;
        word = static_cast<std::int32_t>(product);
        s.table[i] = static_cast<std::uint32_t>(word);
    }
    s.front = kSeparation;
    s.rear = 0;
    for (int i = 0; i < kDegree * 10; ++i) next(s);  // the first 310 are thrown away
}

}  // namespace

void srand(unsigned seed) {
    seed_state(g_state, seed);
    g_seeded = true;
}

int rand() {
    if (!g_seeded) srand(1);
    return static_cast<int>(next(g_state));
}

}  // namespace qq
