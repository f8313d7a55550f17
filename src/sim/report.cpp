/*
 * Turns the tallies of a run into summaries and writes them as a terminal table, a histogram, CSV,
 * JSON or an SVG picture. summarise works out shares, intervals and percentiles in the job's
 * order, and rank_by_admission then sorts them. The table and the ranking chart take summaries[0]
 * as the best, so sorting has to come first. summarise does not fill dropped_after, which the
 * ranking reads, so after a race it has to be set between the two. The writers build strings and
 * leave the output to the caller.
 */
#include "sim/report.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "base/compiler.h"
#include "student/student.h"

namespace sim {

namespace {

// With no games the share is 0 instead of a division by zero.
EndingShare share_of(std::uint64_t k, std::uint64_t n) {
    return {k, n == 0 ? 0 : static_cast<double>(k) / static_cast<double>(n), wilson95(k, n)};
}

std::string format(const char* pattern, ...) QQ_PRINTF(1, 2);
// The result holds at most 255 bytes and a longer one is cut, so text of unknown length is joined
// with + outside the call. A formatting error gives an empty string.
std::string format(const char* pattern, ...) {
    char buffer[256];
    va_list args;
    va_start(args, pattern);
    const int n = std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return n < 0 ? std::string()
                 : std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(n),
                                                             sizeof buffer - 1));
}

std::string percent(double share) {
    return format("%.2f%%", 100 * share);
}

std::string pad(const std::string& text, std::size_t columns, bool right = false) {
    // Columns as a terminal counts them: CJK takes two, other UTF-8 one.
    std::size_t width = 0;
    // The first byte of a character tells its length, so the text must be whole UTF-8. "语文" is six
    // bytes but four columns, and padding it to 5 adds one space; "–" starts with 0xE2 and counts
    // as one column.
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        width += len == 3 && b >= 0xE3 ? 2 : 1;
        i += static_cast<std::size_t>(len);
    }
    // Text that is already too wide is returned whole, which shifts the rest of its row but loses
    // nothing.
    if (width >= columns) return text;
    const std::string fill(columns - width, ' ');
    return right ? fill + text : text + fill;
}

std::string seeds_text(const Options& o) {
    // The sum is made in 64 bits because the last seed can lie beyond the 32-bit range. Seed 1
    // with 10000 games gives "seeds 1 to 10000".
    return "seeds " + std::to_string(o.seed) + " to " +
           std::to_string(static_cast<std::uint64_t>(o.seed) + o.games - 1);
}

std::string json_share(const EndingShare& s) {
    return format("{\"share\": %.6f, \"low\": %.6f, \"high\": %.6f}", s.share, s.interval.low,
                  s.interval.high);
}

template <std::size_t N>
std::string json_numbers(const std::array<int, N>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < N; ++i) out += (i ? ", " : "") + std::to_string(values[i]);
    return out + "]";
}

