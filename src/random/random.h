// The game's one random generator, the same on every platform.
//
// It reproduces the C library's rand()/srand() of glibc draw for draw (the
// additive feedback generator behind random()), so that a seed plays the
// same game on Linux, macOS and Windows, whose own rand() differ.
#pragma once

#include <cstdint>

namespace qq {

constexpr int kRandMax = 2147483647;

// Seeds the generator; 0 is taken as 1, as glibc does.
void srand(unsigned seed);
// The next draw, 0 to kRandMax. Before any srand() it draws as after srand(1).
int rand();

namespace detail {
// Words are made 31 at a time, so that a draw (inline: a game makes a few
// hundred) is a test and a load.
constexpr int kDegree = 31;
struct Generator {
    // The current batch, drawn from the front; being the last 31 words, it
    // is also what the next batch is made from.
    std::uint32_t words[kDegree];
    int next = kDegree + 1;  // past the batch: unseeded
};
extern Generator g_generator;
// Makes the next batch (seeding with 1 first if never seeded).
void next_batch();
}  // namespace detail

inline int rand() {
    detail::Generator& g = detail::g_generator;
    if (g.next >= detail::kDegree) detail::next_batch();
    return static_cast<int>(g.words[g.next++] >> 1);
}

}  // namespace qq
