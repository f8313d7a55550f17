#include "app/saved_game.h"

#include <array>
#include <ctime>

#include "app/command_line.h"
#include "calendar/calendar.h"
#include "calendar/new_game.h"
#include "console/click_layout.h"
#include "console/console.h"
#include "console/early_end.h"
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
int g_saved_days = -1;          // the days of the journal kept now, -1: none
bool g_kept_looked_at = false;  // a new game has seen to a game kept before it
NoticeListener g_notice = nullptr;

void tell(Notice what, const std::string& line) {
    if (g_notice != nullptr) g_notice(what, line);
}

// The line for a save that failed for `why`: what the player can still
// take up comes first, the reason after it.
std::string not_kept_line(const std::string& why) {
    if (g_saved_days < 0)
        return "qingqiong: 这一局没能保存，没有可以继续的一局（" + why +
               "）（the game could not be kept, and there is nothing to continue: " + why + "）";
    const std::string day = std::to_string(g_saved_days + 1);
    return "qingqiong: 这一局没能保存，qingqiong --continue 回到第 " + day + " 天（" + why +
           "）（the game could not be kept; --continue goes back to day " + day + ": " + why + "）";
}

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

// A new game's first save: a game kept before it is put aside, never
// written over. False when that cannot be done: then nothing is kept.
bool see_to_a_kept_game() {
    if (g_continued != nullptr || g_kept_looked_at) return true;
    g_kept_looked_at = true;
    if (!g_store->holds_a_game()) return true;
    std::string why;
    const std::string aside = g_store->put_aside("earlier", why);
    if (aside.empty()) {
        g_failure = "qingqiong: 上一局没能另存（" + why +
                    "），这一局不保存，以免盖掉它（the unfinished game kept " +
                    "before could not be set aside: " + why +
                    "; this game is not kept, so as not to " + "replace it）";
        tell(Notice::not_set_aside, g_failure);
        console_IO::set_leaving_note(g_failure);
        g_store = nullptr;
        return false;
    }
    tell(Notice::set_aside, "qingqiong: 上一局已另存为 " + aside +
                                "（the unfinished game kept before is now " + aside + "）");
    return true;
}

void on_wait(const Progress& p) {
    if (!g_live || g_store == nullptr) return;
    const std::string text = format_journal(journal_of(p));
    if (text == g_last_saved) return;
    if (!see_to_a_kept_game()) return;
    std::string why;
    if (g_store->save(text, why)) {
        if (g_last_saved.empty() && !g_failure.empty())
            tell(Notice::saved_again, "qingqiong: 这一局又能保存了（the game is kept again）");
        g_last_saved = text;
        g_saved_days = p.days_passed;
        console_IO::set_leaving_note(kContinueHint);
        return;
    }
    const bool first = !g_last_saved.empty() || g_failure.empty();
    g_last_saved.clear();
    const std::string line = not_kept_line(why);
    if (g_failure.empty()) g_failure = line;
    // Told at once, and once again whenever saving fails after it worked.
    if (first) tell(Notice::save_failed, line);
    console_IO::set_leaving_note(line);
}

}  // namespace

void set_notice_listener(NoticeListener listener) {
    g_notice = listener;
}

void start(JournalStore* store, const Journal* continued) {
    g_store = store;
    g_continued = continued;
    g_live = false;
    g_kept_looked_at = false;
    g_failure.clear();
    g_last_saved = continued != nullptr ? format_journal(*continued) : std::string();
    g_saved_days = continued != nullptr && store != nullptr ? continued->days : -1;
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

KeptPlay how_it_plays(const Journal& journal) {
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
    if (replay.live()) return replay.used_whole_script() ? KeptPlay::to_a_wait : KeptPlay::misfit;
    // Never live: the game ended on the script's keys and clicks.
    return KeptPlay::to_the_end;
}

const char* aside_tag(JournalReading::Result result) {
    using R = JournalReading::Result;
    return result == R::damaged         ? "damaged"
           : result == R::other_version ? "other-version"
                                        : "ended";
}

const char* unusable_en(JournalReading::Result result) {
    using R = JournalReading::Result;
    return result == R::damaged         ? "the unfinished game is damaged"
           : result == R::other_version ? "the unfinished game cannot be continued"
                                        : "the kept game has ended";
}

JournalReading read_kept_game(std::string_view text) {
    JournalReading reading = read_journal(text, game_version());
    if (reading.result != JournalReading::Result::ok) return reading;
    switch (how_it_plays(reading.journal)) {
        case KeptPlay::to_a_wait:
            break;
        case KeptPlay::to_the_end:
            reading.result = JournalReading::Result::ended;
            reading.why_zh = "这一局已经玩到了结局";
            reading.why_en = "the game has reached its ending";
            break;
        case KeptPlay::misfit:
            reading.result = JournalReading::Result::damaged;
            reading.why_zh = "记录的回答和天数与游戏对不上";
            reading.why_en = "its answers and days do not fit the game";
            break;
    }
    return reading;
}

void finish() {
    set_progress_listener(nullptr);
    console_IO::set_leaving_note(std::string());
    // Only this game's own journal goes: none if it never kept one.
    if (g_store == nullptr || g_saved_days < 0) return;
    std::string why;
    if (g_store->drop(why)) return;
    // Left where it was: marked as a game that has ended, which is never
    // played again, if it can be written at all.
    std::string unwritten;
    const bool marked = g_store->save(format_journal(journal_of(progress())), unwritten);
    g_failure = "qingqiong: 这一局已经结束，但它的记录没能删除（" + why + "）" +
                (marked ? "；它已标为结束，不会再被继续" : "") +
                "（the game has ended, but its journal " + "could not be removed: " + why +
                (marked ? "; it is marked as ended" : "") + "）";
}

const std::string& failure() {
    return g_failure;
}

}  // namespace saved_game