std::string xml_escape(const std::string& text) {
    std::string out;
    // One pass over the input: the & of a replacement is not looked at again, so nothing is
    // escaped twice.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

std::vector<Summary> summarise(const Job& job, const Results& results) {
    std::vector<Summary> out;
    // The allocations, the tallies and the province ranks are parallel lists; index a must mean
    // the same allocation in all three.
    for (std::size_t a = 0; a < job.allocations.size(); ++a) {
        const Tally& t = results.tallies[a];
        Summary s;
        s.allocation = job.allocations[a];
        s.games = t.games;
        s.marks = share_of(t.endings[admitted], t.games);
        s.qiangji = share_of(t.endings[admitted_qiangji], t.games);
        s.not_admitted = share_of(t.endings[not_admitted], t.games);
        // The interval for both ways together comes from the summed count. The ends of the two
        // separate intervals could not simply be added.
        s.admitted = share_of(t.endings[admitted] + t.endings[admitted_qiangji], t.games);
        s.applied =
            t.games == 0 ? 0 : static_cast<double>(t.applied) / static_cast<double>(t.games);
        for (std::size_t p = 0; p < kPercentiles.size(); ++p) {
            s.total[p] = percentile(t.totals, kPercentiles[p]);
            s.province_rank[p] = percentile(results.province_ranks[a], kPercentiles[p]);
            for (std::size_t k = 0; k < 4; ++k)
                s.mock_rank[k][p] = percentile(t.mock_ranks[k], kPercentiles[p]);
        }
        // false asks for the line of admission on the marks, true for the one through 强基计划.
        s.marks_line = threshold_total(t, false);
        s.qiangji_line = threshold_total(t, true);
        out.push_back(s);
    }
    return out;
}

namespace {

// a's share of admissions against b's: -1 below, 0 equal, 1 above. Exact,
// whatever the games each played.
int compare_shares(const Summary& a, const Summary& b) {
    // Cross-multiplied counts avoid the rounding of a division: 30 of 1000 against 61 of 2000
    // compares 60000 with 61000 and gives -1. Ties are therefore real ties, which places() and the
    // table's closing lines rely on.
    const std::uint64_t left = a.admitted.games * b.games, right = b.admitted.games * a.games;
    return left < right ? -1 : left > right ? 1 : 0;
}

// After --race: those never dropped first, then the latest dropped.
std::uint64_t stayed(const Summary& s) {
    // The largest 64-bit value stands for never dropped, so a plain descending order puts those
    // allocations first.
    return s.dropped_after == 0 ? ~std::uint64_t{0} : s.dropped_after;
}

}  // namespace

void rank_by_admission(std::vector<Summary>& summaries) {
    // How long an allocation stayed comes before its share, so one dropped early cannot pass one
    // that played on. The sort is stable: equal ones keep the order they came in.
    std::stable_sort(summaries.begin(), summaries.end(), [](const Summary& a, const Summary& b) {
        if (stayed(a) != stayed(b)) return stayed(a) > stayed(b);
        return compare_shares(a, b) > 0;
    });
}

std::vector<std::size_t> places(const std::vector<Summary>& ranked) {
    std::vector<std::size_t> out(ranked.size());
    // Equal neighbours share a place and the next one skips ahead: shares of 50, 40, 40 and 30 %
    // get places 1, 2, 2 and 4. Only neighbours are compared, so the list must already be ranked.
    // Two that were dropped at different times never share a place.
    for (std::size_t i = 0; i < ranked.size(); ++i)
        out[i] = i > 0 && stayed(ranked[i]) == stayed(ranked[i - 1]) &&
                         compare_shares(ranked[i], ranked[i - 1]) == 0
                     ? out[i - 1]
                     : i + 1;
    return out;
}

bool overlap(const Summary& a, const Summary& b) {
    // Intervals that merely touch count as overlapping. games_to_separate uses the strict
    // opposite, so the two agree on what apart means.
    return a.admitted.interval.low <= b.admitted.interval.high &&
           b.admitted.interval.low <= a.admitted.interval.high;
}

std::uint64_t games_to_separate(double high, double low) {
    // Whether two allocations with exactly these shares would have separate intervals after n
    // games each. The counts are rounded to whole games, since wilson95 takes counts.
    auto apart = [&](std::uint64_t n) {
        const double games = static_cast<double>(n);
        const Interval a = wilson95(static_cast<std::uint64_t>(std::llround(high * games)), n);
        const Interval b = wilson95(static_cast<std::uint64_t>(std::llround(low * games)), n);
        return a.low > b.high;
    };
    constexpr std::uint64_t kMost = 10000000000ull;
    // Equal shares never separate. Written as a negation, the test also catches a share that is
    // not a number. 0 means there is no answer.
    if (!(high > low)) return 0;
    std::uint64_t n = 1;
    // Doubling finds a number that is enough. The limit is checked after a failed try, so the last
    // one tried is 2 to the 34th, the first power of two above ten billion.
    while (!apart(n)) {
        if (n >= kMost) return 0;
        n *= 2;
    }
    // The first n that separates them, between n/2 and n.
    std::uint64_t below = n / 2;
    // At each step n separates the shares and below is taken not to. If doubling stopped at 8,
    // below starts at 4 and the answer is one of 5 to 8.
    while (n - below > 1) {
        const std::uint64_t mid = below + (n - below) / 2;
        (apart(mid) ? n : below) = mid;
    }
    return n;
}

std::string table_text(const std::vector<Summary>& summaries, const Options& o) {
    std::string out;
    // A single allocation gets its own page of figures and returns early; the ranking below is for
    // the other cases.
    if (summaries.size() == 1) {
        const Summary& s = summaries[0];
        out += "青穹之约 · " + std::to_string(s.games) + " games (" + seeds_text(o) + ")\n";
        out += "allocation";
        for (int k = 0; k < 4; ++k)
            out += std::string(" ") + kSubjectTable[k].name + " " +
                   std::to_string(s.allocation[static_cast<std::size_t>(k)]);
        out += " · answers " + answers_text(o.answers) + "\n\n";
        out += pad("ending", 28) + pad("share", 9, true) + "   95% interval\n";
        // The first three rows split the games between them; the fourth adds the first two
        // together and is not a further part.
        const std::pair<const char*, const EndingShare*> rows[] = {
            {"青穹, on the marks", &s.marks},
            {"青穹, through 强基计划", &s.qiangji},
            {"not admitted", &s.not_admitted},
            {"青穹 either way", &s.admitted}};
        for (const auto& row : rows)
            out += pad(row.first, 28) + pad(percent(row.second->share), 9, true) + "   " +
                   percent(row.second->interval.low) + " – " + percent(row.second->interval.high) +
                   "\n";
        out += format("(%.1f%% of the games applied for 强基计划)\n\n", 100 * s.applied);
        // An empty label as wide as those of the rows keeps the headings over their numbers.
        out += pad("", 22);
        for (const char* h : {"p5", "p25", "median", "p75", "p95"}) out += pad(h, 8, true);
        out += "\n";
        auto line = [&](const std::string& label, const std::array<int, 5>& v) {
            out += pad(label, 22);
            for (int x : v) out += pad(std::to_string(x), 8, true);
            out += "\n";
        };
        line("final total", s.total);
        line("province rank", s.province_rank);
        for (int k = 0; k < 4; ++k)
            line("mock exam " + std::to_string(k + 1) + " rank",
                 s.mock_rank[static_cast<std::size_t>(k)]);
        return out;
    }

    out += "青穹之约 · " + std::to_string(summaries.size()) + " allocations × " +
           (o.race ? "up to " : "") + std::to_string(o.games) + " games (" + seeds_text(o) +
           ") · answers " + answers_text(o.answers) + "\n";
    out += "ranked by the chance of admission, either way (青穹), with 95% intervals\n\n";
    // Every cell right-aligned to its header's width, the header included.
    const std::pair<const char*, std::size_t> columns[] = {
        {"rank", 4},     {"语文", 5},     {"数学", 5},          {"英语", 5},
        {"综合", 5},     {"青穹", 9},     {"95% interval", 16}, {"", 2},
        {"on marks", 9}, {"强基计划", 9}, {"total p50", 10},    {"games", 10}};
    // The last column, games, is shown only after a race, where the rows can differ in it. Each
    // row still supplies all twelve cells and the line printer leaves the last one out.
    const std::size_t column_count = o.race ? 12 : 11;
    auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t c = 0; c < column_count; ++c)
            text += pad(cells[c], columns[c].second, true);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out += text + "\n";
    };
    std::vector<std::string> header;
    for (const auto& column : columns) header.emplace_back(column.first);
    line(header);
    const std::size_t shown =
        o.top == 0 ? summaries.size() : std::min<std::size_t>(o.top, summaries.size());
    // Places are worked out over the whole list, before it is cut to the rows shown.
    const std::vector<std::size_t> place = places(summaries);
    std::size_t with_best = 0;
    // Each overlap adds 1, over the whole list and not just the rows shown, so the count in the
    // closing lines can be higher than the number of ≈ marks printed. The best itself is left out.
    for (std::size_t i = 1; i < summaries.size(); ++i)
        with_best += overlap(summaries[i], summaries[0]);
    for (std::size_t i = 0; i < shown; ++i) {
        const Summary& s = summaries[i];
        std::vector<std::string> cells = {std::to_string(place[i])};
        for (int v : s.allocation) cells.push_back(std::to_string(v));
        cells.push_back(percent(s.admitted.share));
        cells.push_back(percent(s.admitted.interval.low) + "–" + percent(s.admitted.interval.high));
        cells.emplace_back(i > 0 && overlap(s, summaries[0]) ? "≈" : "");
        cells.push_back(percent(s.marks.share));
        cells.push_back(percent(s.qiangji.share));
        // Index 2 is the median, in the order p5, p25, p50, p75, p95.
        cells.push_back(std::to_string(s.total[2]));
        cells.push_back(std::to_string(s.games));
        line(cells);
    }
    if (shown < summaries.size())
        out += "... " + std::to_string(summaries.size() - shown) +
               " more (--top 0 shows them all; --csv or --json give every figure)\n";
    // A single summary has returned long before, so this stops an empty list; the lines below read
    // the first two entries.
    if (summaries.size() < 2) return out;
    out += "\n";
    if (with_best > 0)
        out += "≈ " + std::to_string(with_best) +
               (with_best == 1 ? " allocation" : " allocations") +
               " cannot be told apart from the best at " +
               (o.race ? "the games played" : std::to_string(o.games) + " games") +
               ": their intervals overlap its own.\n";
    else
        out += "The best allocation's interval overlaps no other: it is the best at these games.\n";
    const double first = summaries[0].admitted.share, second = summaries[1].admitted.share;
    // Equal shares are handled first, because games_to_separate would give 0 for them and the text
    // would speak of ten billion games. When the first two intervals are already apart, no line is
    // added.
    if (compare_shares(summaries[0], summaries[1]) == 0) {
        out += "The first two have equal shares: no number of these games tells them apart.\n";
    } else if (overlap(summaries[0], summaries[1])) {
        const std::uint64_t need = games_to_separate(first, second);
        out += need == 0 ? std::string(
                               "Separating the first two would take more than ten billion "
                               "games each, if their shares held.\n")
                         : "About " + std::to_string(need) +
                               " games each would separate the first two, if their shares held.\n";
    }
    return out;
}

