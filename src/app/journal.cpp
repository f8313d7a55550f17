/*
 * Turns an unfinished game into six short lines of text and back again, in memory only. The writer
 * puts the fields down in a fixed order, and the reader walks the same order, first cutting the
 * text into lines and then each line into fields, with a range check on every value. The first
 * line that does not fit ends the reading with its number and a reason in two languages. The
 * version comparison comes last, once the whole text has proved well formed.
 */
#include "app/journal.h"

#include <cstdint>
#include <vector>

#include "base/decimal.h"

namespace {

constexpr char kMagic[] = "qingqiong-journal";

// Builds a fresh result, so fields already read from the bad file do not reach the caller. The
// Chinese text brings its own "：", while the English one gets its colon here.
JournalReading damaged(int line, const std::string& zh, const std::string& en) {
    JournalReading r;
    r.result = JournalReading::Result::damaged;
    r.why_zh = "第 " + std::to_string(line) + " 行" + zh;
    r.why_en = "line " + std::to_string(line) + ": " + en;
    return r;
}

// Fields of one line, split on single spaces; an empty field (two spaces,
// a space at an end) makes the line malformed.
bool split(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = line.find(' ', start);
        // With no space left, the count is huge and substr cuts it to the rest of the line.
        const std::string_view field = line.substr(start, space - start);
        // An empty line fails here too, so a true return means there is at least one field.
        if (field.empty()) return false;
        fields.push_back(field);
        if (space == std::string_view::npos) return true;
        start = space + 1;
    }
}

// The game writes no leading zeros: a number has one spelling.
bool number(std::string_view text, std::uint64_t most, std::uint64_t& out) {
    if (text.size() > 1 && text[0] == '0') return false;
    return parse_decimal(text, most, out);
}

