/*
 * Turns the command line into Options, or into a message and an exit status. parse_options looks
 * at the raw arguments first, then lets CLI11 split them, then checks the numbers, the allocation
 * and the answers from their text; the first failure ends the parse with status 2. The two parse
 * functions for allocation and answers return an error text, empty on success, and write their
 * output only when the whole text is good. allocation_text and answers_text write the same form
 * those functions read. User text is echoed through shown or quoted, which keep a message short.
 */
#include "sim/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <sstream>

#include "console/outside_text.h"
#include "base/decimal.h"

namespace sim {

namespace {

// In the order of Question: parse_answers uses an index here as the question, and answers_text
// goes the other way.
const char* const kQuestionNames[kQuestions] = {"qiangji", "together", "harder"};
// In the order of Answer's values (no 0, yes 1, random 2), because parse_answer casts the index
// and answers_text looks a name up by the value.
const char* const kAnswerNames[] = {"no", "yes", "random"};

// Leaves `out` as it was when the word is no answer.
bool parse_answer(const std::string& word, Answer& out) {
    for (int a = 0; a < 3; ++a)
        if (word == kAnswerNames[a]) {
            out = static_cast<Answer>(a);
            return true;
        }
    return false;
}

std::vector<std::string> split(const std::string& text, char on) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, on)) parts.push_back(part);
    // getline gives no empty part after a final separator, so it is added here: "5,5,5," makes
    // four parts, the last one empty. An empty text makes no parts.
    if (!text.empty() && text.back() == on) parts.emplace_back();
    return parts;
}

}  // namespace

std::string parse_allocation(const std::string& text, Allocation& out) {
    const std::vector<std::string> parts = split(text, ',');
    if (parts.size() != 4)
        return "--alloc " + quoted(text) +
               ": expected four levels, 语文,数学,英语,综合 (e.g. 5,5,5,5)";
    // Filled aside, so that a bad third level does not leave the caller with two new ones.
    Allocation levels{};
    int sum = 0;
    for (size_t i = 0; i < 4; ++i) {
        std::uint64_t value = 0;
        if (!parse_decimal(parts[i], 10, value))
            return "--alloc " + quoted(text) + ": " + quoted(parts[i]) +
                   " is not a level from 0 to 10";
        levels[i] = static_cast<int>(value);
        sum += levels[i];
    }
    // Levels that are each in range can still fail here: 5,5,5,4 sums to 19.
    if (sum != 20)
        return "--alloc " + quoted(text) + ": the levels sum to " + std::to_string(sum) +
               ", the allocation screen needs exactly 20";
    out = levels;
    return {};
}

std::string parse_answers(const std::string& text, Answers& out) {
    Answer all = Answer::random;
    // A single word answers the three questions alike. It has to be tried first, since without a
    // '=' the loop below would reject it.
    if (parse_answer(text, all)) {
        out = {all, all, all};
        return {};
    }
    // Questions not named keep this value: "qiangji=yes" gives yes, random, random.
    Answers answers{Answer::random, Answer::random, Answer::random};
    bool named[kQuestions] = {};
    for (const std::string& item : split(text, ',')) {
        const size_t eq = item.find('=');
        // Without a '=', eq is npos and this takes the whole item. The check below must reject
        // that case before eq + 1 is used, which would wrap to 0 and read the name as the answer.
        const std::string name = item.substr(0, eq);
        const auto* q = std::find(kQuestionNames, kQuestionNames + kQuestions, name);
        if (eq == std::string::npos || q == kQuestionNames + kQuestions)
            return "--answers " + quoted(text) +
                   ": expected yes, no, random, or question=answer for qiangji, together, "
                   "harder (e.g. qiangji=yes,together=no)";
        const auto question = static_cast<size_t>(q - kQuestionNames);
        // A repeated question is an error, even with equal answers, rather than the last one
        // winning.
        if (named[question])
            return "--answers " + quoted(text) + ": " + name + " is answered twice";
        named[question] = true;
        if (!parse_answer(item.substr(eq + 1), answers[question]))
            return "--answers " + quoted(text) + ": " + quoted(item.substr(eq + 1)) +
                   " is not an answer (yes, no or random)";
    }
    out = answers;
    return {};
}

std::string allocation_text(const Allocation& a) {
    return std::to_string(a[0]) + "," + std::to_string(a[1]) + "," + std::to_string(a[2]) + "," +
           std::to_string(a[3]);
}

std::string answers_text(const Answers& answers) {
    std::string text;
    for (int q = 0; q < kQuestions; ++q) {
        if (q > 0) text += ",";
        text += std::string(kQuestionNames[q]) + "=" + kAnswerNames[static_cast<int>(answers[q])];
    }
    return text;
}

