/*
 * Turns the current wait into a WaitView and that into JSON. click_wait() picks the kind; only for
 * an allocation is the screen read, row by row, for names, colours and levels. The zones come from
 * click_layout's constants, not from the screen. to_json() then writes just the fields that belong
 * to the kind.
 */
#include "console/wait_view.h"

#include "console/click_wait.h"

namespace console_IO {
namespace {

using click_layout::kFirstSubjectRow;

// The glyphs of cells first..last of row y (a wide glyph in its left cell).
std::string glyphs(const Screen& screen, int y, int first, int last) {
    std::string text;
    for (int x = first; x <= last; ++x) text += screen.cell(x, y).text();
    return text;
}

// The level drawn with "%2d", or -1 when the cells hold no number.
int level_shown(const Screen& screen, int y) {
    // -1 doubles as "no digit yet", so blanks are skipped only before the first digit: " 5" gives
    // 5 and "12" gives 1, then 12, but "5 " and an all-blank field give -1.
    int value = -1;
    for (int x = click_layout::kLevel.first; x <= click_layout::kLevel.last; ++x) {
        const std::string_view c = screen.cell(x, y).text();
        if (c == " " && value < 0) continue;
        if (c.size() != 1 || c[0] < '0' || c[0] > '9') return -1;
        value = (value < 0 ? 0 : value * 10) + (c[0] - '0');
    }
    return value;
}

void put_string(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;  // the model holds no control characters
    }
    out += '"';
}

// Writes one member without a comma, which the caller adds where needed. The name goes out
// unescaped, so it must need no escaping.
void put_zone(std::string& out, const char* name, const Zone& zone) {
    out += '"';
    out += name;
    out += "\":{\"row\":" + std::to_string(zone.row) +
           ",\"first\":" + std::to_string(zone.span.first) +
           ",\"last\":" + std::to_string(zone.span.last) + "}";
}

}  // namespace

WaitView key_wait_view() {
    return WaitView{};
}

WaitView click_wait_view(const Screen& screen) {
    WaitView view;
    if (click_wait() == ClickWait::question) {
        view.kind = WaitView::Kind::question;
        view.yes = {click_layout::kPromptRow, click_layout::kNarrowAnswers.yes};
        view.no = {click_layout::kPromptRow, click_layout::kNarrowAnswers.no};
        return view;
    }
    // Set first, so that both early returns below report a plain click.
    view.kind = WaitView::Kind::click;
    if (click_wait() != ClickWait::allocation) return view;
    int spent = 0;
    for (int i = 0; i < click_layout::kSubjectRows; ++i) {
        const int y = kFirstSubjectRow + i;
        WaitView::Subject& s = view.subjects[static_cast<std::size_t>(i)];
        s.level = level_shown(screen, y);
        // One unreadable level gives up the whole allocation. Subjects filled so far stay in the
        // view, but its kind remains click and to_json() leaves them out.
        if (s.level < 0) return view;
        s.name = glyphs(screen, y, click_layout::kLabelColumn,
                        click_layout::kLabelColumn + click_layout::kNameCells - 1);
        // The colour of the name's first cell stands for the whole name.
        s.color = screen.cell(click_layout::kLabelColumn, y).color;
        s.minus = {y, click_layout::kMinus};
        s.plus = {y, click_layout::kPlus};
        spent += s.level;
    }
    // Reached only once every row has given a level, so the points left are summed over all
    // subjects.
    view.kind = WaitView::Kind::allocation;
    view.start = {click_layout::kStartRow, click_layout::kStart};
    view.points_left = click_layout::kPointsToSpend - spent;
    return view;
}

std::string to_json(const WaitView& view) {
    switch (view.kind) {
        case WaitView::Kind::key:
            return "{\"kind\":\"key\"}";
        case WaitView::Kind::click:
            return "{\"kind\":\"click\"}";
        case WaitView::Kind::question: {
            std::string out = "{\"kind\":\"question\",";
            put_zone(out, "yes", view.yes);
            out += ',';
            put_zone(out, "no", view.no);
            return out + "}";
        }
        case WaitView::Kind::allocation:
            break;
    }
    std::string out = "{\"kind\":\"allocation\",\"subjects\":[";
    for (const WaitView::Subject& s : view.subjects) {
        // The text ends in '[' before the first subject and in '}' after each one, so this puts
        // commas only between them.
        if (out.back() == '}') out += ',';
        out += "{\"name\":";
        put_string(out, s.name);
        out += ",\"color\":" + std::to_string(s.color == kDefaultColor ? -1 : int{s.color});
        out += ",\"level\":" + std::to_string(s.level) + ',';
        put_zone(out, "minus", s.minus);
        out += ',';
        put_zone(out, "plus", s.plus);
        out += '}';
    }
    out += "],";
    put_zone(out, "start", view.start);
    return out + ",\"left\":" + std::to_string(view.points_left) + "}";
}

}  // namespace console_IO
