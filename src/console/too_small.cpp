/*
 * Builds the lines of the size notice, picks its closing message, and drains decoded input in
 * search of a q.
 */
#include "console/too_small.h"

#include <cstdio>

namespace console_IO {

std::vector<std::string> too_small_notice(int columns, int rows, std::string_view headline,
                                          std::string_view advice) {
    // Room enough: 20 bytes of fixed UTF-8 and two numbers of at most 11 characters each.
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
        // Nothing decoded is left: the caller has to read more input before asking again.
        if (e.kind == InputEvent::Kind::need_more) return false;
        if (e.kind == InputEvent::Kind::key && e.key == Key::text && (e.ch == 'q' || e.ch == 'Q'))
            return true;
    }
}

const char* too_small_quit_text(bool game_started) {
    return game_started ? "青穹之约：窗口太小，游戏中止。" : "青穹之约：窗口太小，游戏没有开始。";
}

}  // namespace console_IO
