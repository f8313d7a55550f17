// Plays whole games of the real game code without a player: the allocation
// is given, every day's key is pressed at once and the three questions are
// answered by a policy.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace console_IO {
class Backend;
}

namespace sim {

// The four levels chosen on the allocation screen: 语文, 数学, 英语, 综合.
using Allocation = std::array<int, 4>;

// The questions, in the order a game asks them.
enum Question { qiangji, together, harder, kQuestions };
enum class Answer : std::uint8_t { no, yes, random };
using Answers = std::array<Answer, kQuestions>;

// The answer a game played with `seed` gives to `question`. A random answer
// comes from a generator of its own, so that it never moves the game's draws
// and the same seed always answers the same way.
bool answer_for(const Answers& answers, Question question, unsigned seed);

enum Ending : std::uint8_t { admitted = 1, admitted_qiangji = 2, not_admitted = 3 };

// What a game decided.
struct Outcome {
    std::uint8_t ending = 0;  // an Ending
    std::uint8_t sbd = 0;
    std::array<std::int16_t, 4> marks{};  // the final exam, subject by subject
    std::int16_t total = 0;
    std::int32_t province_rank = 0;
    std::array<std::int16_t, 4> mock_ranks{};  // class rank in mock exams 1..4
};

// One game with the seed, as `qingqiong --seed seed` plays it from day 1 on,
// showing nothing.
Outcome play_silent(unsigned seed, const Allocation& allocation, const Answers& answers);

// The same game played through any backend, which answers its own waits.
Outcome play_on(unsigned seed, const Allocation& allocation, console_IO::Backend& backend);

// The same game's plain transcript from day 1 to the end (UTF-8, line ends
// as the game lays them out), and its outcome.
Outcome play_text(unsigned seed, const Allocation& allocation, const Answers& answers,
                  std::string& transcript);

}  // namespace sim
