#include "sim/report.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "base/compiler.h"
#include "student/student.h"

namespace sim {

namespace {

EndingShare share_of(std::uint64_t k, std::uint64_t n) {
    return {k, n == 0 ? 0 : static_cast<double>(k) / static_cast<double>(n), wilson95(k, n)};
}

std::string format(const char* pattern, ...) QQ_PRINTF(1, 2);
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
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        width += len == 3 && b >= 0xE3 ? 2 : 1;
        i += static_cast<std::size_t>(len);
    }
    if (width >= columns) return text;
    const std::string fill(columns - width, ' ');
    return right ? fill + text : text + fill;
}

std::string seeds_text(const Options& o) {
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
    for (std::size_t a = 0; a < job.allocations.size(); ++a) {
        const Tally& t = results.tallies[a];
        Summary s;
        s.allocation = job.allocations[a];
        s.games = t.games;
        s.marks = share_of(t.endings[admitted], t.games);
        s.qiangji = share_of(t.endings[admitted_qiangji], t.games);
        s.not_admitted = share_of(t.endings[not_admitted], t.games);
        s.admitted = share_of(t.endings[admitted] + t.endings[admitted_qiangji], t.games);
        s.applied =
            t.games == 0 ? 0 : static_cast<double>(t.applied) / static_cast<double>(t.games);
        // This allocation's ranks: its stretch of the game-ordered list.
        const auto first =
            results.province_ranks.begin() + static_cast<std::ptrdiff_t>(a * job.games);
        std::vector<std::int32_t> ranks(first, first + static_cast<std::ptrdiff_t>(t.games));
        for (std::size_t p = 0; p < kPercentiles.size(); ++p) {
            s.total[p] = percentile(t.totals, kPercentiles[p]);
            s.province_rank[p] = percentile(ranks, kPercentiles[p]);
            for (std::size_t k = 0; k < 4; ++k)
                s.mock_rank[k][p] = percentile(t.mock_ranks[k], kPercentiles[p]);
        }
        s.marks_line = threshold_total(t, false);
        s.qiangji_line = threshold_total(t, true);
        out.push_back(s);
    }
    return out;
}

void rank_by_admission(std::vector<Summary>& summaries) {
    std::stable_sort(summaries.begin(), summaries.end(), [](const Summary& a, const Summary& b) {
        return a.admitted.games > b.admitted.games;
    });
}