std::string histogram_text(const Tally& t, const Summary& s, int width) {
    // From the 0.1th to the 99.9th percentile, in at most 24 rows; never
    // more than a thousandth of the games left out above.
    const int low = percentile(t.totals, 0.001);
    int high = percentile(t.totals, 0.999);
    // Starting at the highest possible total, games are counted downwards until more than a
    // thousandth has been seen, and high is raised to that total. With 10000 games at most 10 lie
    // above it; below 1000 games none do.
    if (t.games > 0) {
        const std::uint64_t above = t.games / 1000;
        std::uint64_t seen = 0;
        for (int v = kMaxTotal; v > high; --v) {
            seen += t.totals[static_cast<std::size_t>(v)];
            if (seen > above) {
                high = v;
                break;
            }
        }
    }
    // The widths run from wide to narrow and each one that fits replaces the last, so the
    // narrowest wins. From 400 to 520, steps of 10 make 13 rows and steps of 5 make 25, so bin is
    // 10. If none fits, it stays 50.
    int bin = 50;
    for (int step : {50, 25, 20, 10, 5, 2, 1})
        if ((high - low) / step + 1 <= 24) bin = step;
    // Rounded down to a multiple of the bin, so that rows start at even numbers: 437 with a bin of
    // 10 starts at 430.
    const int first = low / bin * bin;
    std::vector<std::uint64_t> rows;
    for (int v = first; v <= high; v += bin) {
        std::uint64_t n = 0;
        // The last row can reach past kMaxTotal, where the tally has no entry.
        for (int x = v; x < v + bin && x <= kMaxTotal; ++x)
            n += t.totals[static_cast<std::size_t>(x)];
        rows.push_back(n);
    }
    // At least 1, because the bar lengths are divided by it and there may be no games.
    const std::uint64_t most =
        rows.empty() ? 1 : std::max<std::uint64_t>(1, *std::max_element(rows.begin(), rows.end()));
    // Of the given width, 40 columns are kept for the label and the markers: 80 leaves 40 for the
    // bar. A narrow terminal still gets 10.
    const int bar_room = std::max(10, width - 40);
    std::uint64_t in_rows = 0;
    for (std::uint64_t n : rows) in_rows += n;
    std::string out = "final totals (" + std::to_string(t.games) + " games";
    if (in_rows < t.games)
        out += "; the " + std::to_string(t.games - in_rows) + " rarest, " +
               format("%.2f%%", 100.0 * static_cast<double>(t.games - in_rows) /
                                    static_cast<double>(t.games)) +
               ", left out";
    out += ")\n";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int v = first + static_cast<int>(r) * bin;
        std::string label =
            bin == 1 ? std::to_string(v) : std::to_string(v) + "–" + std::to_string(v + bin - 1);
        std::string line = pad(label, 9, true) + " │";
        // Adding half of most rounds to the nearest cell. With 40 cells and 200 games in the
        // fullest row, a row of 53 gives 2220 / 200 = 11 cells, and the fullest gives exactly 40.
        const auto cells =
            static_cast<int>((rows[r] * static_cast<std::uint64_t>(bar_room) + most / 2) / most);
        for (int c = 0; c < cells; ++c) line += "█";
        // A row with a few games still gets a thin mark, which tells it from an empty one.
        if (cells == 0 && rows[r] > 0) line += "▏";
        // The label takes 9 columns and the rule 2, so this leaves one space after the longest bar
        // and puts the markers of all rows in the same column.
        line = pad(line, static_cast<std::size_t>(bar_room) + 12);
        // A line whose total falls in none of the rows gets no marker.
        auto in_row = [&](int x) { return x >= v && x < v + bin; };
        if (in_row(s.marks_line)) line += " ◀ " + std::to_string(s.marks_line) + " 高考录取线";
        if (in_row(s.qiangji_line)) line += " ◀ " + std::to_string(s.qiangji_line) + " 强基计划线";
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    out +=
        "lines: the total that best separates admitted games from the others (on the marks; "
        "through 强基计划 among the games that applied)\n";
    return out;
}

