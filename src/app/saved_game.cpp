#include "app/saved_game.h"

#include <array>
#include <ctime>

#include "app/command_line.h"
#include "calendar/calendar.h"
#include "calendar/new_game.h"
#include "console/backend_parts.h"
#include "console/click_layout.h"
#include "console/console.h"
#include "console/quiet_backend.h"
#include "schedule/progress.h"
#include "student/student.h"

namespace saved_game {
namespace {

JournalStore* g_store = nullptr;
const Journal* g_continued = nullptr;
bool g_live = false;
std::string g_failure;
std::string g_last_saved;

// The seeds the game draws, noted as it draws them (or, for a continued
// game, the journal's given back in order).
std::time_t (*g_clock_before)(std::time_t*) = nullptr;
std::array<unsigned, 2> g_seeds{};
int g_seeds_drawn = 0;

std::time_t noting_clock(std::time_t* out) {
    unsigned seed = 0;
    if (g_continued != nullptr) {
        seed = g_continued->seeds[g_seeds_drawn < 2 ? g_seeds_drawn : 1];
    } else {
        seed = static_cast<unsigned>(g_clock_before(nullptr));
    }
    if (g_seeds_drawn < 2) g_seeds[static_cast<std::size_t>(g_seeds_drawn)] = seed;
    ++g_seeds_drawn;
    const auto t = static_cast<std::time_t>(seed);
    if (out != nullptr) *out = t;
    return t;
}

Journal journal_of(const Progress& p) {
    Journal j;
    j.version = game_version();
    j.seeds = g_seeds;
    for (int k = 0; k < kSubjectCount; ++k)
        j.allocation[static_cast<std::size_t>(k)] = p.allocation.*kSubjectTable[k].field;
    for (int a = 0; a < p.answers && a < Journal::kMostAnswers; ++a)
        j.answers += p.answer[static_cast<std::size_t>(a)] ? 'y' : 'n';
    j.days = p.days_passed;
    return j;
}

void on_wait(const Progress& p) {
    if (!g_live || g_store == nullptr) return;
    const std::string text = format_journal(journal_of(p));
    if (text == g_last_saved) return;
    std::string why;
    if (g_store->save(text, why)) {
        g_last_saved = text;
        console_IO::set_leaving_note(kContinueHint);
        return;
    }
    g_last_saved.clear();
    const std::string line =
        "qingqiong: 这一局没能保存（" + why + "）（the game could not be kept: " + why + "）";
    if (g_failure.empty()) g_failure = line;
    console_IO::set_leaving_note(line);
}

}  // namespace

void start(JournalStore* store, const Journal* continued) {
    g_store = store;
    g_continued = continued;
    g_live = false;
    g_failure.clear();
    g_last_saved = continued != nullptr ? format_journal(*continued) : std::string();
    g_seeds_drawn = 0;
    g_seeds = {};
    if (seed_clock != &noting_clock) g_clock_before = seed_clock;
    seed_clock = &noting_clock;
    set_progress_listener(&on_wait);
}

void go_live() {
    g_live = true;
    // The wait a continued game goes live at was reported while it was
    // played again unseen, so nothing is written there: the journal it came
    // from is the one kept, and an early end now says how to go on.
    if (g_continued != nullptr && g_store != nullptr) console_IO::set_leaving_note(kContinueHint);
}

console_IO::ReplayScript script_for(const Journal& journal) {
    console_IO::ReplayScript script;
    for (int k = 0; k < click_layout::kSubjectRows; ++k)
        for (int n = 0; n < journal.allocation[static_cast<std::size_t>(k)]; ++n)
            script.clicks.push_back(click_layout::plus_of(k));
    script.clicks.push_back(click_layout::kStartClick);
    for (const char answer : journal.answers)
        script.clicks.push_back(answer == 'y' ? click_layout::kYesClick : click_layout::kNoClick);
    script.keys = journal.days;
    return script;
}

console_IO::ReplayScript replay_script() {
    return g_continued != nullptr ? script_for(*g_continued) : console_IO::ReplayScript{};
}

bool plays_to_a_wait(const Journal& journal) {
    // The journal's seeds, nobody listening; put back afterwards.
    auto* const clock = seed_clock;
    const Journal* const continued = g_continued;
    g_continued = &journal;
    g_seeds_drawn = 0;
    seed_clock = &noting_clock;
    set_progress_listener(nullptr);

    console_IO::QuietBackend nobody;
    console_IO::ReplayBackend replay(nobody, script_for(journal));
    console_IO::Backend* const before = console_IO::backend();
    console_IO::set_backend(&replay);
    console_IO::full_screen();
    new_game();
    console_IO::set_backend(before);
    reset_campaign();

    seed_clock = clock;
    g_continued = continued;
    g_seeds_drawn = 0;
    return replay.live() && replay.used_whole_script();
}

JournalReading read_kept_game(std::string_view text) {
    JournalReading reading = read_journal(text, game_version());
    if (reading.result == JournalReading::Result::ok && !plays_to_a_wait(reading.journal)) {
        reading.result = JournalReading::Result::damaged;
        reading.why_zh = "记录的回答和天数与游戏对不上";
        reading.why_en = "its answers and days do not fit the game";
    }
    return reading;
}

void finish() {
    set_progress_listener(nullptr);
    if (g_store != nullptr) g_store->drop();
    console_IO::set_leaving_note(std::string());
}

const std::string& failure() {
    return g_failure;
}

}  // namespace saved_game
