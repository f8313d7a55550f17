/*
 * Builds the plain text shown outside normal play: a dump of the screen model, the too-small
 * notice and the messages for an early end. The leaving lines and note live in globals, and each
 * change to either rebuilds the joined text that leaving_note() returns by reference.
 */
#include "console/backend_parts.h"

#include <chrono>
#include <cstdio>
#include <utility>

namespace console_IO {

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string last_screen_text(const Screen& screen) {
    std::string all;
    std::size_t blank_rows = 0;
    for (int y = 0; y < kRows; ++y) {
        std::string line;
        for (int x = 0; x < kColumns; ++x) line += screen.cell(x, y).text();
        // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // line goes.
        line.erase(line.find_last_not_of(' ') + 1);
        if (line.empty()) {
            ++blank_rows;
            continue;
        }
        // Blank rows are held back until a later row has text: with text on rows 0 and 3 only, two
        // line ends go in here.
        all.append(blank_rows, '\n');
        blank_rows = 0;
        all += line;
        all += '\n';
    }
    return all;
}

std::vector<std::string> too_small_notice(int columns, int rows, std::string_view headline,
                                          std::string_view advice) {
    char now[64];
    std::snprintf(now, sizeof now, "现在：%d 列，%d 行", columns, rows);
    std::vector<std::string> lines = {std::string(headline), "需要：80 列，30 行", now};
    if (!advice.empty()) lines.emplace_back(advice);
    lines.emplace_back("按 q 退出。");
    return lines;
}

bool quit_typed_at_notice(InputWaits::Source& in) {
    for (;;) {
        const InputEvent e = in.next_event();
        if (e.kind == InputEvent::Kind::need_more) return false;
        // Other events are dropped; the first q returns at once, leaving later events in the
        // source.
        if (e.kind == InputEvent::Kind::key && e.key == Key::text && (e.ch == 'q' || e.ch == 'Q'))
            return true;
    }
}

const char* too_small_quit_text(bool game_started) {
    return game_started ? "青穹之约：窗口太小，游戏中止。" : "青穹之约：窗口太小，游戏没有开始。";
}

std::string write_failed_text(std::string_view reason) {
    return "青穹之约：画面写不出去（" + std::string(reason) + "），游戏中止。";
}

namespace {
std::string g_leaving_lines;  // each with its line end
std::string g_leaving_note;
std::string g_leaving_text;

void join_leaving_text() {
    g_leaving_text = g_leaving_lines + g_leaving_note;
    // Without a note the last line's own end is dropped: line "a" alone gives "a", and with note
    // "b" the two stay on separate lines.
    if (!g_leaving_text.empty() && g_leaving_text.back() == '\n') g_leaving_text.pop_back();
}
}  // namespace

void set_leaving_note(std::string utf8) {
    g_leaving_note = std::move(utf8);
    join_leaving_text();
}

void add_leaving_line(std::string_view utf8) {
    g_leaving_lines.append(utf8.data(), utf8.size());
    g_leaving_lines += '\n';
    join_leaving_text();
}

const std::string& leaving_note() {
    return g_leaving_text;
}

}  // namespace console_IO
