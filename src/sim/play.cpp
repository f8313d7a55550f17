/*
 * Runs the game's own code with a console backend in the player's place. play_silent and play_text
 * each build such a backend and hand it to play_on, which resets the game's state, plays from a
 * prepared first day to the end and copies the result out. That state and the current backend are
 * shared by the whole process, so games in one process must follow one another.
 */
#include "sim/play.h"

#include <ctime>

#include "calendar/calendar.h"
#include "console/click_layout.h"
#include "console/console.h"
#include "console/quiet_backend.h"
#include "events/events.h"
#include "student/student.h"

namespace sim {

namespace {

// splitmix64: a few multiplications per answer, independent of rand().
std::uint64_t mix(std::uint64_t z) {
    // Unsigned arithmetic wraps modulo 2^64 here, and the mixing depends on it.
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Answers the questions in the order they come; keys and pauses pass at once.
class Player : public console_IO::QuietBackend {
  public:
    Player(unsigned seed, const Answers& answers) : seed_(seed), answers_(answers) {}

    // The number of earlier waits tells which question is asked. The cap keeps the index inside
    // the answers: a fourth wait would be answered as `harder` again.
    coordinate wait_left_button() override {
        // A game asks at most three questions, in this order.
        const auto question = static_cast<Question>(asked_ < harder ? asked_ : harder);
        ++asked_;
        return answer_for(answers_, question, seed_) ? click_layout::kYesClick
                                                     : click_layout::kNoClick;
    }

  private:
    unsigned seed_;
    Answers answers_;
    // Not set back anywhere, so a Player serves one game.
    int asked_ = 0;
};

class SilentPlayer final : public Player {
  public:
    using Player::Player;
    bool wants_text() const override { return false; }
};

// The plain transcript: runs and line ends, nothing else.
class Recorder final : public Player {
  public:
    Recorder(unsigned seed, const Answers& answers, std::string& out)
        : Player(seed, answers), out_(out) {}
    void text(const console_IO::TextRun& run) override { out_.append(run.bytes); }
    void line_feed() override { out_.push_back('\n'); }

  private:
    // The caller's string: it is appended to, not cleared, and must outlive the Recorder.
    std::string& out_;
};

}  // namespace

Outcome play_on(unsigned seed, const Allocation& allocation, console_IO::Backend& backend) {
    // A process plays many games: what one leaves behind is put back first.
    reset_campaign();
    // Seeding anew makes a game independent of how many this process played before it.
    fix_seed(seed);
    console_IO::Backend* before = console_IO::backend();
    console_IO::set_backend(&backend);
    game_data day0;
    day0.ini();
    // Allocation and marks share one order, that of kSubjectTable; reordering the table would give
    // levels to the wrong subjects.
    for (int k = 0; k < kSubjectCount; ++k)
        day0.knowledge.*kSubjectTable[k].field = allocation[static_cast<std::size_t>(k)];
    continue_game(day0);
    console_IO::set_backend(before);

    // Refers to the game's global result, which the next game replaces, so the figures are copied
    // into `out`.
    const FinalOutcome& end = last_outcome;
    Outcome out;
    out.ending = static_cast<std::uint8_t>(end.ending);
    out.sbd = static_cast<std::uint8_t>(end.sbd);
    const subjects& sheet = end.sheets[end.exams];
    for (int k = 0; k < kSubjectCount; ++k)
        out.marks[static_cast<std::size_t>(k)] =
            static_cast<std::int16_t>(sheet.*kSubjectTable[k].field);
    out.total = static_cast<std::int16_t>(end.total);
    out.province_rank = end.province_rank;
    // The sheet at `exams` is the final exam and those from 1 up to it are mocks: with exams 3,
    // sheets 1 and 2 fill slots 0 and 1 and the others stay 0.
    for (int k = 1; k <= 4 && k < end.exams; ++k)
        out.mock_ranks[static_cast<std::size_t>(k - 1)] =
            static_cast<std::int16_t>(end.sheets[k].rank);
    return out;
}

bool answer_for(const Answers& answers, Question question, unsigned seed) {
    switch (answers[question]) {
        case Answer::yes:
            return true;
        case Answer::no:
            return false;
        case Answer::random:
            break;
    }
    // The shift leaves two low bits for the question (0 to 2), so each pair of seed and question
    // mixes a number of its own: seed 1 with `harder` gives 6. The top bit of the result decides,
    // 1 for yes.
    return (mix((static_cast<std::uint64_t>(seed) << 2) | question) >> 63) != 0;
}

Outcome play_silent(unsigned seed, const Allocation& allocation, const Answers& answers) {
    SilentPlayer player(seed, answers);
    return play_on(seed, allocation, player);
}

Outcome play_text(unsigned seed, const Allocation& allocation, const Answers& answers,
                  std::string& transcript) {
    Recorder player(seed, answers, transcript);
    return play_on(seed, allocation, player);
}

}  // namespace sim
