// The screen model and the console vocabulary, seen through the scripted console.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "console/click_wait.h"
#include "console/console.h"
#include "console/quiet_backend.h"
#include "console/screen.h"
#include "random/random.h"
#include "scripted_console.h"

namespace {

using console_IO::Screen;

// Records layout operations as text: [x,y,cells:glyphs] or [x,y,cells:glyphs?]
// when the width is uncertain, and / for a line feed.
class RecordingSink final : public console_IO::LayoutSink {
  public:
    // Appending to one string keeps runs and line feeds in the order they arrived, so a case also
    // checks that a feed comes between the right two runs.
    void run(int x, int y, int cells, std::string_view utf8, bool certain) override {
        ops += "[" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(cells) +
               ":" + std::string(utf8) + (certain ? "" : "?") + "]";
    }
    void line_feed() override { ops += "/"; }
    std::string ops;
};

// A case gives the start position, the text, the operations expected in the sink's notation and
// where the cursor must end up. Coordinates count from 0.
struct LayoutCase {
    const char* name;
    int start_x, start_y;
    std::string text;
    std::string ops;
    int end_x, end_y;
};

// Checks both what reaches the sink and where the model leaves the cursor. The two could disagree,
// for example when a row fills up, so neither check replaces the other.
TEST(ScreenModel, LaysOutLikeAGbkConsole) {
    const std::string row79(79, 'a');
    const std::string row80(80, 'b');
    // A row that fills up feeds at once: 80 letters take columns 0 to 79 and the cursor lands on
    // 0,1, so a following line end feeds a second time and gives 0,2. A wide glyph at column 79
    // would need column 80, so the feed comes before it. An uncertain glyph closes its run, which
    // makes the next run state its own column. In the cut character the two stray bytes give two
    // question marks of one cell each. Literals are split after a hex escape because a following
    // letter could be read as another hex digit.
    const std::vector<LayoutCase> cases = {
        {"ascii one column, chinese two", 0, 0, "ab语文", "[0,0,6:ab语文]", 6, 0},
        {"line end", 3, 4, "x\ny", "[3,4,1:x]/[0,5,1:y]", 1, 5},
        {"wide glyph that does not fit wraps whole", 79, 3, "语", "/[0,4,2:语]", 2, 4},
        {"filled row moves on at once", 0, 0, row80, "[0,0,80:" + row80 + "]/", 0, 1},
        {"line end after a filled row leaves an empty row", 0, 0, row80 + "\n",
         "[0,0,80:" + row80 + "]//", 0, 2},
        {"wide glyph filling the row exactly", 78, 0, "语", "[78,0,2:语]/", 0, 1},
        {"ascii at the last column", 0, 0, row79 + "c", "[0,0,80:" + row79 + "c]/", 0, 1},
        {"bottom row scrolls instead of leaving the area", 0, 29, "a\nb", "[0,29,1:a]/[0,29,1:b]",
         1, 29},
        {"tab goes to the next multiple of eight", 0, 0, "\tx", "[0,0,8:        ][8,0,1:x]", 9, 0},
        {"tab from column 5", 5, 0, "\t", "[5,0,3:   ]", 8, 0},
        {"carriage return", 4, 1, "ab\rc", "[4,1,2:ab][0,1,1:c]", 1, 1},
        {"curly quotes may draw narrow: runs end after them", 0, 0, "a“语”b",
         "[0,0,3:a“?][3,0,4:语”?][7,0,1:b]", 8, 0},
        {"tone-marked pinyin is ambiguous too", 0, 0, "zù", "[0,0,3:zù?]", 3, 0},
        {"other control characters take no room", 0, 0,
         "a\x01"
         "b",
         "[0,0,1:a][1,0,1:b]", 2, 0},
        {"broken utf-8 shows a question mark", 0, 0, "a\xe8z", "[0,0,1:a][1,0,1:?][2,0,1:z]", 3, 0},
        {"chinese and ascii share a run", 0, 0, "语a文", "[0,0,5:语a文]", 5, 0},
        {"chinese reaching the row's end", 76, 0, "语文数", "[76,0,4:语文]/[0,1,2:数]", 2, 1},
        {"chinese wrapping halfway", 77, 0, "语文", "[77,0,2:语]/[0,1,2:文]", 2, 1},
        {"ascii wrapping halfway", 78, 0, "abc", "[78,0,2:ab]/[0,1,1:c]", 1, 1},
        {"ambiguous glyph inside chinese", 0, 0, "语“文", "[0,0,4:语“?][4,0,2:文]", 6, 0},
        {"cut three-byte character inside chinese", 0, 0,
         "语\xe8\xaf"
         "文",
         "[0,0,2:语][2,0,1:?][3,0,1:?][4,0,2:文]", 6, 0},
    };
    for (const LayoutCase& c : cases) {
        Screen screen;
        // The start position has to be set before the layout, since lay_out carries on from the
        // model's cursor.
        screen.move(c.start_x, c.start_y);
        RecordingSink sink;
        screen.lay_out(c.text, sink);
        EXPECT_EQ(sink.ops, c.ops) << c.name;
        EXPECT_EQ(screen.cursor().x, c.end_x) << c.name;
        EXPECT_EQ(screen.cursor().y, c.end_y) << c.name;
    }
}

TEST(ScreenModel, ScrollingDropsTheTopRow) {
    ScriptedConsole console;
    // More than twice the height, so the rows wrap round more than once.
    for (int i = 0; i < 75; ++i) console_IO::print("line %d\n", i);
    EXPECT_EQ(console.row(0).substr(0, 7), "line 46");
    EXPECT_EQ(console.row(28).substr(0, 7), "line 74");
    EXPECT_EQ(console_IO::read_point().y, 29);
    EXPECT_EQ(console.row(29), std::string(80, ' '));
}

// The cells after text is written over other text: a wide glyph keeps its
// two cells, and a glyph written over half of one blanks the other half.
TEST(ScreenModel, CellsHoldGlyphsAndTheirHalves) {
    struct Case {
        const char* name;
        const char* first;  // laid out at column 0
        int x;              // where the second text starts
        const char* second;
        std::vector<std::string> cells;  // cells from 0, "" for a right half
    };
    // In "wide over two halves" the first text fills cells 0 to 3 with two glyphs. The new glyph
    // takes cells 1 and 2, which hits the right half of one and the left half of the other, so
    // cells 0 and 3 both turn blank.
    const std::vector<Case> cases = {
        {"wide glyph takes two cells", "语a", 0, "", {"语", "", "a", " "}},
        {"narrow over a right half blanks the left half", "语", 1, "b", {" ", "b", " ", " "}},
        {"narrow over a left half blanks the right half", "语", 0, "b", {"b", " ", " ", " "}},
        {"wide over two halves of two glyphs", "语文", 1, "数", {" ", "数", "", " "}},
        {"ambiguous glyphs are wide in the model", "“x", 0, "", {"“", "", "x", " "}},
        {"ascii run over two wide glyphs", "语文", 1, "bc", {" ", "b", "c", " "}},
        {"chinese run shifted over chinese", "a语文", 0, "数学", {"数", "", "学", "", " ", " "}},
    };
    for (const Case& c : cases) {
        // A new console per case starts from blank cells; text left by an earlier case would show
        // up in the cells expected to be spaces.
        ScriptedConsole console;
        console_IO::print("%s", c.first);
        console_IO::mouse_move(c.x, 0);
        console_IO::print("%s", c.second);
        // The length of the expected list decides how many cells are compared, so a case can look
        // past the end of its text to see that nothing spilled over.
        for (int x = 0; x < static_cast<int>(c.cells.size()); ++x)
            EXPECT_EQ(std::string(console_IO::screen().cell(x, 0).text()), c.cells[x])
                << c.name << ", cell " << x;
    }
}

// A wide glyph at a row's end, of each kind: Chinese is laid out in spans,
// the others one by one. From column 78 it fits; from column 79 it wraps
// whole and leaves that column blank.
TEST(ScreenModel, AWideGlyphAtTheRowsEndFitsOrWrapsWhole) {
    struct Case {
        const char* name;
        int narrow;  // ASCII glyphs before it
        int wide;    // how many of it follow
        // Cells 77 to 79 of the first row and 0 to 2 of the next: "*" the
        // glyph, "" its right half.
        std::vector<std::string> cells;
        int end_x, end_y;
    };
    const std::vector<Case> cases = {
        {"from column 78", 78, 1, {"a", "*", "", " ", " ", " "}, 0, 1},
        {"from column 79", 79, 1, {"a", "a", " ", "*", "", " "}, 2, 1},
        {"two after 77 narrow ones", 77, 2, {"*", "", " ", "*", "", " "}, 2, 1},
    };
    for (const std::string glyph : {"语", "“", "é", "😀"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(glyph + " " + c.name);
            std::string text(static_cast<size_t>(c.narrow), 'a');
            for (int i = 0; i < c.wide; ++i) text += glyph;
            Screen screen;
            RecordingSink sink;
            screen.lay_out(text, sink);
            for (int i = 0; i < 6; ++i) {
                const int x = i < 3 ? 77 + i : i - 3, y = i < 3 ? 0 : 1;
                const std::string& want = c.cells[static_cast<size_t>(i)];
                EXPECT_EQ(std::string(screen.cell(x, y).text()), want == "*" ? glyph : want)
                    << "cell " << x << "," << y;
            }
            EXPECT_EQ(screen.cursor().x, c.end_x);
            EXPECT_EQ(screen.cursor().y, c.end_y);
        }
    }
}

// Both cells of a wide glyph carry the colour, and restoring the colour affects later text without
// repainting cells already written.
TEST(ScreenModel, CellsKeepTheColourTheyWereWrittenInUntilCleared) {
    ScriptedConsole console;
    console_IO::set_color(green);
    console_IO::print("好");
    console_IO::restore_color();
    console_IO::print("x");
    EXPECT_EQ(console.color_at(0, 0), green);
    EXPECT_EQ(console.color_at(1, 0), green);
    EXPECT_EQ(console.color_at(2, 0), ScriptedConsole::kDefault);
    // Green is put in force again just before clearing, so the check can tell cells reset to the
    // default colour from cells blanked in the current one.
    console_IO::set_color(green);
    console_IO::clear_screen();
    EXPECT_EQ(console.row(0), std::string(80, ' '));
    EXPECT_EQ(console.color_at(0, 0), ScriptedConsole::kDefault);
    EXPECT_EQ(console_IO::read_point().x, 0);
}

// A refused move leaves the cursor where it was instead of clamping it to the edge. Valid columns
// are 0 to 79 and valid rows 0 to 29; the four targets step over the borders one at a time.
TEST(ConsoleIO, MouseMoveOutsideTheAreaIsRefused) {
    ScriptedConsole console;
    console_IO::mouse_move(10, 5);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{80, 5}, {-1, 5}, {10, 30}, {10, -1}}) {
        console_IO::mouse_move(x, y);
        EXPECT_EQ(console_IO::read_point().x, 10);
        EXPECT_EQ(console_IO::read_point().y, 5);
    }
    // The last cell of the area is still a valid target, which pins the limits from the inside.
    console_IO::mouse_move(79, 29);
    EXPECT_EQ(console_IO::read_point().x, 79);
}

