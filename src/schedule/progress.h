// What the player has given the campaign so far: the allocation, the days
// passed with a key and the answers to its questions. The game reports them
// here as it goes and before each wait for the player; whoever keeps an
// unfinished game to continue it later (the journal) listens. Nothing here
// changes what the game does.
#pragma once

#include <array>
#include <cstddef>

#include "student/student.h"

struct Progress {
    static constexpr int kMaxAnswers = 8;  // a game asks three questions at most

    bool started = false;                    // the allocation is made and the campaign seeded
    subjects allocation{};                   // the levels the campaign started with
    int days_passed = 0;                     // key waits between days already answered
    int answers = 0;                         // questions already answered, in order
    std::array<bool, kMaxAnswers> answer{};  // true: Yes
};

// Called before each wait for the player in the campaign, with what has
// been given so far; nullptr (the default): nobody listens.
using ProgressListener = void (*)(const Progress& progress);
void set_progress_listener(ProgressListener listener);
const Progress& progress();

// Reports from the game. Inline: a tool plays millions of games with
// nobody listening.
namespace progress_detail {
extern Progress g_progress;
extern ProgressListener g_listener;
}  // namespace progress_detail

void progress_started(const subjects& allocation);
inline void progress_waiting() {
    using namespace progress_detail;
    if (g_listener != nullptr && g_progress.started) g_listener(g_progress);
}
inline void progress_day_passed() {
    ++progress_detail::g_progress.days_passed;
}
inline void progress_answered(bool yes) {
    Progress& p = progress_detail::g_progress;
    if (p.answers < Progress::kMaxAnswers) p.answer[static_cast<std::size_t>(p.answers++)] = yes;
}