std::string race_text(std::uint64_t played, std::size_t allocations, std::uint64_t most) {
    // What a flat run would cost. If two of four allocations stop after 1000 games and two play
    // 2000, 6000 games were played against a flat 8000, or 75.0%.
    const double flat = static_cast<double>(most) * static_cast<double>(allocations);
    return format(
        "--race played %.0f games: %.1f%% of the %.0f a flat --all would play\n"
        "to give every allocation the %.0f games the most played one had.\n",
        static_cast<double>(played), 100.0 * static_cast<double>(played) / flat, flat,
        static_cast<double>(most));
}

std::string csv_text(const std::vector<Summary>& summaries, const Options& o) {
    // The names must stay in the order in which the loop below appends its values; nothing else
    // ties the two together.
    std::string out =
        "chinese,maths,english,intergrate,answers,games,first_seed,"
        "admitted,admitted_low,admitted_high,marks,marks_low,marks_high,"
        "qiangji,qiangji_low,qiangji_high,not_admitted,not_admitted_low,not_admitted_high,applied,"
        "total_p5,total_p25,total_p50,total_p75,total_p95,"
        "rank_p5,rank_p25,rank_p50,rank_p75,rank_p95,"
        "mock1_rank_p50,mock2_rank_p50,mock3_rank_p50,mock4_rank_p50,marks_line,qiangji_line\n";
    for (const Summary& s : summaries) {
        for (int v : s.allocation) out += std::to_string(v) + ",";
        // The answers are put in quotes because their text can contain commas, which would
        // otherwise split the field.
        out += "\"" + answers_text(o.answers) + "\"," + std::to_string(s.games) + "," +
               std::to_string(o.seed);
        for (const EndingShare* sh : {&s.admitted, &s.marks, &s.qiangji, &s.not_admitted})
            out += format(",%.6f,%.6f,%.6f", sh->share, sh->interval.low, sh->interval.high);
        out += format(",%.6f", s.applied);
        for (int v : s.total) out += "," + std::to_string(v);
        for (int v : s.province_rank) out += "," + std::to_string(v);
        // Mock exams give their median alone here; json_text writes all five percentiles.
        for (const auto& m : s.mock_rank) out += "," + std::to_string(m[2]);
        out += "," + std::to_string(s.marks_line) + "," + std::to_string(s.qiangji_line) + "\n";
    }
    return out;
}