// The blanking is a fixed run of 75 spaces from the cursor, not a fill to the row's end, and the
// cursor then goes to column 0 of the row it started on.
TEST(ConsoleIO, ClearLineBlanksSeventyFiveColumnsAndReturns) {
    ScriptedConsole console;
    console_IO::mouse_move(0, 3);
    console_IO::print("%s", std::string(79, 'x').c_str());
    console_IO::mouse_move(0, 3);
    console_IO::clear_line();
    // The x's filled columns 0 to 78. Blanking 0 to 74 leaves four of them at 75 to 78, and column
    // 79 was blank from the start.
    EXPECT_EQ(console.row(3), std::string(75, ' ') + "xxxx ");
    EXPECT_EQ(console_IO::read_point().x, 0);
    EXPECT_EQ(console_IO::read_point().y, 3);

    // Started further right it runs into the next row, as the console does.
    console_IO::mouse_move(0, 5);
    console_IO::print("%s", std::string(40, 'y').c_str());
    // From column 10, 70 of the 75 spaces fill the row up to column 79 and the other 5 land on
    // columns 0 to 4 of row 5, so its first y left is at column 5.
    console_IO::mouse_move(10, 4);
    console_IO::clear_line();
    EXPECT_EQ(console.row(5).substr(0, 6), "     y");
    EXPECT_EQ(console_IO::read_point().y, 4);

    // On the bottom row that next row is a new one: the area scrolls.
    console_IO::mouse_move(0, 29);
    console_IO::print("%s", std::string(20, 'z').c_str());
    console_IO::mouse_move(10, 29);
    // Throws away what was recorded so far, so that the next take holds the output of clear_line
    // alone.
    console.take();
    console_IO::clear_line();
    EXPECT_EQ(console.take(), std::string(70, ' ') + "\n" + std::string(5, ' ') + "{move 0,29}");
    // The old bottom row has moved up by one. Its first ten z's lay left of the cursor and
    // survive, the other ten were blanked before the scroll.
    EXPECT_EQ(console.row(28), std::string(10, 'z') + std::string(70, ' '));
    EXPECT_EQ(console.row(29), std::string(80, ' '));
    EXPECT_EQ(console_IO::read_point().x, 0);
    EXPECT_EQ(console_IO::read_point().y, 29);
}

