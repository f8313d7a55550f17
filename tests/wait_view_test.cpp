// What a page with controls of its own is told at each wait, read off the
// screens the game really draws, and the model's rows as coloured text for
// its story.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "calendar/new_game.h"
#include "console/click_layout.h"
#include "console/console.h"
#include "console/screen.h"
#include "console/text_rows.h"
#include "console/wait_view.h"
#include "events/events.h"
#include "scripted_console.h"
#include "student/student.h"

using console_IO::ColorRun;
using console_IO::Screen;
using console_IO::WaitView;

namespace {

// These tests run real game code against a scripted console until its clicks run out, copy the
// screen model at that point, and check the view and JSON derived from it. The exception type
// declared here carries control out of the game, which otherwise would go on asking for input.
// Other tests write straight to a fresh screen model, with no game running, to check how a row
// becomes text with colour runs and how scrolling is counted. The game's state is global, so each
// captured screen begins with a reset to the same seed.
struct Stop {};

// Discards the runs and line feeds that lay_out reports, because these tests read only what it
// leaves in the Screen model.
class NoSink final : public console_IO::LayoutSink {
  public:
    void run(int, int, int, std::string_view, bool) override {}
    void line_feed() override {}
};

// The model at the game's first click wait after the clicks given.
Screen screen_after(const std::vector<coordinate>& clicks, const std::function<void()>& run) {
    // Stays a blank Screen if the game first runs out of input at a key wait, or if run returns by
    // itself. A blank screen reads as Kind::click, so callers that expect an allocation or a
    // question then fail on the kind.
    Screen seen;
    reset_game_globals(5);
    ScriptedConsole console;
    for (const coordinate at : clicks) console.click(at);
    // Called once the queued clicks are used up. The screen has to be copied before the throw,
    // since nothing after it in the handler runs.
    console.on_empty = [&](ScriptedConsole&, ScriptedConsole::Need need) {
        if (need == ScriptedConsole::Need::click) seen = console_IO::screen();
        throw Stop{};
    };
    try {
        run();
    } catch (const Stop&) {
    }
    return seen;
}

// Clicks go subject by subject: {3, 0, 2, 1} gives three on the first row, none on the second, two
// on the third and one on the fourth. Those six leave 14 of the 20 points.
std::vector<coordinate> pluses(const std::vector<int>& levels) {
    std::vector<coordinate> clicks;
    for (int subject = 0; subject < static_cast<int>(levels.size()); ++subject)
        for (int n = 0; n < levels[static_cast<std::size_t>(subject)]; ++n)
            clicks.push_back(click_layout::plus_of(subject));
    return clicks;
}

TEST(WaitView, TheAllocationScreenAsTheGameDrawsIt) {
    struct Case {
        const char* what;
        std::vector<coordinate> clicks;
        std::vector<int> levels;
        int left;
    };
    // 10 + 10 + 1 is 21 clicks, one more than the 20 points, so the view must report -1. The start
    // click that follows is refused, and the game waits for a click again with its error line
    // already on the screen.
    std::vector<coordinate> too_many = pluses({10, 10, 1});
    too_many.push_back(click_layout::kStartClick);  // the over-limit line below 开始！
    const std::vector<Case> cases = {
        {"a new game", {}, {0, 0, 0, 0}, 20},
        {"some spent", pluses({3, 0, 2, 1}), {3, 0, 2, 1}, 14},
        {"ten, two digits wide", pluses({10, 0, 0, 9}), {10, 0, 0, 9}, 1},
        {"all spent", pluses({5, 5, 5, 5}), {5, 5, 5, 5}, 0},
        {"more than all, after the game's error line", too_many, {10, 10, 1, 0}, -1},
    };
    for (const Case& c : cases) {
        // Each case plays a new game from the reset, so no points carry over from the case before.
        const WaitView v = console_IO::click_wait_view(screen_after(c.clicks, new_game));
        ASSERT_EQ(v.kind, WaitView::Kind::allocation) << c.what;
        EXPECT_EQ(v.points_left, c.left) << c.what;
        for (int i = 0; i < click_layout::kSubjectRows; ++i) {
            // One index serves the view, the subject table, the expected levels and the screen
            // rows, so all four must keep the same subject order.
            const WaitView::Subject& s = v.subjects[static_cast<std::size_t>(i)];
            const SubjectInfo& info = kSubjectTable[i];
            EXPECT_EQ(s.name, info.name) << c.what;
            EXPECT_EQ(s.color, info.color) << c.what << ", " << s.name;
            EXPECT_EQ(s.level, c.levels[static_cast<std::size_t>(i)]) << c.what << ", " << s.name;
            // A press on each target is the click the game takes for it.
            EXPECT_TRUE(s.minus.row == click_layout::kFirstSubjectRow + i &&
                        click_layout::kMinus.holds(s.minus.target().x))
                << c.what;
            EXPECT_TRUE(s.plus.row == s.minus.row && click_layout::kPlus.holds(s.plus.target().x))
                << c.what;
        }
        EXPECT_TRUE(v.start.row == click_layout::kStartRow &&
                    click_layout::kStart.holds(v.start.target().x))
            << c.what;
    }
}

TEST(WaitView, AQuestionAndScreensItDoesNotKnow) {
    game_data g;
    g.ini();
    g.day = 45;
    const Screen question = screen_after({}, [&] {
        // Moves the cursor from the top to the last row without scrolling, so that the question is
        // asked at the bottom of the screen, where the prompt row is checked below.
        for (int i = 0; i < console_IO::kRows - 1; ++i) console_IO::print("\n");
        Strengthening_Basis(g);
    });
    const WaitView q = console_IO::click_wait_view(question);
    ASSERT_EQ(q.kind, WaitView::Kind::question);
    // Inside the answers of every question, the narrow ones too.
    for (const click_layout::Answers& a :
         {click_layout::kNarrowAnswers, click_layout::kWideAnswers}) {
        // One target must satisfy both layouts, because the view gives a single place to press
        // whichever width the question was drawn with.
        EXPECT_TRUE(q.yes.row == click_layout::kPromptRow && a.yes.holds(q.yes.target().x));
        EXPECT_TRUE(q.no.row == click_layout::kPromptRow && a.no.holds(q.no.target().x));
    }
    // Both ends are inclusive: 5 to 11 covers the seven columns of "( Yes )", and 16 to 21 the six
    // of "( No )".
    EXPECT_TRUE(q.yes.span.first == 5 && q.yes.span.last == 11 && q.no.span.first == 16 &&
                q.no.span.last == 21)
        << "the answers as drawn: ( Yes ) and ( No )";

    // The allocation screen with a value that is no number is not taken
    // for it: its controls would say what the game does not show.
    Screen garbled = screen_after({}, new_game);
    NoSink sink;
    // The cursor is put back after the overwrite, so the second subject's unreadable level is the
    // only thing that differs from a screen the view accepts.
    const coordinate cursor = garbled.cursor();
    garbled.move(click_layout::kLevel.first, click_layout::kFirstSubjectRow + 1);
    garbled.lay_out("x1", sink);
    garbled.move(cursor.x, cursor.y);
    EXPECT_EQ(console_IO::click_wait_view(garbled).kind, WaitView::Kind::click);
    EXPECT_EQ(console_IO::click_wait_view(Screen{}).kind, WaitView::Kind::click);
}

TEST(WaitView, AsJson) {
    // 2 + 10 points spent leave the 8 expected as "left" at the end of the JSON.
    const Screen allocation = screen_after(pluses({2, 0, 0, 10}), new_game);
    const std::string json = console_IO::to_json(console_IO::click_wait_view(allocation));
    EXPECT_EQ(json,
              "{\"kind\":\"allocation\",\"subjects\":["
              "{\"name\":\"语文\",\"color\":14,\"level\":2,\"minus\":{\"row\":2,\"first\":35,"
              "\"last\":37},"
              "\"plus\":{\"row\":2,\"first\":42,\"last\":44}},"
              "{\"name\":\"数学\",\"color\":12,\"level\":0,\"minus\":{\"row\":3,\"first\":35,"
              "\"last\":37},"
              "\"plus\":{\"row\":3,\"first\":42,\"last\":44}},"
              "{\"name\":\"英语\",\"color\":11,\"level\":0,\"minus\":{\"row\":4,\"first\":35,"
              "\"last\":37},"
              "\"plus\":{\"row\":4,\"first\":42,\"last\":44}},"
              "{\"name\":\"综合\",\"color\":5,\"level\":10,\"minus\":{\"row\":5,\"first\":35,"
              "\"last\":37},"
              "\"plus\":{\"row\":5,\"first\":42,\"last\":44}}],"
              "\"start\":{\"row\":6,\"first\":28,\"last\":34},\"left\":8}");
    // Built by hand, with only the kind and the two answers set: the JSON of a question must leave
    // out the subjects, the start button and the points.
    WaitView question;
    question.kind = WaitView::Kind::question;
    question.yes = {29, {5, 11}};
    question.no = {29, {16, 21}};
    EXPECT_EQ(console_IO::to_json(question),
              "{\"kind\":\"question\",\"yes\":{\"row\":29,\"first\":5,\"last\":11},"
              "\"no\":{\"row\":29,\"first\":16,\"last\":21}}");
    EXPECT_EQ(console_IO::to_json(console_IO::key_wait_view()), "{\"kind\":\"key\"}");
    EXPECT_EQ(console_IO::to_json(console_IO::click_wait_view(Screen{})), "{\"kind\":\"click\"}");

    // Starts from a real allocation view because names are written only for that kind. The name
    // a"b\c must come out with a backslash before both the quote and the backslash.
    WaitView quoted = console_IO::click_wait_view(allocation);
    quoted.subjects[0].name = "a\"b\\c";
    EXPECT_NE(console_IO::to_json(quoted).find("\"name\":\"a\\\"b\\\\c\""), std::string::npos);
}

// ---- Rows as coloured text ------------------------------------------------

struct Piece {
    std::uint16_t color;
    const char* text;
};

TEST(TextRows, GlyphsInRunsOfOneColourWithoutTheBlanksAtTheEnd) {
    using console_IO::kDefaultColor;
    struct Case {
        const char* what;
        std::vector<Piece> written;  // from column 0 of row 0
        std::string text;
        // Lengths are in UTF-8 bytes, not glyphs or columns: "语文水平+1" is four glyphs of 3 bytes
        // plus 2 ASCII bytes, so 14. Trailing blanks are not counted, which makes "心情-2   " 8
        // bytes rather than 11.
        std::vector<std::pair<std::size_t, std::uint16_t>> runs;
    };
    const std::vector<Case> cases = {
        {"a blank row", {}, "", {}},
        {"spaces only, even coloured", {{green, "     "}}, "", {}},
        {"Chinese and ASCII",
         {{kDefaultColor, "Day   1:今天"}},
         "Day   1:今天",
         {{14, kDefaultColor}}},
        {"runs of each colour, spaces within kept",
         {{kDefaultColor, "    "},
          {green, "语文水平+1"},
          {kDefaultColor, "  "},
          {orange, "心情-2   "}},
         "    语文水平+1  心情-2",
         {{4, kDefaultColor}, {14, green}, {2, kDefaultColor}, {8, orange}}},
        {"the same colour set twice is one run", {{green, "a"}, {green, "b"}}, "ab", {{2, green}}},
        // 39 glyphs and a half: the 40th wraps, column 79 stays blank.
        {"a wide glyph that did not fit",
         {{kDefaultColor,
           "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九x十"}},
         "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九x",
         {{118, kDefaultColor}}},
    };
    for (const Case& c : cases) {
        Screen screen;
        NoSink sink;
        for (const Piece& p : c.written) {
            screen.set_color(p.color);
            screen.lay_out(p.text, sink);
        }
        // Both outputs start with leftovers, so row_text must replace their contents. If it only
        // appended, even the blank row would fail.
        std::string text = "stale";
        std::vector<ColorRun> runs = {{9, 9}};
        console_IO::row_text(screen, 0, text, runs);
        EXPECT_EQ(text, c.text) << c.what;
        std::vector<std::pair<std::size_t, std::uint16_t>> got;
        for (const ColorRun& r : runs) got.emplace_back(r.bytes, r.color);
        EXPECT_EQ(got, c.runs) << c.what;
    }
}

TEST(TextRows, ScrolledRowsAreCounted) {
    Screen screen;
    NoSink sink;
    // From row 0, kRows - 1 line feeds just reach the last row, so nothing has scrolled yet. From
    // there each further line feed pushes one row off the top, and the two in "a\nb\n" make the
    // count 2.
    for (int i = 0; i < console_IO::kRows - 1; ++i) screen.lay_out("\n", sink);
    EXPECT_EQ(screen.scrolled_rows(), 0u);
    screen.lay_out("a\nb\n", sink);
    EXPECT_EQ(screen.scrolled_rows(), 2u);
    screen.clear();
    EXPECT_EQ(screen.scrolled_rows(), 2u) << "a view keeps its lines across a clear";
}

}  // namespace