namespace {

// The ranges and defaults told here are set elsewhere: the ranges in parse_options, the defaults
// in Options except that of --jobs, which comes from `cores`. A change there needs one here.
const char* const kHelp =
    "Usage: qingqiong-sim [--alloc L,L,L,L | --all [--race] [--top N]] [--answers A]\n"
    "                     [--games N] [--seed S] [--jobs N] [--csv | --json]\n"
    "                     [--svg FILE] [--no-progress]\n"
    "       qingqiong-sim --replay SEED [--alloc L,L,L,L] [--answers A]\n"
    "       qingqiong-sim --help | --version\n"
    "\n"
    "Plays many games of 青穹之约 with the game's own code and tells how likely\n"
    "each ending is. Game i (from 0) plays with seed S+i: `qingqiong --seed S+i`\n"
    "with the same allocation and answers is the same game, and --replay S+i\n"
    "prints it.\n"
    "\n"
    "  --alloc L,L,L,L  one allocation: 语文,数学,英语,综合, each 0 to 10, summing\n"
    "                   to 20 (default 5,5,5,5)\n"
    "  --all            every one of the 891 legal allocations, ranked by the\n"
    "                   chance of admission\n"
    "  --race           with --all: play in rounds and drop the allocations whose\n"
    "                   interval lies below the best one's; --games is then the\n"
    "                   most any allocation plays\n"
    "  --top N          rows of the --all ranking in the table (default 20, 0: all)\n"
    "  --answers A      the three questions: qiangji (强基计划, day 45), together\n"
    "                   (studying together, day 51-55), harder (pushing harder a\n"
    "                   week later): yes, no, random, or one per question, e.g.\n"
    "                   qiangji=yes,together=no,harder=random (default random;\n"
    "                   a random answer depends only on the game's seed)\n"
    "  --games N        games per allocation, 1 to 100000000 (default 10000)\n"
    "  --seed S         seed of game 0, 0 to 4294967295 (default 1)\n"
    "  -j, --jobs N     worker processes, 1 to 256 (default: all cores); the\n"
    "                   results do not depend on it\n"
    "  --csv, --json    print the figures as CSV or JSON instead of the table\n"
    "  --svg FILE       also draw the results as a chart into FILE (SVG)\n"
    "  --replay SEED    print the transcript of the game played with this seed,\n"
    "                   from day 1 to the end, and nothing else\n"
    "  --no-progress    no progress bar on stderr\n"
    "  -h, --help       this help\n"
    "  -V, --version    the version\n"
    "\n"
    "Exit status: 0 done, 1 a run or a write failed, 2 a bad command line.\n"
    "See qingqiong-sim(1).\n";

// Text as a message may show it: escaped as the game's own messages show
// outside text, and cut after `most` bytes (at a character's start) so
// that a message stays one short line.
std::string shown(const std::string& text, std::size_t most = 40) {
    // The loop moves the cut forward past UTF-8 continuation bytes (top bits 10), so a character
    // is kept whole: a three-byte one starting at byte 39 moves a cut of 40 to 42.
    std::size_t cut = std::min(most, text.size());
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    // The `::` picks the game's own function; the plain name would find this one. Cutting comes
    // before escaping, so `most` counts bytes of the raw text and an escape is not cut in half.
    return ::shown(std::string_view(text).substr(0, cut)) + (cut < text.size() ? "…" : "");
}

// Bytes of multi-byte UTF-8 characters are 0x80 or more, so Chinese text passes. The cast matters:
// where char is signed those bytes are negative and would count as below 0x20.
bool has_control(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

}  // namespace

std::string quoted(const std::string& text) {
    return "'" + shown(text) + "'";
}

// argv[0] is skipped by the checks on raw arguments, and `cores` is used just as the default for
// --jobs.
ParsedOptions parse_options(int argc, const char* const* argv, unsigned cores) {
    ParsedOptions result;
    Options& o = result.options;
    // A core count of 0 still gives one worker.
    o.jobs = std::max(1u, cores);
    // Fills `result` and also returns a copy, so `return fail(...)` ends the parse. number() below
    // drops the copy and relies on `result` being filled.
    auto fail = [&](const std::string& message) {
        result.done = true;
        result.status = 2;
        result.message = "qingqiong-sim: " + message;
        return result;
    };
    // Whatever a message echoes stays on its one line.
    for (int i = 1; i < argc; ++i)
        if (has_control(argv[i]))
            return fail("argument " + quoted(argv[i]) + " holds a control character");
    // "--seed=$S" with S unset: the parser would take the next word as the
    // value ("--seed= 5" is seed 5, "--games= --all" games "--all").
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The first '=' must be the last byte: "--alloc=" is caught here, while
        // "--answers=harder=" goes on to parse_answers, which names the empty answer.
        if (arg.size() > 3 && arg.compare(0, 2, "--") == 0 && arg.find('=') == arg.size() - 1)
            return fail(shown(arg.substr(0, arg.size() - 1)) + " needs a value, not an empty one");
    }