// The reader skips bytes until a digit, collects digits, and uses up the byte that ends the
// number. A minus seen before the first digit makes the result negative even with a letter between
// them, as "-a7" shows. Without any digit the result is 0.
TEST(ConsoleIO, ReadTakesASignedNumberAndStopsAtEndOfInput) {
    struct Case {
        std::string input;
        int value;
        std::string left;  // what a second read still sees
    };
    // In "ab-12x9" the x ends the number and is consumed, so 9 is left. In "5-3" the minus comes
    // after a digit, so it merely ends the number and is lost, leaving a plain 3.
    const std::vector<Case> cases = {
        {"ab-12x9", -12, "9"}, {"-a7", -7, ""}, {"5-3", 5, "3"},   {"", 0, ""},
        {"abc-", 0, ""},       {"42", 42, ""},  {"语文 8", 8, ""}, {"0007z1", 7, "1"},
    };
    for (const Case& c : cases) {
        ScriptedConsole console;
        console.input(c.input);
        EXPECT_EQ(console_IO::read(), c.value) << c.input;
        std::string left;
        // Drains the scripted input byte by byte; -1 marks its end.
        for (int b; (b = console.read_byte()) != -1;) left.push_back(static_cast<char>(b));
        EXPECT_EQ(left, c.left) << c.input;
    }
}

