/*
 * Keeps finished games as lines of text, one game to a line with the oldest first, and turns them
 * into reports and a line to share. format_record writes a line, and parse_line takes one back
 * only if each field it needs passes its check, so the report code can rely on the ranges.
 * read_record and trimmed_record both split the text through lines_of, and so agree on what counts
 * as a game. record_game ties these together under the store's lock: read, mark a repeated daily
 * game, append, and shorten the record when it has grown too long.
 */
#include "app/record.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>

#include "app/command_line.h"
#include "base/decimal.h"
#include "console/screen.h"

namespace {

constexpr char kMagic[] = "qingqiong-record";
constexpr int kEndings = 3;
// Indexed by GameRecord::ending, 1 to kEndings; slot 0 is the "no such ending" that parse_line
// starts from. These words are what the record's lines hold, so changing one makes lines already
// written unreadable, while the Chinese names below are only shown.
const char* const kEndingWords[kEndings + 1] = {"", "admitted", "qiangji", "missed"};
const char* const kEndingZh[kEndings + 1] = {"", "考入青穹", "强基计划", "未被录取"};
const char* const kSubjectZh[4] = {"语文", "数学", "英语", "综合"};
const char* const kSubjectEn[4] = {"chinese", "maths", "english", "integrated"};

std::string joined(const std::array<int, 4>& values, const char* between) {
    std::string out;
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (k > 0) out += between;
        out += std::to_string(values[k]);
    }
    return out;
}

// The first three numbers end at a comma and the fourth takes the whole rest, so "8,5,4,3" gives
// 8, 5, 4, 3 and "8,5,4" fails for want of a third comma. `out` may be partly filled when this
// returns false.
bool four_numbers(std::string_view text, int most, std::array<int, 4>& out) {
    for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t comma = k < 3 ? text.find(',') : text.size();
        if (comma == std::string_view::npos) return false;
        std::uint64_t v = 0;
        if (!parse_decimal(text.substr(0, comma), static_cast<std::uint64_t>(most), v))
            return false;
        out[k] = static_cast<int>(v);
        text.remove_prefix(comma < text.size() ? comma + 1 : comma);
    }
    return text.empty();
}