    CLI::App app{"", "qingqiong-sim"};
    bool version = false;
    app.add_flag("--version,-V", version);
    std::string alloc_text, answers_text_in;
    // These start from the defaults, so an option left out keeps its own. They are 64 bits wide so
    // that the sum of seed and games further down cannot overflow.
    std::uint64_t games = o.games, seed = o.seed, jobs = o.jobs, top = o.top, replay = 0;
    // Numbers arrive as text, so that range errors get this program's wording and an empty text
    // can stand for an option not given.
    std::string games_text, seed_text, jobs_text, top_text, replay_text;
    auto* alloc = app.add_option("--alloc", alloc_text);
    auto* all = app.add_flag("--all", o.all);
    auto* race = app.add_flag("--race", o.race);
    auto* answers = app.add_option("--answers", answers_text_in);
    auto* games_opt = app.add_option("--games", games_text);
    auto* seed_opt = app.add_option("--seed", seed_text);
    auto* jobs_opt = app.add_option("--jobs,-j", jobs_text);
    auto* top_opt = app.add_option("--top", top_text);
    auto* csv = app.add_flag("--csv");
    auto* json = app.add_flag("--json");
    auto* svg = app.add_option("--svg", o.svg_path);
    auto* rep = app.add_option("--replay", replay_text);
    auto* quiet = app.add_flag("--no-progress");
    // CLI11 applies an exclusion in both directions, so the order on the command line does not
    // matter. --alloc and --answers are missing from the replay's list below because a replay
    // takes them.
    alloc->excludes(all);
    csv->excludes(json);
    // A replay prints one game's text: nothing about a run applies to it.
    for (CLI::Option* other :
         {all, race, games_opt, seed_opt, jobs_opt, top_opt, csv, json, svg, quiet})
        rep->excludes(other);

    // CallForHelp derives from ParseError, so its handler has to come first, or --help would end
    // as a bad command line.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        result.done = true;
        result.message = kHelp;
        return result;
    } catch (const CLI::ParseError& e) {
        // The library's text may hold line breaks; they become spaces before shown would escape
        // them. The limit is 160 bytes here, as this is a whole sentence and not one value.
        std::string what = e.what();
        std::replace(what.begin(), what.end(), '\n', ' ');
        return fail(shown(what, 160) + " (see --help)");
    }
    // Reached after a successful parse, so --version next to an unknown option is still an error.
    if (version) {
        result.done = true;
        result.message = "qingqiong-sim " QQ_VERSION "\n";
        return result;
    }

    // Given but empty is a mistake (an unset shell variable), not the default.
    for (CLI::Option* option : {alloc, answers, games_opt, seed_opt, jobs_opt, top_opt, svg, rep})
        if (option->count() > 0 && option->as<std::string>().empty())
            return fail(option->get_name() + " needs a value, not an empty one");
    if (*race && !*all) return fail("--race only goes with --all");
    if (*top_opt && !*all) return fail("--top only goes with --all (one allocation has one row)");

    // An option left out passes and `out` keeps its default. parse_decimal gets the upper limit
    // and the lower one is tested here: "--games 0" is a number but below 1. On failure `result`
    // holds the message, and the caller just returns it.
    auto number = [&](const std::string& name, const std::string& text, std::uint64_t least,
                      std::uint64_t most, std::uint64_t& out) {
        if (text.empty()) return true;
        if (parse_decimal(text, most, out) && out >= least) return true;
        fail(name + " " + quoted(text) + ": expected a whole number from " + std::to_string(least) +
             " to " + std::to_string(most));
        return false;
    };
    // The || stops at the first bad number, so its message is not overwritten by a later one.
    if (!number("--games", games_text, 1, 100000000, games) ||
        !number("--seed", seed_text, 0, 4294967295ull, seed) ||
        !number("--jobs", jobs_text, 1, 256, jobs) || !number("--top", top_text, 0, 891, top) ||
        !number("--replay", replay_text, 0, 4294967295ull, replay))
        return result;
    if (!alloc_text.empty()) {
        const std::string error = parse_allocation(alloc_text, o.allocation);
        if (!error.empty()) return fail(error);
    }
    if (!answers_text_in.empty()) {
        const std::string error = parse_answers(answers_text_in, o.answers);
        if (!error.empty()) return fail(error);
    }
    // The last game plays with seed + games - 1: seed 4294967295 passes with one game and fails
    // with two. games is at least 1 by now, so the subtraction cannot wrap.
    if (seed + games - 1 > 4294967295ull)
        return fail("--seed " + std::to_string(seed) + " with --games " + std::to_string(games) +
                    ": the last game's seed would pass 4294967295");
    // The casts lose nothing: given values passed the ranges above, and defaults came from these
    // same fields.
    o.games = static_cast<std::uint32_t>(games);
    o.seed = static_cast<std::uint32_t>(seed);
    o.jobs = static_cast<unsigned>(jobs);
    o.top = static_cast<unsigned>(top);
    // Set only when given, since 0 is a seed that can be replayed and cannot mean "no replay".
    if (!replay_text.empty()) o.replay = static_cast<std::uint32_t>(replay);
    if (*csv) o.format = Options::Format::csv;
    if (*json) o.format = Options::Format::json;
    if (*quiet) o.progress = false;
    return result;
}

}  // namespace sim