std::string json_text(const std::vector<Summary>& summaries, const Options& o) {
    // The percentiles are spelled out here and have to match kPercentiles, since the arrays below
    // hold their values in that order without labels.
    std::string out = "{\n  \"answers\": \"" + answers_text(o.answers) +
                      "\",\n  \"games\": " + std::to_string(o.games) +
                      ",\n  \"first_seed\": " + std::to_string(o.seed) +
                      ",\n  \"percentiles\": [0.05, 0.25, 0.5, 0.75, 0.95],\n  \"allocations\": [";
    for (std::size_t i = 0; i < summaries.size(); ++i) {
        const Summary& s = summaries[i];
        // The comma goes before each entry except the first, so none is left hanging after the
        // last.
        out += i ? ",\n" : "\n";
        out += "    {\"allocation\": " + json_numbers(s.allocation) +
               ", \"games\": " + std::to_string(s.games) +
               ",\n     \"admitted\": " + json_share(s.admitted) +
               ",\n     \"marks\": " + json_share(s.marks) +
               ",\n     \"qiangji\": " + json_share(s.qiangji) +
               ",\n     \"not_admitted\": " + json_share(s.not_admitted) +
               format(",\n     \"applied\": %.6f", s.applied) +
               ",\n     \"total\": " + json_numbers(s.total) +
               ", \"province_rank\": " + json_numbers(s.province_rank) +
               ",\n     \"mock_rank\": [" + json_numbers(s.mock_rank[0]) + ", " +
               json_numbers(s.mock_rank[1]) + ", " + json_numbers(s.mock_rank[2]) + ", " +
               json_numbers(s.mock_rank[3]) + "]" +
               ",\n     \"marks_line\": " + std::to_string(s.marks_line) +
               ", \"qiangji_line\": " + std::to_string(s.qiangji_line) + "}";
    }
    out += "\n  ]\n}\n";
    return out;
}

