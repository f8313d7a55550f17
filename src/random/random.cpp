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
    // In place: word i reads its old self and the new word 3 places before
    // it. The three newest words ride in registers, so that no word waits on
    // a store just made.
    static_assert(kSeparation == 3, "three words in registers");
    std::uint32_t* w = g.words;
    std::uint32_t a = w[kDegree - 3], b = w[kDegree - 2], c = w[kDegree - 1];
    for (int i = 0; i < kDegree; ++i) {
        const std::uint32_t word = w[i] + a;
        a = b;
        b = c;
        c = word;
        w[i] = word;
    }
    g.next = 0;
}

constexpr std::int64_t kModulus = 2147483647;  // 2^31 - 1
constexpr std::int64_t kMultiplier = 16807;

// 16807^i mod (2^31 - 1): the seeding's words are then independent products
// instead of a chain of thirty.
struct Powers {
    std::int64_t of[kDegree];
    constexpr Powers() : of() {
        of[0] = 1;
        for (int i = 1; i < kDegree; ++i) of[i] = of[i - 1] * kMultiplier % kModulus;
    }
};
constexpr Powers kPowers;

// The 310 words after the seeding's 34 are thrown away: ten whole batches.
constexpr int kDiscarded = 10 * kDegree;
constexpr int kSeedWords = kDegree + kSeparation;

void seed(Generator& g, unsigned seed) {
    if (seed == 0) seed = 1;
    // glibc steps 16807 * word mod (2^31 - 1) without overflow (Schrage), on
    // a signed 32-bit word: a seed of 2^31 or more starts negative, and only
    // that first step differs from the plain product.
    const auto first = static_cast<std::int32_t>(seed);
    std::int64_t second = kMultiplier * (first % 127773) - std::int64_t{2836} * (first / 127773);
    if (second < 0) second += kModulus;
    // Every word from the second on lies in 0 .. 2^31 - 2, where the
    // product is exact.
    std::uint32_t r[kSeedWords + kDiscarded];
    r[0] = static_cast<std::uint32_t>(first);
    for (int i = 1; i < kDegree; ++i)
        r[i] = static_cast<std::uint32_t>(second * kPowers.of[i - 1] % kModulus);
    // glibc adds into its table from the fourth word on, so the words seen
    // as "31 back" start there and wrap round to the first three.
    for (int i = kDegree; i < kSeedWords; ++i) r[i] = r[i - kDegree];
    std::uint32_t a = r[kSeedWords - 3], b = r[kSeedWords - 2], c = r[kSeedWords - 1];
    for (int i = kSeedWords; i < kSeedWords + kDiscarded; ++i) {
        const std::uint32_t word = r[i - kDegree] + a;
        a = b;
        b = c;
        c = word;
        r[i] = word;
    }
    std::memcpy(g.words, r + kDiscarded + kSeparation, sizeof g.words);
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