// 3001 characters need many rows, and filled rows add line feeds to the recorded text. They are
// removed before the comparison, so the test is about completeness and not about layout.
TEST(ConsoleIO, LongTextIsPrintedWhole) {
    ScriptedConsole console;
    const std::string text(3000, 'z');
    console_IO::print("%s!", text.c_str());
    std::string shown = console.plain();
    shown.erase(std::remove(shown.begin(), shown.end(), '\n'), shown.end());  // wrapping
    EXPECT_EQ(shown, text + "!");
}

// What the C library makes of a format and its arguments.
std::string c_format(const char* format, ...) QQ_PRINTF(1, 2);
// The reference for the formatting tests. The result has to fit the 4096-byte buffer together with
// its terminator; the longest case here gives 1501 characters. A negative return from vsnprintf
// becomes an empty string.
std::string c_format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vector<char> text(4096);
    const int n = std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    return std::string(text.data(), static_cast<size_t>(std::max(n, 0)));
}

const std::string kLongText(1500, 'y');  // more than print formats on the stack

TEST(ConsoleIO, PrintFormatsAsTheCLibraryDoes) {
    struct Case {
        const char* call;
        void (*print)();
        std::string expected;
    };
// One argument list serves three times: as the case's name, as a deferred call to print, and as
// the C library's answer, worked out while the table is built. The lambda captures nothing,
// because it has to convert to a plain function pointer, so arguments must be constants or objects
// at namespace scope such as kLongText.
#define QQ_PRINT_CASE(...)                                                          \
    {                                                                               \
#__VA_ARGS__, [] { console_IO::print(__VA_ARGS__); }, c_format(__VA_ARGS__) \
    }
    const std::vector<Case> cases = {
        QQ_PRINT_CASE("Day %3d:\n", 7),
        QQ_PRINT_CASE("%d|%2d|%3d|%12d", 0, 5, -5, 42),
        QQ_PRINT_CASE("%2d|%3d", 123, -1234),  // wider than the field
        QQ_PRINT_CASE("%d %d", INT_MIN, INT_MAX),
        QQ_PRINT_CASE("    %s水平+%d\n", "语文", 2),
        QQ_PRINT_CASE("100%% %s", "done"),
        // Conversions the game does not use, after ones it does.
        QQ_PRINT_CASE("%d|%-4d|%04d", 42, 42, 42),
        QQ_PRINT_CASE("%d %5.1f", 3, 2.25),
        QQ_PRINT_CASE("%s %x", "hex", 255u),
        // Too long for the first try, after and before a number.
        QQ_PRINT_CASE("%d%s", 1, kLongText.c_str()),
        QQ_PRINT_CASE("%s%d", kLongText.c_str(), 2),
    };
#undef QQ_PRINT_CASE
    for (const Case& c : cases) {
        std::string expected;
        {
            // The reference text goes through a console too, as a single string, so that it picks
            // up the same line feeds at column 80 as the call under test. The inner block ends
            // this console's life before the next one is created.
            ScriptedConsole console;
            console_IO::print("%s", c.expected.c_str());
            expected = console.transcript();
        }
        ScriptedConsole console;
        c.print();
        EXPECT_EQ(console.transcript(), expected) << c.call;
    }
}