std::string table_text(const std::vector<Summary>& summaries, const Options& o) {
    std::string out;
    if (summaries.size() == 1) {
        const Summary& s = summaries[0];
        out += "青穹之约 · " + std::to_string(s.games) + " games (" + seeds_text(o) + ")\n";
        out += "allocation";
        for (int k = 0; k < 4; ++k)
            out += std::string(" ") + kSubjectTable[k].name + " " +
                   std::to_string(s.allocation[static_cast<std::size_t>(k)]);
        out += " · answers " + answers_text(o.answers) + "\n\n";
        out += pad("ending", 28) + pad("share", 9, true) + "   95% interval\n";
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
           std::to_string(o.games) + " games (" + seeds_text(o) + ") · answers " +
           answers_text(o.answers) + "\n";
    out += "ranked by the chance of admission (either way); 95% intervals\n\n";
    out +=
        " rank  语文 数学 英语 综合    青穹 either way            on the marks  强基计划  "
        "median total\n";
    const std::size_t shown =
        o.top == 0 ? summaries.size() : std::min<std::size_t>(o.top, summaries.size());
    for (std::size_t i = 0; i < shown; ++i) {
        const Summary& s = summaries[i];
        std::string row = pad(std::to_string(i + 1), 5, true) + " ";
        for (int v : s.allocation) row += pad(std::to_string(v), 5, true);
        row += "   " + pad(percent(s.admitted.share), 7, true) + " (" +
               percent(s.admitted.interval.low) + "–" + percent(s.admitted.interval.high) + ")";
        row = pad(row, 58);
        row += pad(percent(s.marks.share), 10, true) + pad(percent(s.qiangji.share), 10, true) +
               pad(std::to_string(s.total[2]), 14, true) + "\n";
        out += row;
    }
    if (shown < summaries.size())
        out += "... " + std::to_string(summaries.size() - shown) +
               " more (--top 0 shows them all; --csv or --json give every figure)\n";
    return out;
}

std::string histogram_text(const Tally& t, const Summary& s, int width) {
    // From the 0.1th to the 99.9th percentile, in at most 24 rows.
    const int low = percentile(t.totals, 0.001), high = percentile(t.totals, 0.999);
    int bin = 50;
    for (int step : {50, 25, 20, 10, 5, 2, 1})
        if ((high - low) / step + 1 <= 24) bin = step;
    const int first = low / bin * bin;
    std::vector<std::uint64_t> rows;
    for (int v = first; v <= high; v += bin) {
        std::uint64_t n = 0;
        for (int x = v; x < v + bin && x <= kMaxTotal; ++x)
            n += t.totals[static_cast<std::size_t>(x)];
        rows.push_back(n);
    }
    const std::uint64_t most =
        rows.empty() ? 1 : std::max<std::uint64_t>(1, *std::max_element(rows.begin(), rows.end()));
    const int bar_room = std::max(10, width - 40);
    std::string out = "final totals (" + std::to_string(t.games) + " games";
    if (t.totals[static_cast<std::size_t>(first)] < t.games) out += "; the rarest 0.2% left out";
    out += ")\n";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int v = first + static_cast<int>(r) * bin;
        std::string label =
            bin == 1 ? std::to_string(v) : std::to_string(v) + "–" + std::to_string(v + bin - 1);
        std::string line = pad(label, 9, true) + " │";
        const auto cells =
            static_cast<int>((rows[r] * static_cast<std::uint64_t>(bar_room) + most / 2) / most);
        for (int c = 0; c < cells; ++c) line += "█";
        if (cells == 0 && rows[r] > 0) line += "▏";
        line = pad(line, static_cast<std::size_t>(bar_room) + 12);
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

std::string csv_text(const std::vector<Summary>& summaries, const Options& o) {
    std::string out =
        "chinese,maths,english,intergrate,answers,games,first_seed,"
        "admitted,admitted_low,admitted_high,marks,marks_low,marks_high,"
        "qiangji,qiangji_low,qiangji_high,not_admitted,not_admitted_low,not_admitted_high,applied,"
        "total_p5,total_p25,total_p50,total_p75,total_p95,"
        "rank_p5,rank_p25,rank_p50,rank_p75,rank_p95,"
        "mock1_rank_p50,mock2_rank_p50,mock3_rank_p50,mock4_rank_p50,marks_line,qiangji_line\n";
    for (const Summary& s : summaries) {
        for (int v : s.allocation) out += std::to_string(v) + ",";
        out += "\"" + answers_text(o.answers) + "\"," + std::to_string(s.games) + "," +
               std::to_string(o.seed);
        for (const EndingShare* sh : {&s.admitted, &s.marks, &s.qiangji, &s.not_admitted})
            out += format(",%.6f,%.6f,%.6f", sh->share, sh->interval.low, sh->interval.high);
        out += format(",%.6f", s.applied);
        for (int v : s.total) out += "," + std::to_string(v);
        for (int v : s.province_rank) out += "," + std::to_string(v);
        for (const auto& m : s.mock_rank) out += "," + std::to_string(m[2]);
        out += "," + std::to_string(s.marks_line) + "," + std::to_string(s.qiangji_line) + "\n";
    }
    return out;
}

std::string json_text(const std::vector<Summary>& summaries, const Options& o) {
    std::string out = "{\n  \"answers\": \"" + answers_text(o.answers) +
                      "\",\n  \"games\": " + std::to_string(o.games) +
                      ",\n  \"first_seed\": " + std::to_string(o.seed) +
                      ",\n  \"percentiles\": [0.05, 0.25, 0.5, 0.75, 0.95],\n  \"allocations\": [";
    for (std::size_t i = 0; i < summaries.size(); ++i) {
        const Summary& s = summaries[i];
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

std::string svg_chart(const std::vector<Summary>& summaries, const std::vector<Tally>& tallies,
                      const Options& o) {
    const double W = 900, H = 480, left = 70, right = 20, top = 50, bottom = 60;
    std::string out = format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
        "viewBox=\"0 0 %.0f 480\" font-family=\"sans-serif\" font-size=\"13\">\n",
        W, H, W);
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    const double plot_w = W - left - right, plot_h = H - top - bottom;
    auto text = [&](double x, double y, const std::string& s, const char* anchor = "start",
                    const char* extra = "") {
        out += format("<text x=\"%.1f\" y=\"%.1f\" ", x, y) + "text-anchor=\"" + anchor + "\" " +
               extra + ">" + xml_escape(s) + "</text>\n";
    };

    if (summaries.size() == 1) {
        const Summary& s = summaries[0];
        const Tally& t = tallies[0];
        text(left, 28,
             "青穹之约: final totals of " + std::to_string(t.games) + " games, allocation " +
                 allocation_text(s.allocation) + ", answers " + answers_text(o.answers),
             "start", "font-size=\"15\"");
        const int low = std::max(0, percentile(t.totals, 0.001) - 5);
        const int high = std::min(kMaxTotal, percentile(t.totals, 0.999) + 5);
        std::uint32_t most = 1;
        for (int v = low; v <= high; ++v)
            most = std::max(most, t.totals[static_cast<std::size_t>(v)]);
        const double bar = plot_w / (high - low + 1);
        auto x_of = [&](double v) { return left + (v - low) * bar; };
        auto y_of = [&](double n) { return top + plot_h - n / most * plot_h; };
        for (int v = low; v <= high; ++v) {
            const auto i = static_cast<std::size_t>(v);
            // Stacked: on the marks (green), through 强基计划 (blue), the rest (grey).
            const double parts[3] = {
                static_cast<double>(t.direct[i]), static_cast<double>(t.qiangji_at[i]),
                static_cast<double>(t.totals[i] - t.direct[i] - t.qiangji_at[i])};
            const char* colours[3] = {"#2e9e4f", "#3b6fd4", "#9a9a9a"};
            double base = 0;
            for (int p = 0; p < 3; ++p) {
                if (parts[p] <= 0) continue;
                out += format("<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" ", x_of(v),
                              y_of(base + parts[p]), std::max(bar - 0.5, 0.5)) +
                       format("height=\"%.2f\" fill=\"", y_of(base) - y_of(base + parts[p])) +
                       colours[p] + "\"/>\n";
                base += parts[p];
            }
        }
        for (int v = (low + 9) / 10 * 10; v <= high; v += 10)
            text(x_of(v + 0.5), top + plot_h + 18, std::to_string(v), "middle");
        text(left + plot_w / 2, H - 18, "final total (raw, as printed)", "middle");
        const std::pair<int, const char*> lines[] = {{s.marks_line, "高考录取线"},
                                                     {s.qiangji_line, "强基计划线"}};
        for (int i = 0; i < 2; ++i) {
            const int at = lines[i].first;
            if (at < low || at > high) continue;
            const double x = x_of(at);
            out +=
                format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" ", x, top, x) +
                format("y2=\"%.1f\" stroke=\"#c0392b\" stroke-dasharray=\"5 4\"/>\n", top + plot_h);
            text(x - 4, top + 40 + 16 * i, std::to_string(at) + " " + lines[i].second, "end",
                 "fill=\"#c0392b\"");
        }
        const std::pair<const char*, const char*> legend[] = {{"#2e9e4f", "青穹, on the marks"},
                                                              {"#3b6fd4", "青穹, through 强基计划"},
                                                              {"#9a9a9a", "not admitted"}};
        double lx = left + 10;
        for (const auto& l : legend) {
            out += format("<rect x=\"%.1f\" y=\"%.1f\" width=\"12\" height=\"12\" ", lx, top + 4) +
                   "fill=\"" + l.first + "\"/>\n";
            text(lx + 16, top + 15, l.second);
            lx += 170;
        }
    } else {
        const std::size_t shown = std::min<std::size_t>(o.top == 0 ? 20 : o.top, summaries.size());
        text(left, 28,
             "青穹之约: chance of admission, best " + std::to_string(shown) + " of " +
                 std::to_string(summaries.size()) + " allocations (" + std::to_string(o.games) +
                 " games each, answers " + answers_text(o.answers) + ")",
             "start", "font-size=\"15\"");
        double most = 0.01;
        for (std::size_t i = 0; i < shown; ++i)
            most = std::max(most, summaries[i].admitted.interval.high);
        most = std::ceil(most * 10) / 10;
        const double row = plot_h / static_cast<double>(shown);
        const double bars_left = left + 60;
        const double bars_w = plot_w - 60;
        for (std::size_t i = 0; i < shown; ++i) {
            const Summary& s = summaries[i];
            const double y = top + static_cast<double>(i) * row;
            text(bars_left - 8, y + row * 0.7, allocation_text(s.allocation), "end",
                 "font-family=\"monospace\"");
            const double w = s.admitted.share / most * bars_w;
            const double wm = s.marks.share / most * bars_w;
            out += format("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.2f\" ", bars_left, y + row * 0.15,
                          wm) +
                   format("height=\"%.2f\" fill=\"#2e9e4f\"/>\n", row * 0.7);
            out += format("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.2f\" ", bars_left + wm,
                          y + row * 0.15, w - wm) +
                   format("height=\"%.2f\" fill=\"#3b6fd4\"/>\n", row * 0.7);
            const double lo = bars_left + s.admitted.interval.low / most * bars_w;
            const double hi = bars_left + s.admitted.interval.high / most * bars_w;
            out += format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" ", lo, y + row / 2, hi) +
                   format("y2=\"%.1f\" stroke=\"black\"/>\n", y + row / 2);
        }
        for (int k = 0; k <= 10; ++k) {
            const double v = most * k / 10;
            text(bars_left + v / most * bars_w, top + plot_h + 18,
                 percent(v).substr(0, percent(v).find('.')) + "%", "middle");
        }
        text(
            bars_left + bars_w / 2, H - 18,
            "chance of admission (green: on the marks, blue: through 强基计划; line: 95% interval)",
            "middle");
    }
    out += "</svg>\n";
    return out;
}

}  // namespace sim