// Takes "-" (not a daily game), eight digits, or eight digits and "-retry", 14 characters in all.
// Only the shape is checked, not whether the digits make a real date.
bool daily_field(std::string_view text) {
    if (text == "-") return true;
    if (text.size() == 14 && text.substr(8) == "-retry") text = text.substr(0, 8);
    if (text.size() != 8) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One line (no line feed) as a game of this format, or false.
bool parse_line(std::string_view line, GameRecord& game) {
    // The words, and the fields made from them, are views into the caller's text; what is kept is
    // copied into `game`. Two spaces in a row make an empty word, which has no '=' and so refuses
    // the line.
    std::vector<std::string_view> words;
    while (!line.empty()) {
        const std::size_t space = line.find(' ');
        words.push_back(line.substr(0, space));
        if (space == std::string_view::npos) break;
        line.remove_prefix(space + 1);
    }
    // A line with another format number is refused like a damaged one: read_record counts it as
    // skipped and trimmed_record drops it.
    if (words.size() < 2 || words[0] != kMagic || words[1] != std::to_string(kRecordFormat))
        return false;
    std::map<std::string_view, std::string_view> fields;
    for (std::size_t i = 2; i < words.size(); ++i) {
        const std::size_t eq = words[i].find('=');
        if (eq == std::string_view::npos || eq == 0) return false;
        // A key given twice is no line this game wrote.
        if (!fields.emplace(words[i].substr(0, eq), words[i].substr(eq + 1)).second) return false;
    }
    // Fields are looked up by key, so their order is free, and a key that is not asked for below
    // does not refuse the line. A missing one of these ten does.
    const auto field = [&fields](const char* key, std::string_view& value) {
        const auto it = fields.find(key);
        if (it == fields.end()) return false;
        value = it->second;
        return true;
    };
    std::string_view when, version, seed, allocation, answers, marks, total, rank, ending, daily;
    if (!field("when", when) || !field("version", version) || !field("seed", seed) ||
        !field("allocation", allocation) || !field("answers", answers) || !field("marks", marks) ||
        !field("total", total) || !field("rank", rank) || !field("ending", ending) ||
        !field("daily", daily))
        return false;
    std::uint64_t n = 0;
    if (when.empty() || version.empty() || !parse_decimal(seed, 0xFFFFFFFFu, n)) return false;
    game.when = std::string(when);
    game.version = std::string(version);
    game.seed = static_cast<unsigned>(n);
    int points = 0;
    if (!four_numbers(allocation, 10, game.allocation)) return false;
    // The four levels, each from 0 to 10, must add up to 20: 8,5,4,3 passes, 8,5,4,4 does not.
    for (const int level : game.allocation) points += level;
    if (points != 20) return false;
    // format_record writes "-" for no answers; it becomes empty here, before the check that allows
    // only y and n.
    if (answers == "-") answers = std::string_view();
    if (answers.size() > 8 ||
        !std::all_of(answers.begin(), answers.end(), [](char c) { return c == 'y' || c == 'n'; }))
        return false;
    game.answers = std::string(answers);
    if (!four_numbers(marks, 1000, game.marks)) return false;
    // The total is checked for its range alone, not against the sum of the marks.
    if (!parse_decimal(total, 4000, n)) return false;
    game.total = static_cast<int>(n);
    if (!parse_decimal(rank, 100000000, n)) return false;
    game.rank = static_cast<int>(n);
    // 0 matches no word, so it is still there after the loop if the ending is unknown, and the
    // line is refused.
    game.ending = 0;
    for (int e = 1; e <= kEndings; ++e)
        if (ending == kEndingWords[e]) game.ending = e;
    if (game.ending == 0 || !daily_field(daily)) return false;
    game.daily = daily == "-" ? std::string() : std::string(daily);
    return true;
}

// The record's lines, each with whether it is a game of this format.
struct Line {
    // A view into the text given to lines_of, which must outlive the Line and stay unchanged.
    std::string_view text;  // without its line feed
    bool game;
    // Meaningful only when `game` is true: parse_line may have filled part of it before it refused
    // the line.
    GameRecord record;
};
// "A\nB" gives two lines, of which B cannot be a game; "A\n" gives one, with no empty line after
// it. Blank lines in between are returned too, as no game.
std::vector<Line> lines_of(std::string_view text) {
    std::vector<Line> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        Line line{text.substr(0, end), false, {}};
        // A line cut short (no line feed: a write that did not finish) is no game.
        line.game = end != std::string_view::npos && parse_line(line.text, line.record);
        lines.push_back(std::move(line));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Display columns, a Chinese character two.
int columns(std::string_view text) {
    int width = 0;
    while (!text.empty()) {
        char32_t cp = 0;
        const auto len = static_cast<std::size_t>(console_IO::decode_utf8(text, &cp));
        width += console_IO::model_width(cp);
        text.remove_prefix(len);
    }
    return width;
}

// Pads by columns, not bytes: "总分" is six bytes but four columns, so a width of 6 adds two spaces.
// Text already as wide as `width` is returned unchanged, with no gap before the next column.
std::string padded(std::string text, int width) {
    const int have = columns(text);
    if (have < width) text.append(static_cast<std::size_t>(width - have), ' ');
    return text;
}

// Each share is rounded by itself, so they need not add up to 100: three endings with one game
// each show 33.3% three times.
std::string percent(std::uint64_t part, std::uint64_t all) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f%%",
                  all == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(all));
    return buffer;
}

std::string date_of(const GameRecord& game) {
    return game.when.substr(0, 10);
}

// "2027-01-04 21:09" from the stored time.
std::string minute_of(const GameRecord& game) {
    std::string t = game.when.substr(0, 16);
    if (t.size() > 10 && t[10] == 'T') t[10] = ' ';
    return t;
}

// Quotes a field only when it holds a comma, a quote or a line feed, and doubles the quotes
// inside: a"b becomes "a""b".
std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The record's own fields hold no character JSON must escape but these.
std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// On a tie the older game stays, since only a greater total replaces it. Null for no games;
// otherwise it points into `games` and holds only while that vector is unchanged.
const GameRecord* best_of(const std::vector<GameRecord>& games) {
    const GameRecord* best = nullptr;
    for (const GameRecord& g : games)
        if (best == nullptr || g.total > best->total) best = &g;
    return best;
}

}  // namespace

