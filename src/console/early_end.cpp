/*
 * Keeps the parting text in shared strings that both setters rejoin at once, so reading it builds
 * nothing.
 */
#include "console/early_end.h"

#include <utility>

namespace console_IO {

std::string write_failed_text(std::string_view reason) {
    return "青穹之约：画面写不出去（" + std::string(reason) + "），游戏中止。";
}

namespace {
std::string g_leaving_lines;  // each with its line end
std::string g_leaving_note;
std::string g_leaving_text;

void join_leaving_text() {
    g_leaving_text = g_leaving_lines + g_leaving_note;
    // Line "a" with an empty note gives "a\n", kept as "a"; a note's own last line end goes too.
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

// The reference is to the live string: a later setter call changes what its holder reads.
const std::string& leaving_note() {
    return g_leaving_text;
}

}  // namespace console_IO
