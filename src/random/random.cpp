#include "random/random.h"

#include <cstdint>
#include <cstring>

namespace qq {
namespace {

// glibc's generator: each new word is the word 31 places back plus the word
// 3 places back (mod 2^32); a draw is a word without its lowest bit. The
// words are made a batch at a time, which keeps a draw to a load and a test.
constexpr int kDegree = 31;
constexpr int kSeparation = 3;
constexpr int kBatch = 31;

struct State {
    // [0, kBatch): the current batch, drawn from the front; it also holds
    // the last kDegree words the next batch is made from.
    std::uint32_t words[kDegree + kBatch];
    int next = kBatch + 1;  // past the batch: unseeded
};

State g_state;

void make_batch(State& s) {
    std::uint32_t* w = s.words;
    for (int i = kDegree; i < kDegree + kBatch; ++i) w[i] = w[i - kDegree] + w[i - kSeparation];
    std::memcpy(w, w + kBatch, sizeof(std::uint32_t) * kDegree);
    s.next = 0;
}

void seed_state(State& s, unsigned seed) {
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
    std::memcpy(s.words, table + kSeparation, sizeof(std::uint32_t) * (kDegree - kSeparation));
    std::memcpy(s.words + kDegree - kSeparation, table, sizeof(std::uint32_t) * kSeparation);
    // The first 310 words are thrown away: ten whole batches.
    static_assert(kDegree * 10 % kBatch == 0, "the discarded words fill whole batches");
    for (int i = 0; i < kDegree * 10 / kBatch; ++i) make_batch(s);
    s.next = kBatch;
}

}  // namespace

void srand(unsigned seed) {
    seed_state(g_state, seed);
}

int rand() {
    State& s = g_state;
    if (s.next >= kBatch) {
        if (s.next > kBatch) seed_state(s, 1);
        make_batch(s);
    }
    return static_cast<int>(s.words[s.next++] >> 1);
}

}  // namespace qq