std::string wrapped(const std::string& text, int width) {
    std::string out, line;
    // The part of `line` before this position can go out as it is. Only characters taken from the
    // text set it, so the two spaces of an indent are no place to break.
    std::size_t last_break = std::string::npos;  // in `line`, after a break point
    std::string_view rest = text;
    while (!rest.empty()) {
        char32_t cp = 0;
        const auto len = static_cast<std::size_t>(console_IO::decode_utf8(rest, &cp));
        line.append(rest.substr(0, len));
        rest.remove_prefix(len);
        if (cp == U'，' || cp == U' ') last_break = line.size();
        // Without a break point the line simply grows past `width`: a long word is not cut.
        if (columns(line) > width && last_break != std::string::npos) {
            out += line.substr(0, last_break) + "\n";
            line = "  " + line.substr(last_break);
            // The rest carried over begins after the latest break point, so it holds none itself.
            last_break = std::string::npos;
        }
    }
    return out + line + "\n";
}

// Values are written without escaping, and parse_line splits at spaces, so `when` and `version`
// must hold none. An empty daily tag has to become "-", because daily_field refuses an empty
// value. The final line feed is what marks the line as whole for lines_of.
std::string format_record(const GameRecord& game) {
    std::string line = kMagic;
    line += " " + std::to_string(kRecordFormat);
    line += " when=" + game.when;
    line += " version=" + game.version;
    line += " seed=" + std::to_string(game.seed);
    line += " allocation=" + joined(game.allocation, ",");
    line += " answers=" + (game.answers.empty() ? std::string("-") : game.answers);
    line += " marks=" + joined(game.marks, ",");
    line += " total=" + std::to_string(game.total);
    line += " rank=" + std::to_string(game.rank);
    line += " ending=" + std::string(ending_word(game.ending));
    line += " daily=" + (game.daily.empty() ? std::string("-") : game.daily);
    return line + "\n";
}

RecordReading read_record(std::string_view text) {
    RecordReading reading;
    for (Line& line : lines_of(text)) {
        if (line.game) {
            reading.games.push_back(std::move(line.record));
        } else if (!line.text.empty()) {
            // Blank lines are passed over without being counted.
            ++reading.skipped;
        }
    }
    return reading;
}

// Keeps the newest kRecordMostGames games and also the best one for each ending, however old, so
// the result can be up to three lines over that number. Lines that are no game are dropped; the
// others are copied as they stood, in the same order.
std::string trimmed_record(std::string_view text) {
    std::vector<Line> lines = lines_of(text);
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const Line& l) { return !l.game; }),
                lines.end());
    std::vector<bool> keep(lines.size(), false);
    // With five games too many, `first` is 5 and games 0 to 4 lose their place unless one is a
    // best. The comparison comes first because the unsigned subtraction would wrap round for a
    // short record.
    const std::size_t first = lines.size() > kRecordMostGames ? lines.size() - kRecordMostGames : 0;
    for (std::size_t i = first; i < lines.size(); ++i) keep[i] = true;
    for (int e = 1; e <= kEndings; ++e) {
        std::size_t best = lines.size();
        for (std::size_t i = 0; i < lines.size(); ++i)
            // On a tie the newer: it is the likelier to be kept anyway.
            if (lines[i].record.ending == e &&
                (best == lines.size() || lines[i].record.total >= lines[best].record.total))
                best = i;
        if (best < lines.size()) keep[best] = true;
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (keep[i]) out.append(lines[i].text).append("\n");
    return out;
}

