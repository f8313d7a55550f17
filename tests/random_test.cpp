// The game's generator against the C library it reproduces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "random/random.h"

namespace {

#if defined(__GLIBC__)
TEST(Random, DrawsWhatGlibcRandDraws) {
    // Small seeds, 0 (taken as 1), seeds that start negative as a signed
    // word, and the largest.
    std::vector<unsigned> seeds = {0u,          1u,          2u,          3u,
                                   42u,         127773u,     127774u,     2147483646u,
                                   2147483647u, 2147483648u, 3000000000u, 4294967295u};
    for (unsigned s = 4; s < 400; s += 7) seeds.push_back(s * 2654435761u);
    for (unsigned seed : seeds) {
        std::srand(seed);
        qq::srand(seed);
        for (int i = 0; i < 5000; ++i) {
            const int want = std::rand();
            const int got = qq::rand();
            ASSERT_EQ(got, want) << "seed " << seed << ", draw " << i;
        }
    }
}
#endif

TEST(Random, KnownDrawsOnEveryPlatform) {
    // glibc's first draws after srand(1), which an unseeded rand() also gives.
    qq::srand(1);
    const int first[] = {1804289383, 846930886, 1681692777, 1714636915, 1957747793};
    for (int want : first) EXPECT_EQ(qq::rand(), want);
    qq::srand(0);  // 0 is taken as 1
    EXPECT_EQ(qq::rand(), 1804289383);
}

}  // namespace