// A version as a release names it: letters, digits, dots, dashes, plus.
bool plain_version(std::string_view v) {
    if (v.empty() || v.size() > 32) return false;
    // Neither a space nor a control character passes, so the version stays a single field and can
    // be shown in a one-line reason.
    for (const char c : v) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                        (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '+' || c == '~';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::string format_journal(const Journal& j) {
    std::string out = std::string(kMagic) + " " + std::to_string(Journal::kFormat) + "\n";
    out += "version " + j.version + "\n";
    out += "seeds " + std::to_string(j.seeds[0]) + " " + std::to_string(j.seeds[1]) + "\n";
    out += "allocation";
    for (const int level : j.allocation) out += " " + std::to_string(level);
    // The dash stands for no answers: an empty field would leave a space at the line's end, which
    // split refuses on reading.
    out += "\nanswers " + (j.answers.empty() ? std::string("-") : j.answers) + "\n";
    out += "days " + std::to_string(j.days) + "\n";
    return out;
}

JournalReading read_journal(std::string_view text, std::string_view version) {
    if (text.size() > kJournalMostBytes)
        return damaged(1, "：文件太大，不是游戏记录", "too large to be a journal");
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t unended = std::string_view::npos;  // a last line cut before its end
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            // Text that ends in a newline never gets here. For "a\nb" this records index 1, the
            // line holding "b".
            unended = lines.size();
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // The position here is both the line's place in the file and its case in the switch below;
    // format_journal must write the same order.
    static const char* const kKeys[] = {kMagic,       "version", "seeds",
                                        "allocation", "answers", "days"};
    constexpr std::size_t kLines = sizeof kKeys / sizeof kKeys[0];
    JournalReading r;
    Journal& j = r.journal;
    std::vector<std::string_view> f;
    // Line by line, so that the reason names the first line that is wrong.
    for (std::size_t i = 0; i < kLines; ++i) {
        const int n = static_cast<int>(i) + 1;
        if (i == lines.size()) return damaged(n, "：文件不完整", "incomplete");
        // A cut line can still look valid: "days 5" may be what is left of "days 57", so it is
        // refused before its value is read.
        if (i == unended) return damaged(n, "：文件不完整（没有换行）", "incomplete (no line end)");
        if (!split(lines[i], f) || f[0] != kKeys[i])
            return damaged(n, "：应为 “" + std::string(kKeys[i]) + " …”",
                           "expected '" + std::string(kKeys[i]) + " ...'");
        std::uint64_t v = 0;
        switch (i) {
            case 0:
                if (f.size() != 2 || !number(f[1], 1000, v))
                    return damaged(n, "：格式版本无效", "bad format number");
                // Format 2 is another version, while 1001 is a bad number. Returning at once
                // matters, as the lines of another format need not follow these rules.
                if (v != Journal::kFormat) {
                    r.result = JournalReading::Result::other_version;
                    r.why_zh = "记录格式 " + std::to_string(v) + " 不是本版本的格式 " +
                               std::to_string(Journal::kFormat);
                    r.why_en = "format " + std::to_string(v) + ", this game reads format " +
                               std::to_string(Journal::kFormat);
                    return r;
                }
                break;
            case 1:
                if (f.size() != 2 || !plain_version(f[1]))
                    return damaged(n, "：游戏版本无效", "bad game version");
                j.version = std::string(f[1]);
                break;
            case 2:
                if (f.size() != 3) return damaged(n, "：应有两个种子", "expected two seeds");
                for (std::size_t k = 0; k < 2; ++k) {
                    // The bound is the largest 32-bit value, so the cast below loses nothing.
                    if (!number(f[k + 1], 0xFFFFFFFFu, v))
                        return damaged(n, "：种子应为 0 到 4294967295 的整数",
                                       "a seed is a whole number from 0 to 4294967295");
                    j.seeds[k] = static_cast<unsigned>(v);
                }
                break;
            case 3: {
                if (f.size() != 5) return damaged(n, "：应有四科的点数", "expected four levels");
                int total = 0;
                for (std::size_t k = 0; k < 4; ++k) {
                    if (!number(f[k + 1], 10, v))
                        return damaged(n, "：每科点数应为 0 到 10", "a level is 0 to 10");
                    j.allocation[k] = static_cast<int>(v);
                    total += j.allocation[k];
                }
                // Each level may be fine and the sum still wrong: 4 3 3 10 passes, 5 3 3 10 makes
                // 21 and is refused.
                if (total != 20)
                    return damaged(n, "：点数合计应为 20", "the levels must add up to 20");
                break;
            }
            case 4:
                if (f.size() != 2) return damaged(n, "：回答无效", "bad answers");
                // For a dash, answers keeps its initial empty string.
                if (f[1] != "-") {
                    if (f[1].size() > static_cast<std::size_t>(Journal::kMostAnswers))
                        return damaged(n, "：回答太多", "more answers than a game asks");
                    for (const char c : f[1])
                        if (c != 'y' && c != 'n')
                            return damaged(n, "：回答只能是 y 或 n", "an answer is y or n");
                    j.answers = std::string(f[1]);
                }
                break;
            case 5:
                if (f.size() != 2 || !number(f[1], 100, v))
                    return damaged(n, "：天数应为 0 到 100", "days are 0 to 100");
                j.days = static_cast<int>(v);
                break;
            default:
                break;
        }
    }
    // A cut among the six expected lines has already returned above. Even one blank line after the
    // sixth counts as extra text.
    if (lines.size() > kLines || unended != std::string_view::npos)
        return damaged(static_cast<int>(kLines) + 1, "：多余的内容", "unexpected text");
    // The match is exact, so "1.0" and "1.0.0" differ. The journal in the result is already filled
    // in at this point, but only ok means it may be played.
    if (j.version != version) {
        r.result = JournalReading::Result::other_version;
        r.why_zh = "这一局是 " + j.version + " 版的，本游戏是 " + std::string(version) + " 版";
        r.why_en = "it was saved by version " + j.version + ", this is " + std::string(version);
        return r;
    }
    r.result = JournalReading::Result::ok;
    return r;
}