unsigned daily_seed(const std::tm& local) {
    // tm_year counts from 1900 and tm_mon from 0, so 4 January 2027 (127, 0, 4) gives 20270104. As
    // text this is the eight-digit tag that daily_field accepts.
    return static_cast<unsigned>((local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 +
                                 local.tm_mday);
}

std::string daily_tag(const std::tm& local) {
    return std::to_string(daily_seed(local));
}

const char* ending_zh(int ending) {
    return ending >= 1 && ending <= kEndings ? kEndingZh[ending] : "?";
}

const char* ending_word(int ending) {
    return ending >= 1 && ending <= kEndings ? kEndingWords[ending] : "?";
}

// A tag of eight characters or more is shown as a date, "20270104" as 2027-01-04, and a "-retry"
// after it is left out. The length is tested first because substr throws when it starts beyond the
// end.
std::string share_text(const GameRecord& game, const std::string& replay) {
    const std::string& d = game.daily;
    std::string text = d.size() < 8 ? "青穹之约 " + date_of(game)
                                    : "青穹之约·今日挑战 " + d.substr(0, 4) + "-" + d.substr(4, 2) +
                                          "-" + d.substr(6, 2);
    text += "：";
    for (std::size_t k = 0; k < 4; ++k)
        text +=
            (k > 0 ? " " : "") + std::string(kSubjectZh[k]) + std::to_string(game.allocation[k]);
    text += "，总分 " + std::to_string(game.total) + "，本省排名 " + std::to_string(game.rank) +
            "，" + ending_zh(game.ending);
    if (!replay.empty()) text += " " + replay;
    return text;
}

std::string record_report(const RecordReading& reading, RecordFormat format) {
    const std::vector<GameRecord>& games = reading.games;
    if (format == RecordFormat::csv) {
        std::string out = "when,version,seed,daily";
        for (const char* s : kSubjectEn) out += std::string(",") + s;
        out += ",answers";
        for (const char* s : kSubjectEn) out += std::string(",mark_") + s;
        out += ",total,rank,ending\n";
        // Newest first, as in the other two formats. `daily` and `answers` go out unquoted, since
        // parse_line lets through only digits, "-retry", y and n; joined with "," spreads the
        // levels and marks over the four columns each has in the header.
        for (auto g = games.rbegin(); g != games.rend(); ++g) {
            out += csv_field(g->when) + "," + csv_field(g->version) + "," +
                   std::to_string(g->seed) + "," + g->daily + "," + joined(g->allocation, ",") +
                   "," + g->answers + "," + joined(g->marks, ",") + "," + std::to_string(g->total) +
                   "," + std::to_string(g->rank) + "," + ending_word(g->ending) + "\n";
        }
        return out;
    }
    if (format == RecordFormat::json) {
        std::string out = "{\"format\": " + std::to_string(kRecordFormat) +
                          ", \"skipped\": " + std::to_string(reading.skipped) + ", \"games\": [";
        bool first = true;
        for (auto g = games.rbegin(); g != games.rend(); ++g) {
            // The comma goes before each game but the first, so none trails the last; with no
            // games the array closes on the same line.
            out += first ? "\n  " : ",\n  ";
            first = false;
            out +=
                "{\"when\": " + json_string(g->when) + ", \"version\": " + json_string(g->version) +
                ", \"seed\": " + std::to_string(g->seed) + ", \"daily\": " + json_string(g->daily) +
                ", \"allocation\": [" + joined(g->allocation, ", ") +
                "], \"answers\": " + json_string(g->answers) + ", \"marks\": [" +
                joined(g->marks, ", ") + "], \"total\": " + std::to_string(g->total) +
                ", \"rank\": " + std::to_string(g->rank) +
                ", \"ending\": " + json_string(ending_word(g->ending)) + "}";
        }
        return out + (first ? "]}\n" : "\n]}\n");
    }

    std::string out = "青穹之约 · 战绩：" + std::to_string(games.size()) + " 局\n";
    if (reading.skipped > 0)
        out += "（有 " + std::to_string(reading.skipped) + " 行读不懂，已跳过）\n";
    // Leaving here for an empty record is what lets best_of be dereferenced and games.back() be
    // called below.
    if (games.empty()) return out + "还没有玩到结局的一局。\n";
    // One slot more than there are endings, so that `ending` is the index itself; parse_line has
    // made sure it is 1 to 3.
    std::array<std::uint64_t, kEndings + 1> count{};
    for (const GameRecord& g : games) ++count[static_cast<std::size_t>(g.ending)];
    std::string shares;
    for (int e = 1; e <= kEndings; ++e)
        shares += std::string(e > 1 ? "  " : "") + kEndingZh[e] + " " +
                  std::to_string(count[static_cast<std::size_t>(e)]) + "（" +
                  percent(count[static_cast<std::size_t>(e)], games.size()) + "）";
    out += shares + "\n";
    const GameRecord& best = *best_of(games);
    out += "最高总分 " + std::to_string(best.total) + "（" + date_of(best) + "，" +
           ending_zh(best.ending) + "）：qingqiong --seed " + std::to_string(best.seed) +
           " 重玩这一局\n";
    out += wrapped("最近一局：" + share_text(games.back(), "qingqiong --seed " +
                                                               std::to_string(games.back().seed)),
                   78) +
           "\n";
    out += padded("时间", 18) + padded("语 数 英 综", 13) + padded("回答", 6) + padded("总分", 6) +
           padded("排名", 8) + padded("结局", 10) + "种子\n";
    for (auto g = games.rbegin(); g != games.rend(); ++g) {
        std::string levels;
        for (std::size_t k = 0; k < 4; ++k)
            levels += (k > 0 ? " " : "") + std::to_string(g->allocation[k]);
        std::string seed = std::to_string(g->seed);
        // A tag longer than its eight digits is one with "-retry" after it.
        if (!g->daily.empty()) seed += g->daily.size() > 8 ? " 重试" : " 今日挑战";
        out += padded(minute_of(*g), 18) + padded(levels, 13) +
               padded(g->answers.empty() ? "-" : g->answers, 6) +
               padded(std::to_string(g->total), 6) + padded(std::to_string(g->rank), 8) +
               padded(ending_zh(g->ending), 10) + seed + "\n";
    }
    return out;
}

// True once the game's line is appended, even if shortening the record then fails; the player's
// messages are added to `told`. `game` is changed when its daily tag was already used, so the
// caller sees the tag that was recorded. After the lock is taken, each way out must release it.
bool record_game(RecordStore& store, GameRecord& game, std::vector<std::string>& told) {
    const auto not_recorded = [&told](const std::string& why) {
        told.push_back("qingqiong: 这一局没能记入战绩（" + shown(why) +
                       "）（the game could not be recorded: " + shown(why) + "）");
        return false;
    };
    std::string why;
    // Held from before the read until after any replacement, so that two games ending together do
    // not both count as the day's first try, and shortening does not lose a line added in between.
    if (!store.lock(why)) return not_recorded(why);
    std::string text;
    const FileRead read = store.read(text, why);
    // An absent record is no failure: the text is empty and the append below begins it.
    if (read == FileRead::failed || read == FileRead::unfit) {
        // What is there stays as it is: nothing is added to what cannot be read.
        store.unlock();
        return not_recorded(why);
    }
    const RecordReading reading = read_record(text);
    if (reading.skipped > 0) {
        const std::string n = std::to_string(reading.skipped);
        told.push_back("qingqiong: 战绩里有 " + n + " 行读不懂，已跳过（" + n +
                       " lines of the record could not be read and were skipped）");
    }
    if (!game.daily.empty()) {
        for (const GameRecord& g : reading.games)
            if (g.daily == game.daily) {
                game.daily += "-retry";  // the day's first try is the one that counts
                // Needed because the tag has just changed: going on, a later "20270104-retry"
                // would match it and add a second "-retry", which daily_field refuses. Third and
                // later tries still match the plain tag of the first and get one suffix.
                break;
            }
    }
    const std::string line = format_record(game);
    // A line cut short before (no line feed at the end) does not swallow this one.
    const bool cut = !text.empty() && text.back() != '\n';
    // The line feed that closes a cut line goes out in the same append as the new line; the broken
    // piece is then a line of its own, skipped on the next read.
    if (!store.append(cut ? "\n" + line : line, why)) {
        store.unlock();
        return not_recorded(why);
    }
    // The 1 is the line just appended. Unreadable lines count towards the limit too, so they can
    // bring on the shortening that removes them.
    if (reading.games.size() + static_cast<std::size_t>(reading.skipped) + 1 > kRecordMostGames) {
        // Brings the copy in memory level with what was appended, so that the new game is in the
        // text to be shortened without a second read.
        text += (cut ? "\n" : "") + line;
        if (!store.replace(trimmed_record(text), why)) {
            // The game is recorded; the record is only longer than it should be.
            told.push_back("qingqiong: 战绩没能缩短（" + shown(why) +
                           "）（the record could not be shortened: " + shown(why) + "）");
        }
    }
    store.unlock();
    return true;
}