// The transcript keeps marks, text and pauses in one sequence, so a colour set too late or a pause
// out of place changes the string.
TEST(ConsoleIO, ColourMarksAndPausesReachTheBackendInOrder) {
    ScriptedConsole console;
    console_IO::set_color(green);
    console_IO::print("好");
    console_IO::pause(100);
    console_IO::restore_color();
    EXPECT_EQ(console.transcript(), "{green}好{pause 100}{default}");
    EXPECT_EQ(console.color_at(0, 0), green);
    EXPECT_EQ(console.color_at(1, 0), green);
    EXPECT_TRUE(console.default_color_in_force());
}

TEST(ConsoleIO, FullScreenSeedsFromTheClockAndTakesTheDefaultColour) {
    ScriptedConsole console;
    console.startup_color = 0x1E;  // not what the game assumes before it asks
    std::time_t (*saved)(std::time_t*) = seed_clock;
    // The replacement clock captures nothing, since seed_clock is a plain function pointer. It is
    // put back right after the call so that later code sees the usual clock.
    seed_clock = [](std::time_t*) -> std::time_t { return 4242; };
    console_IO::full_screen();
    seed_clock = saved;
    // The draw is taken before rand_sequence is called, so the result does not depend on whether
    // building the reference sequence touches the generator.
    const int first = qq::rand();
    EXPECT_EQ(first, rand_sequence(4242, 1)[0]);
    EXPECT_EQ(wOldColorAttrs, 0x1E);
    // This colour is a global that outlives the test, so it is set back for the tests that follow.
    wOldColorAttrs = milk;
}

// A GBK backend that draws the model's cells once set up, as the Windows
// console does: what each run brings it, "[bytes]" a run.
class CellsOnceSetUp final : public console_IO::QuietBackend {
  public:
    console_IO::Encoding encoding() const override { return console_IO::Encoding::gbk; }
    std::uint16_t setup() override {
        set_up = true;
        return milk;
    }
    bool draws_cells() const override { return set_up; }
    void text(const console_IO::TextRun& run) override {
        runs += "[" + std::string(run.bytes) + "]";
    }

    bool set_up = false;
    std::string runs;
};

// Nothing is encoded for a backend that draws cells; the log is still
// written in its encoding.
TEST(ConsoleIO, ABackendThatDrawsCellsGetsNoBytesAndTheLogStillGetsItsEncoding) {
    for (const bool logged : {false, true}) {
        CellsOnceSetUp backend;
        console_IO::set_backend(&backend);
        std::FILE* log = logged ? std::tmpfile() : nullptr;
        console_IO::set_log(log);
        console_IO::print("好");  // before set-up: bytes, as to a transcript
        console_IO::full_screen();
        console_IO::print("好a");
        console_IO::set_log(nullptr);
        console_IO::set_backend(nullptr);
        wOldColorAttrs = milk;
        EXPECT_EQ(backend.runs, "[\xba\xc3][]") << logged;
        if (!logged) continue;
        std::rewind(log);
        char bytes[16] = {};
        const std::size_t n = std::fread(bytes, 1, sizeof bytes, log);
        std::fclose(log);
        EXPECT_EQ(std::string(bytes, n),
                  "\xba\xc3\xba\xc3"
                  "a");
    }
}

// The one scripted key satisfies the first wait. After that, waiting for a key and reading the
// mouse both throw ScriptError, which turns an endless wait into a test failure.
TEST(ScriptedConsoleTest, FailsInsteadOfHangingWhenTheScriptRunsOut) {
    ScriptedConsole console;
    console.key();
    console_IO::wait_press();
    EXPECT_THROW(console_IO::wait_press(), ScriptError);
    EXPECT_THROW(console_IO::read_mouse(), ScriptError);
}

// A scripted hold counts as often as it says, then lets the button go (on
// the allocation screen, the one where a held button counts again).
TEST(ScriptedConsoleTest, AHeldButtonCountsAsOftenAsScripted) {
    ScriptedConsole console;
    console_IO::mouse_move(0, 2);
    for (const char* name : {"语文", "数学", "英语", "综合"})
        console_IO::print("                       %s点数：   -   0  +\n", name);
    console_IO::print("                              开始！\n");
    console_IO::set_click_wait(console_IO::ClickWait::allocation);
    console.hold(43, 2, 3).click(1, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(console_IO::read_mouse().x, 43);
        console_IO::pause(100);
    }
    EXPECT_EQ(console_IO::read_mouse().x, 1);
}

}  // namespace
