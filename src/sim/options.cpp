#include "sim/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <sstream>

#include "base/decimal.h"

namespace sim {

namespace {

const char* const kQuestionNames[kQuestions] = {"qiangji", "together", "harder"};
const char* const kAnswerNames[] = {"no", "yes", "random"};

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
    if (!text.empty() && text.back() == on) parts.emplace_back();
    return parts;
}

}  // namespace

std::string parse_allocation(const std::string& text, Allocation& out) {
    const std::vector<std::string> parts = split(text, ',');
    if (parts.size() != 4)
        return "--alloc '" + text + "': expected four levels, 语文,数学,英语,综合 (e.g. 5,5,5,5)";
    Allocation levels{};
    int sum = 0;
    for (size_t i = 0; i < 4; ++i) {
        std::uint64_t value = 0;
        if (!parse_decimal(parts[i], 10, value))
            return "--alloc '" + text + "': '" + parts[i] + "' is not a level from 0 to 10";
        levels[i] = static_cast<int>(value);
        sum += levels[i];
    }
    if (sum != 20)
        return "--alloc '" + text + "': the levels sum to " + std::to_string(sum) +
               ", the allocation screen needs exactly 20";
    out = levels;
    return {};
}

std::string parse_answers(const std::string& text, Answers& out) {
    Answer all = Answer::random;
    if (parse_answer(text, all)) {
        out = {all, all, all};
        return {};
    }
    Answers answers{Answer::random, Answer::random, Answer::random};
    bool named[kQuestions] = {};
    for (const std::string& item : split(text, ',')) {
        const size_t eq = item.find('=');
        const std::string name = item.substr(0, eq);
        const auto* q = std::find(kQuestionNames, kQuestionNames + kQuestions, name);
        if (eq == std::string::npos || q == kQuestionNames + kQuestions)
            return "--answers '" + text +
                   "': expected yes, no, random, or question=answer for qiangji, together, "
                   "harder (e.g. qiangji=yes,together=no)";
        const auto question = static_cast<size_t>(q - kQuestionNames);
        if (named[question]) return "--answers '" + text + "': " + name + " is answered twice";
        named[question] = true;
        if (!parse_answer(item.substr(eq + 1), answers[question]))
            return "--answers '" + text + "': '" + item.substr(eq + 1) +
                   "' is not an answer (yes, no or random)";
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

ParsedOptions parse_options(int argc, const char* const* argv, unsigned cores) {
    ParsedOptions result;
    Options& o = result.options;
    o.jobs = std::max(1u, cores);

    CLI::App app{
        "qingqiong-sim: plays many games of 青穹之约 with the game's own code and tells how "
        "likely each ending is.\n"
        "Game i (from 0) plays with seed S+i: `qingqiong --seed S+i` with the same allocation "
        "and answers is the same game, and --replay S+i prints it.",
        "qingqiong-sim"};
    app.set_version_flag("--version,-V", "qingqiong-sim " QQ_VERSION);
    std::string alloc_text, answers_text_in;
    std::uint64_t games = o.games, seed = o.seed, jobs = o.jobs, top = o.top, replay = 0;
    std::string games_text, seed_text, jobs_text, top_text, replay_text;
    auto* alloc = app.add_option("--alloc", alloc_text,
                                 "one allocation: 语文,数学,英语,综合, each 0 to 10, summing to 20 "
                                 "(default 5,5,5,5)");
    auto* all = app.add_flag("--all", o.all,
                             "every one of the 891 legal allocations, ranked by the chance of "
                             "admission");
    alloc->excludes(all);
    app.add_option("--answers", answers_text_in,
                   "the three questions (qiangji: 强基计划 on day 45; together: studying "
                   "together, day 51-55; harder: pushing harder seven days later): yes, no, "
                   "random, or per question, e.g. qiangji=yes,together=no,harder=random "
                   "(default random; a random answer depends only on the game's seed)");
    app.add_option("--games", games_text, "games per allocation, at least 1 (default 10000)");
    app.add_option("--seed", seed_text, "seed of game 0, 0 to 4294967295 (default 1)");
    app.add_option("--jobs,-j", jobs_text,
                   "worker processes (default: all cores); the results do not depend on it");
    app.add_option("--top", top_text,
                   "rows of the --all ranking in the table (default 20, 0: all)");
    auto* csv = app.add_flag("--csv", "print the table as CSV");
    auto* json = app.add_flag("--json", "print the table as JSON");
    csv->excludes(json);
    app.add_option("--svg", o.svg_path, "also draw the chart of the results into FILE (SVG)");
    auto* rep = app.add_option("--replay", replay_text,
                               "print the transcript of the game played with this seed, from "
                               "day 1 to the end, and nothing else");
    rep->excludes(all);
    app.add_flag(
        "--no-progress", [&](std::int64_t) { o.progress = false; }, "no progress bar on stderr");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        result.done = true;
        result.message = app.help();
        return result;
    } catch (const CLI::CallForVersion& e) {
        result.done = true;
        result.message = std::string(e.what()) + "\n";
        return result;
    } catch (const CLI::ParseError& e) {
        result.done = true;
        result.status = 2;
        std::string what = e.what();
        std::replace(what.begin(), what.end(), '\n', ' ');
        result.message = "qingqiong-sim: " + what + " (see --help)";
        return result;
    }

    auto fail = [&](const std::string& message) {
        result.done = true;
        result.status = 2;
        result.message = "qingqiong-sim: " + message;
        return result;
    };
    auto number = [&](const std::string& name, const std::string& text, std::uint64_t least,
                      std::uint64_t most, std::uint64_t& out) {
        if (text.empty()) return true;
        if (parse_decimal(text, most, out) && out >= least) return true;
        fail(name + " '" + text + "': expected a whole number from " + std::to_string(least) +
             " to " + std::to_string(most));
        return false;
    };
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
    if (seed + games - 1 > 4294967295ull)
        return fail("--seed " + std::to_string(seed) + " with --games " + std::to_string(games) +
                    ": the last game's seed would pass 4294967295");
    o.games = static_cast<std::uint32_t>(games);
    o.seed = static_cast<std::uint32_t>(seed);
    o.jobs = static_cast<unsigned>(jobs);
    o.top = static_cast<unsigned>(top);
    if (!replay_text.empty()) o.replay = static_cast<std::uint32_t>(replay);
    if (*csv) o.format = Options::Format::csv;
    if (*json) o.format = Options::Format::json;
    return result;
}

}  // namespace sim
