#include "app/start_up.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/command_line.h"
#include "calendar/new_game.h"
#include "events/events.h"
#include "schedule/progress.h"
#include "student/student.h"
#include "console/console.h"
#include "console/early_end.h"
#include "console/replay.h"

namespace start_up {
namespace {

Platform* g_platform = nullptr;  // the running game's, for the plain-function listeners
std::string g_log_path;

std::string log_line(const char* what_zh, const char* what_en) {
    return "qingqiong: 记录文件 “" + shown(g_log_path) + "” " + what_zh + "（" + what_en + "）";
}

// Said while the game plays, and again as it leaves early.
void log_failed() {
    const std::string line = log_line("没能写完整", "the log file could not be written");
    g_platform->tell(line);
    console_IO::add_leaving_line(line);
}

std::tm local_time(std::time_t t) {
    std::tm out{};
#if defined(_WIN32)
    localtime_s(&out, &t);
#else
    localtime_r(&t, &out);
#endif
    return out;
}

int list_record(Platform& platform, const Options& options) {
    const Options::Listing listing = options.listing;
    RecordStore* store = platform.record_store();
    if (store == nullptr) {
        platform.print("qingqiong: 这里没有战绩（no record is kept here）\n", true);
        return 2;
    }
    std::string text, why;
    const FileRead read = store->read(text, why);
    if (read == FileRead::failed || read == FileRead::unfit) {
        platform.print("qingqiong: 读不了战绩（" + shown(why) + "）（cannot read the record）\n",
                       true);
        return 2;
    }
    const RecordFormat format = listing == Options::Listing::csv    ? RecordFormat::csv
                                : listing == Options::Listing::json ? RecordFormat::json
                                                                    : RecordFormat::table;
    const RecordReading reading = read_record(text);
    platform.print(record_report(reading, format), false);
    if (options.odds && !reading.games.empty()) {
        const std::string odds = platform.odds(reading.games.back());
        if (odds.empty()) {
            platform.print("qingqiong: 没有模拟器，算不了（no simulator is built in）\n", true);
            return 2;
        }
        platform.print("\n" + wrapped("最近一局：" + odds, 78), false);
    }
    return 0;
}

}  // namespace

GameRecord this_game(unsigned seed, const std::tm& started, const std::tm& now) {
    GameRecord game;
    char when[40];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S%z", &now);
    game.when = when;
    game.version = game_version();
    game.seed = seed;
    const Progress& p = progress();
    for (std::size_t k = 0; k < 4; ++k) game.allocation[k] = p.allocation.*kSubjectTable[k].field;
    for (int a = 0; a < p.answers; ++a)
        game.answers += p.answer[static_cast<std::size_t>(a)] ? 'y' : 'n';
    const FinalOutcome& end = last_outcome;
    const subjects& sheet = end.sheets[end.exams];
    for (std::size_t k = 0; k < 4; ++k) game.marks[k] = sheet.*kSubjectTable[k].field;
    game.total = end.total;
    game.rank = end.province_rank;
    game.ending = end.ending;
    // The day's seed is the day's game, however it was asked for.
    if (seed == daily_seed(started)) game.daily = daily_tag(started);
    return game;
}

KeptLook look_at_kept_game(JournalStore& store, Journal& journal) {
    KeptLook look;
    std::string text;
    const FileRead read = store.read(text, look.why_en, look.why_zh);
    if (read == FileRead::absent) return look;
    if (read == FileRead::failed) {
        look.found = KeptLook::Found::unreadable;
        return look;
    }
    JournalReading reading;
    if (read == FileRead::ok) {
        reading = saved_game::read_kept_game(text);
    } else {
        reading.why_zh = look.why_zh;
        reading.why_en = look.why_en;
    }
    if (reading.result == JournalReading::Result::ok) {
        journal = reading.journal;
        look.found = KeptLook::Found::playable;
        return look;
    }
    look.found = KeptLook::Found::refused;
    look.result = reading.result;
    look.why_zh = reading.why_zh;
    look.why_en = reading.why_en;
    look.aside = store.put_aside(saved_game::aside_tag(reading.result), look.aside_why);
    return look;
}

int run(int argc, char** argv, Platform& platform) {
    const CommandLine command = parse_command_line(argc, argv);
    switch (command.action) {
        case CommandLine::Action::help:
            platform.print(usage_text(), false);
            return 0;
        case CommandLine::Action::version:
            platform.print(version_text(), false);
            return 0;
        case CommandLine::Action::error:
            platform.print(command.error + "\n", true);
            return 2;
        case CommandLine::Action::record:
            return list_record(platform, command.options);
        case CommandLine::Action::play:
            break;
    }
    const std::string cannot = platform.cannot_show();
    if (!cannot.empty()) {
        platform.print(cannot, true);
        return 2;
    }

    const Options& options = command.options;
    g_log_path = options.log_path;
    // The transcript never goes over the game's own files.
    if (!options.log_path.empty() && platform.is_kept_file(options.log_path)) {
        platform.print(
            log_line("是保存游戏的文件，不能写", "the log file is the kept game's own") + "\n",
            true);
        return 2;
    }

    // One game at a time keeps itself: a second one plays, keeps nothing,
    // touches nothing of the first's, and says so.
    bool keeps = !options.no_save;
    std::string busy_line;
    if (keeps) keeps = platform.hold_store(busy_line);

    // Plain `qingqiong` takes up the kept game, as --continue does; --new
    // and --seed start afresh, and the kept game is put aside before the
    // new one is first kept.
    Journal journal;
    bool continuing = false;
    if (options.continuing || (keeps && !options.seeded && !options.daily && !options.new_game)) {
        const KeptLook look = look_at_kept_game(platform.store(), journal);
        switch (platform.kept_game(look, journal, options.continuing)) {
            case Then::play:
                break;
            case Then::play_unkept:
                keeps = false;
                break;
            case Then::stop:
                return 2;
        }
        continuing = look.found == KeptLook::Found::playable;
    }
    if (!busy_line.empty()) platform.tell(busy_line);

    std::FILE* log = nullptr;
    if (!options.log_path.empty()) {
        log = std::fopen(options.log_path.c_str(), "wb");  // \n stays \n on Windows too
        if (log == nullptr) {
            const int error = errno;
            platform.print("qingqiong: 无法写入记录文件 “" + shown(options.log_path) + "”（" +
                               std::strerror(error) + "）（cannot write the log file）\n",
                           true);
            return 2;
        }
        console_IO::set_log_failure_listener(&log_failed);
    }
    // One seed for both of the game's seedings, so that `--seed` plays any
    // game again: the player's, the day's, or the clock's as it starts. A
    // continued game has its journal's.
    const std::tm started = local_time(std::time(nullptr));
    unsigned seed = journal.seeds[0];
    if (!continuing) {
        seed = options.seeded  ? options.seed
               : options.daily ? daily_seed(started)
                               : static_cast<unsigned>(seed_clock(nullptr));
        fix_seed(static_cast<std::time_t>(seed));
    }

    g_platform = &platform;
    saved_game::start(keeps ? &platform.store() : nullptr, continuing ? &journal : nullptr);
    saved_game::set_notice_listener(
        [](saved_game::Notice what, const std::string& line) { g_platform->notice(what, line); });
    // An early end of a game kept elsewhere says so, and nothing of --continue.
    if (!busy_line.empty()) console_IO::set_leaving_note(busy_line);

    // A continued game is played again unseen up to the wait where it
    // stopped, and shown from there; a new game is live at once.
    console_IO::ReplayBackend replay(platform.backend(continuing), saved_game::replay_script(), [] {
        g_platform->go_live();
        saved_game::go_live();
    });
    console_IO::set_backend(&replay);
    console_IO::set_log(log);
    console_IO::full_screen();
    platform.screen_up();
    new_game();
    platform.ended();
    saved_game::finish();
    platform.at_the_end(busy_line);
    platform.at_the_end(saved_game::failure());
    // --no-save keeps nothing, the record included.
    RecordStore* record = options.no_save ? nullptr : platform.record_store();
    if (record != nullptr) {
        GameRecord game = this_game(seed, started, local_time(std::time(nullptr)));
        std::vector<std::string> told;
        const bool recorded = record_game(*record, game, told);
        for (const std::string& line : told) platform.at_the_end(line);
        platform.game_recorded(game, recorded);
    }

    if (log != nullptr) {
        console_IO::set_log_failure_listener(nullptr);  // said here, once
        const bool flushed = console_IO::log_ok();
        console_IO::set_log(nullptr);
        const bool written = std::fclose(log) == 0 && flushed;
        if (!written) {
            platform.print(log_line("没有写完整", "the log file could not be written") + "\n",
                           true);
            return 1;
        }
    }
    return 0;
}

}  // namespace start_up