namespace {

// Width of `text` at `size` px in a sans-serif face, about: CJK a square,
// the rest six tenths of one. Enough to keep titles inside the picture.
double text_width(const std::string& text, double size) {
    // Widths add up in units of the font size: "语4" is 1.0 + 0.6, which makes 20.8 px at size 13.
    double em = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        em += len == 3 && b >= 0xE3 ? 1.0 : 0.6;
        i += static_cast<std::size_t>(len);
    }
    return em * size;
}

// A round step (1, 2 or 5 times a power of ten) giving about `ticks` ticks.
double round_step(double range, int ticks) {
    // A range of 730 in 5 ticks gives raw 146 and power 100; 100 is too small, so the step is 200.
    // A raw step of 7 passes 5 and takes 10. The range should be above 0: a range of 0 gives a
    // step of 0, on which a loop over the ticks would not advance.
    const double raw = range / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= raw) return m * power;
    return 10 * power;
}

// "语4 数3 英3 综10": an allocation named by its subjects.
std::string subjects_text(const Allocation& a) {
    std::string out;
    for (int k = 0; k < kSubjectCount; ++k) {
        if (k > 0) out += " ";
        // The subject's first character: three bytes of UTF-8.
        out +=
            std::string(kSubjectTable[k].name, 3) + std::to_string(a[static_cast<std::size_t>(k)]);
    }
    return out;
}

// Collects the picture as text. The constructor writes the opening tag and finish() supplies the
// closing one. Shapes are painted in the order of the calls, so what is drawn later covers what
// came before, and backgrounds and grid lines have to be drawn first.
class Svg {
  public:
    Svg(double width, double height) : width_(width) {
        out_ = format(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
            "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"13\">\n",
            width, height, width, height);
        // Without this the picture would have a transparent background.
        out_ += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    }
    void text(double x, double y, const std::string& s, const char* anchor = "start",
              const std::string& extra = "") {
        // The words are escaped here, but anchor and extra go into the tag as they are, so extra
        // must be complete attributes with their own quotes.
        out_ += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"", x, y) + anchor + "\"" +
                (extra.empty() ? "" : " " + extra) + ">" + xml_escape(s) + "</text>\n";
    }
    // A title that fits between `x` and the right edge: smaller if it must.
    void title(double x, double y, const std::string& s, double size) {
        // Keeps 10 px free at the right edge. The size drops by half a pixel until the estimated
        // width fits, and stops at 8 even if the title is still too long.
        const double room = width_ - x - 10;
        while (size > 8 && text_width(s, size) > room) size -= 0.5;
        text(x, y, s, "start", format("font-size=\"%.1f\"", size));
    }
    void rect(double x, double y, double w, double h, const char* fill) {
        // Negative sizes become 0, as SVG does not allow them.
        out_ += format("<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"", x, y,
                       std::max(w, 0.0), std::max(h, 0.0)) +
                fill + "\"/>\n";
    }
    void line(double x1, double y1, double x2, double y2, const char* stroke,
              const std::string& extra = "") {
        out_ += format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"", x1, y1,
                       x2, y2) +
                stroke + "\"" + (extra.empty() ? "" : " " + extra) + "/>\n";
    }
    std::string finish() { return out_ + "</svg>\n"; }

  private:
    double width_;
    std::string out_;
};

const char* const kMarksColour = "#2e9e4f";
const char* const kQiangjiColour = "#3b6fd4";
const char* const kRestColour = "#9a9a9a";
const char* const kLineColour = "#c0392b";
const char* const kTiedColour = "#fff2b3";
const char* const kGridColour = "#e4e4e4";

