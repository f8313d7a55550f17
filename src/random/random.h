// The game's one random generator, the same on every platform.
//
// It reproduces the C library's rand()/srand() of glibc draw for draw (the
// additive feedback generator behind random()), so that a seed plays the
// same game on Linux, macOS and Windows, whose own rand() differ.
#pragma once

namespace qq {

constexpr int kRandMax = 2147483647;

// Seeds the generator; 0 is taken as 1, as glibc does.
void srand(unsigned seed);
// The next draw, 0 to kRandMax. Before any srand() it draws as after srand(1).
int rand();

}  // namespace qq
