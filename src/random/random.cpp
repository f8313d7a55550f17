#include "random/random.h"

#include <cstring>

namespace qq {

namespace detail {
Generator g_generator;
}  // namespace detail

namespace {

using detail::Generator;
using detail::kDegree;

// glibc's generator: each new word is the word 31 places back plus the word
// 3 places back (mod 2^32); a draw is a word without its lowest bit.
constexpr int kSeparation = 3;

void make_batch(Generator& g) {
    // The three newest words ride in registers: reading them back from the
    // array just after storing them would make every word wait on memory.
    static_assert(kSeparation == 3, "three words in registers");
    const std::uint32_t* old = g.words;
    std::uint32_t a = old[kDegree - 3], b = old[kDegree - 2], c = old[kDegree - 1];
    std::uint32_t fresh[kDegree];
    for (int i = 0; i < kDegree; ++i) {
        const std::uint32_t word = old[i] + a;
        a = b;
        b = c;
        c = word;
        fresh[i] = word;
    }
    std::memcpy(g.words, fresh, sizeof fresh);
    g.next = 0;
}

void seed(Generator& g, unsigned seed) {
    if (seed == 0) seed = 1;
    // 16807 * word mod (2^31 - 1) without overflow (Schrage), on a signed
    // 32-bit word: a seed of 2^31 or more starts negative, as in glibc.
    std::uint32_t table[kDegree];
    std::int32_t word = static_cast<std::int32_t>(seed);
    table[0] = static_cast<std::uint32_t>(word);
    for (int i = 1; i < kDegree; ++i) {
        const std::int64_t hi = word / 127773;
        const std::int64_t lo = word % 127773;
        std::int64_t product = 16807 * lo - 2836 * hi;
        if (product < 0) product += 2147483647;
        word = static_cast<std::int32_t>(product);
        table[i] = static_cast<std::uint32_t>(word);
    }
    // glibc adds into its table from the fourth word on, so the words seen
    // as "31 back" start there and wrap round to the first three.
    std::memcpy(g.words, table + kSeparation, sizeof(std::uint32_t) * (kDegree - kSeparation));
    std::memcpy(g.words + kDegree - kSeparation, table, sizeof(std::uint32_t) * kSeparation);
    // The first 310 words are thrown away: ten whole batches.
    for (int i = 0; i < 10; ++i) make_batch(g);
    g.next = kDegree;
}

}  // namespace

void srand(unsigned s) {
    seed(detail::g_generator, s);
}

void detail::next_batch() {
    if (g_generator.next > kDegree) seed(g_generator, 1);
    make_batch(g_generator);
}

}  // namespace qq