std::string totals_chart(const Summary& s, const Tally& t, const Options& o) {
    // Leaves a plot of 796 by 352 px; the space above it holds two titles, the legend and the
    // labels of the lines.
    const double W = 900, H = 520, left = 80, right = 24, top = 112, bottom = 56;
    const double plot_w = W - left - right, plot_h = H - top - bottom;
    Svg svg(W, H);
    svg.title(left, 26, "青穹之约: final totals of " + std::to_string(t.games) + " games", 16);
    svg.title(left, 46,
              "allocation " + subjects_text(s.allocation) + " · answers " +
                  answers_text(o.answers) + " · " + seeds_text(o),
              12);

    // Five totals of margin on each side, held between 0 and kMaxTotal because these values index
    // the tally.
    const int low = std::max(0, percentile(t.totals, 0.001) - 5);
    const int high = std::min(kMaxTotal, percentile(t.totals, 0.999) + 5);
    // Starting at 1 keeps the y step above 0 when no game falls in the range.
    std::uint32_t most = 1;
    for (int v = low; v <= high; ++v) most = std::max(most, t.totals[static_cast<std::size_t>(v)]);
    // A highest bar of 730 games gives steps of 200 and an axis that ends at 800, the next full
    // step.
    const double y_step = round_step(most, 5);
    const double y_top = std::ceil(most / y_step) * y_step;
    const double bar = plot_w / (high - low + 1);
    // The left edge of a total's bar; v + 0.5 gives its middle.
    auto x_of = [&](double v) { return left + (v - low) * bar; };
    // SVG counts y downwards, so a larger number of games gives a smaller y.
    auto y_of = [&](double n) { return top + plot_h - n / y_top * plot_h; };

    // The y axis: games per total, with round ticks and grid lines.
    for (double n = 0; n <= y_top + y_step / 2; n += y_step) {
        svg.line(left, y_of(n), left + plot_w, y_of(n), kGridColour);
        svg.text(left - 6, y_of(n) + 4, format("%.0f", n), "end");
    }
    svg.text(18, top + plot_h / 2, "games with this total", "middle",
             format("transform=\"rotate(-90 18 %.1f)\"", top + plot_h / 2));

    for (int v = low; v <= high; ++v) {
        const auto i = static_cast<std::size_t>(v);
        // Stacked: on the marks, through 强基计划, the rest.
        const double parts[3] = {static_cast<double>(t.direct[i]),
                                 static_cast<double>(t.qiangji_at[i]),
                                 static_cast<double>(t.totals[i] - t.direct[i] - t.qiangji_at[i])};
        const char* colours[3] = {kMarksColour, kQiangjiColour, kRestColour};
        double base = 0;
        for (int p = 0; p < 3; ++p) {
            if (parts[p] <= 0) continue;
            // Half a pixel of gap separates the bars, but a bar never gets narrower than half a
            // pixel. Each part starts at the height where the last one ended.
            svg.rect(x_of(v), y_of(base + parts[p]), std::max(bar - 0.5, 0.5),
                     y_of(base) - y_of(base + parts[p]), colours[p]);
            base += parts[p];
        }
    }
    svg.line(left, top + plot_h, left + plot_w, top + plot_h, "black");
    svg.line(left, top, left, top + plot_h, "black");

    // The x axis: totals at round steps, under the middle of their bars.
    const double x_step = std::max(1.0, round_step(high - low, 10));
    // Starts at the first multiple of the step inside the range: with low 437 and a step of 20
    // that is 440.
    for (double v = std::ceil(low / x_step) * x_step; v <= high; v += x_step) {
        svg.line(x_of(v + 0.5), top + plot_h, x_of(v + 0.5), top + plot_h + 5, "black");
        svg.text(x_of(v + 0.5), top + plot_h + 19, format("%.0f", v), "middle");
    }
    svg.text(left + plot_w / 2, H - 12, "final total (as printed)", "middle");

    // The legend and the lines' labels above the plot, where no bar reaches.
    const std::pair<const char*, const char*> legend[] = {
        {kMarksColour, "青穹, on the marks"},
        {kQiangjiColour, "青穹, through 强基计划"},
        {kRestColour, "not admitted"}};
    double lx = left;
    for (const auto& l : legend) {
        svg.rect(lx, 57, 12, 12, l.first);
        svg.text(lx + 17, 68, l.second);
        // The box and its gap take 17 px and another 17 separate this entry from the next.
        lx += 34 + text_width(l.second, 13);
    }
    const std::pair<int, const char*> lines[] = {{s.marks_line, "高考录取线"},
                                                 {s.qiangji_line, "强基计划线"}};
    for (int i = 0; i < 2; ++i) {
        const int at = lines[i].first;
        // A line outside the range shown would be drawn off the plot.
        if (at < low || at > high) continue;
        // The left edge of the bar, so the line runs between this total and the one below it.
        const double x = x_of(at);
        // The labels sit at 88 and 102 px, one under the other, so that they do not cover each
        // other when the lines are close.
        const double label_y = top - 24 + 14 * i;
        svg.line(x, label_y + 3, x, top + plot_h, kLineColour, "stroke-dasharray=\"5 4\"");
        const std::string label = std::to_string(at) + " " + lines[i].second;
        // Beside its line, on the side with room.
        const bool room_right = x + 6 + text_width(label, 13) < W - 4;
        svg.text(room_right ? x + 5 : x - 5, label_y, label, room_right ? "start" : "end",
                 std::string("fill=\"") + kLineColour + "\"");
    }
    return svg.finish();
}

std::string ranking_chart(const std::vector<Summary>& summaries, const Options& o) {
    // Beyond a few dozen rows the bars are too thin to read.
    constexpr std::size_t kMostRows = 40;
    const std::size_t asked = o.top == 0 ? summaries.size() : o.top;
    // The smallest of what was asked for, what stays readable and what there is.
    const std::size_t shown = std::min({asked, kMostRows, summaries.size()});
    const double row = 20, W = 900, left = 130, right = 30, top = 100, bottom = 60;
    const double plot_w = W - left - right, plot_h = row * static_cast<double>(shown);
    // The picture grows with its rows: 20 of them make 100 + 400 + 60 = 560 px.
    const double H = top + plot_h + bottom;
    Svg svg(W, H);
    svg.title(12, 26,
              "青穹之约: chance of admission, the best " + std::to_string(shown) + " of " +
                  std::to_string(summaries.size()) + " allocations",
              16);
    svg.title(12, 46,
              (o.race ? std::string("up to ") : std::string()) + std::to_string(o.games) +
                  " games each · answers " + answers_text(o.answers) + " · " + seeds_text(o) +
                  (shown < asked && shown == kMostRows ? " · at most 40 rows in a chart" : ""),
              12);

    // The axis must hold the upper ends of the intervals, which lie beyond the bars. The floor of
    // 0.01 keeps the step above 0.
    double most = 0.01;
    for (std::size_t i = 0; i < shown; ++i)
        most = std::max(most, summaries[i].admitted.interval.high);
    // An upper end of 0.37 gives steps of 0.05 and an axis up to 0.40.
    const double step = round_step(most, 8);
    const double x_top = std::ceil(most / step) * step;
    auto x_of = [&](double share) { return left + share / x_top * plot_w; };

    // These bands come before the grid and the bars, which would otherwise be hidden under them.
    for (std::size_t i = 0; i < shown; ++i)
        if (i > 0 && overlap(summaries[i], summaries[0]))
            svg.rect(0, top + static_cast<double>(i) * row, W, row, kTiedColour);
    for (double v = 0; v <= x_top + step / 2; v += step) {
        svg.line(x_of(v), top, x_of(v), top + plot_h, kGridColour);
        svg.text(x_of(v), top + plot_h + 18, format("%.0f%%", 100 * v), "middle");
    }
    for (std::size_t i = 0; i < shown; ++i) {
        const Summary& s = summaries[i];
        const double y = top + static_cast<double>(i) * row;
        svg.text(left - 8, y + row * 0.72, subjects_text(s.allocation), "end");
        // The second bar starts where the first one ends, so the two together reach the share of
        // admissions either way. The interval drawn over them belongs to that sum, not to either
        // part.
        svg.rect(left, y + row * 0.2, x_of(s.marks.share) - left, row * 0.6, kMarksColour);
        svg.rect(x_of(s.marks.share), y + row * 0.2, x_of(s.admitted.share) - x_of(s.marks.share),
                 row * 0.6, kQiangjiColour);
        svg.line(x_of(s.admitted.interval.low), y + row / 2, x_of(s.admitted.interval.high),
                 y + row / 2, "black", "stroke-width=\"1.5\"");
    }
    svg.line(left, top, left, top + plot_h, "black");
    svg.line(left, top + plot_h, left + plot_w, top + plot_h, "black");
    svg.text(left + plot_w / 2, H - 14, "chance of admission, either way", "middle");

    double lx = 12;
    // Each call moves lx on by the width of its entry, so the order of the calls is the order from
    // left to right.
    auto key = [&](const char* colour, const std::string& label) {
        svg.rect(lx, 60, 12, 12, colour);
        svg.text(lx + 17, 71, label);
        lx += 34 + text_width(label, 13);
    };
    key(kMarksColour, "on the marks");
    key(kQiangjiColour, "through 强基计划");
    svg.line(lx, 66, lx + 16, 66, "black", "stroke-width=\"1.5\"");
    svg.text(lx + 21, 71, "95% interval");
    // The text starts 21 px in, and 17 more keep the same distance between entries as key() does.
    lx += 38 + text_width("95% interval", 13);
    key(kTiedColour, "cannot be told apart from the best");
    return svg.finish();
}

}  // namespace

std::string svg_chart(const std::vector<Summary>& summaries, const std::vector<Tally>& tallies,
                      const Options& o) {
    // The tally is needed only for the bars of a single allocation; the ranking is drawn from the
    // summaries, whose order may no longer be that of the tallies.
    return summaries.size() == 1 ? totals_chart(summaries[0], tallies[0], o)
                                 : ranking_chart(summaries, o);
}

}  // namespace sim
