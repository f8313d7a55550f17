// The input decoder: every sequence is fed whole and one byte at a time,
// and both ways must give the same events.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/input.h"

using namespace console_IO;

namespace {

const char* key_name(Key k) {
    switch (k) {
        case Key::text:
            return "text";
        case Key::escape:
            return "escape";
        case Key::alt:
            return "alt";
        case Key::up:
            return "up";
        case Key::down:
            return "down";
        case Key::right:
            return "right";
        case Key::left:
            return "left";
        case Key::home:
            return "home";
        case Key::end:
            return "end";
        case Key::insert:
            return "insert";
        case Key::del:
            return "del";
        case Key::page_up:
            return "page_up";
        case Key::page_down:
            return "page_down";
        // A prefix, not a whole name: describe() appends the number, so function_key 12 comes out
        // as "key F12".
        case Key::function:
            return "F";
        case Key::back_tab:
            return "back_tab";
        case Key::other:
            return "other";
    }
    // Reached when the value matches no enumerator. The switch has no default, so a compiler that
    // warns about unhandled enumerators can point out a Key added later.
    return "?";
}

const char* button_name(MouseButton b) {
    switch (b) {
        case MouseButton::left:
            return "left";
        case MouseButton::middle:
            return "middle";
        case MouseButton::right:
            return "right";
        // Expected for motion with no button held and for an X10 release, which doesn't say which
        // button went up.
        case MouseButton::none:
            return "none";
        case MouseButton::wheel_up:
            return "wheel_up";
        case MouseButton::wheel_down:
            return "wheel_down";
        case MouseButton::other:
            return "other";
    }
    return "?";
}

const char* action_name(MouseAction a) {
    switch (a) {
        case MouseAction::press:
            return "press";
        case MouseAction::release:
            return "release";
        case MouseAction::motion:
            return "motion";
    }
    return "?";
}

// Flattens an event to one string so that a table row can be compared as a plain list and a
// failure reads well. Just the fields that belong to the kind are used; the event's length is left
// out, so the tables don't check it directly.
std::string describe(const InputEvent& e) {
    switch (e.kind) {
        case InputEvent::Kind::need_more:
            return "need_more";
        case InputEvent::Kind::invalid:
            return "invalid";
        case InputEvent::Kind::key: {
            std::string s = std::string("key ") + key_name(e.key);
            if (e.key == Key::function) s += std::to_string(e.function_key);
            if (e.key == Key::text) {
                // Large enough for any 32-bit value: three characters of " U+", at most eight hex
                // digits and the terminating null make 12. The 04 is a minimum width, so U+1F600
                // keeps its five digits.
                char ch[16];
                std::snprintf(ch, sizeof ch, " U+%04X", static_cast<unsigned>(e.ch));
                s += ch;
            }
            return s;
        }
        case InputEvent::Kind::mouse:
            return std::string("mouse ") + button_name(e.mouse.button) + " " +
                   action_name(e.mouse.action) + " " + std::to_string(e.mouse.x) + "," +
                   std::to_string(e.mouse.y);
        // A tap has no button or action to print; its cell travels in the same mouse fields as a
        // click's.
        case InputEvent::Kind::tap:
            return "tap " + std::to_string(e.mouse.x) + "," + std::to_string(e.mouse.y);
    }
    return "?";
}

// Drains the decoder now, then again once the escape timeout has passed.
void drain(InputDecoder& d, std::int64_t now, std::vector<std::string>& out) {
    // need_more is the one way out and is not recorded, so the loop relies on next() using up
    // input with every other kind it returns.
    for (;;) {
        InputEvent e = d.next(now);
        if (e.kind == InputEvent::Kind::need_more) break;
        out.push_back(describe(e));
    }
}

// Feeds everything at one moment and drains twice. With a lone ESC the first drain yields nothing,
// because more bytes could still follow, and the second yields "key escape".
std::vector<std::string> decode_whole(const std::string& bytes, Encoding enc) {
    InputDecoder d(enc);
    std::vector<std::string> out;
    d.feed(bytes, 1000);
    drain(d, 1000, out);
    // Moves the clock to exactly the timeout after the feed, which is enough to resolve whatever
    // was held back.
    drain(d, 1000 + kEscapeTimeoutMs, out);
    return out;
}

// Drains after each byte, so the decoder must hold back every unfinished prefix: for ESC [ A, fed
// at 1000, 1001 and 1002, the first two drains must give nothing and the third "key up".
std::vector<std::string> decode_bytewise(const std::string& bytes, Encoding enc) {
    InputDecoder d(enc);
    std::vector<std::string> out;
    std::int64_t now = 1000;
    for (char c : bytes) {
        d.feed(std::string(1, c), now);
        drain(d, now, out);
        now += 1;  // well inside the timeout: a sequence typed by a terminal
    }
    // The loop has already moved the clock 1 ms past the last byte, so this drain comes one
    // millisecond after the timeout has run out.
    drain(d, now + kEscapeTimeoutMs, out);
    return out;
}

// One row of the table. Both ways of feeding are held to the same list of events, so a row can't
// describe a result that depends on how the bytes were split.
struct Case {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    // Built from literals, which end at the first zero byte; a row that needs a NUL in its input
    // must give the length explicitly.
    std::string bytes;
    std::vector<std::string> events;
    Encoding enc = Encoding::utf8;
};

const std::string ESC = "\x1b";

// A hex escape takes in all the hex digits after it, so "\xff" and "a" are separate literals;
// joined they would be one escape. Mouse cells are expected zero-based: the X10 byte 0xff is 255,
// less 32 gives 223 on the wire and 222 in the event. An SGR button code adds flags to the button:
// 35 is 32 for motion plus 3 for no button. Rows that end in the middle of a sequence get their
// last event from the drain after the timeout.
std::vector<Case> cases() {
    return {
        // Keys
        {"letter", "a", {"key text U+0061"}},
        {"ctrl_c_is_a_key", "\x03", {"key text U+0003"}},
        {"enter_and_space", "\r ", {"key text U+000D", "key text U+0020"}},
        {"tab_and_line_feed", "\t\n", {"key text U+0009", "key text U+000A"}},
        {"plus_minus_equals", "+-=", {"key text U+002B", "key text U+002D", "key text U+003D"}},
        {"utf8_character_is_one_key", "中", {"key text U+4E2D"}},
        {"utf8_two_and_four_bytes", "é😀", {"key text U+00E9", "key text U+1F600"}},
        // An overlong form is one key but never the ASCII character it spells.
        {"utf8_overlong_plus",
         "\xe0\x80\xab"
         "\xc1\xab",
         {"key text U+FFFD", "invalid", "invalid"}},
        {"utf8_surrogate", "\xed\xa0\x80", {"key text U+FFFD"}},
        {"utf8_beyond_unicode", "\xf4\x90\x80\x80", {"key text U+FFFD"}},
        {"gbk_character_is_one_key", "\xd6\xd0", {"key text U+0000"}, Encoding::gbk},
        {"gbk_ascii_is_its_byte", "y", {"key text U+0079"}, Encoding::gbk},
        {"lone_escape_after_timeout", ESC, {"key escape"}},
        {"two_escapes", ESC + ESC, {"key escape", "key escape"}},
        {"alt_letter", ESC + "x", {"key alt"}},
        {"alt_cut_short_is_a_key", ESC + "[", {"key alt"}},
        {"arrows_csi",
         ESC + "[A" + ESC + "[B" + ESC + "[C" + ESC + "[D",
         {"key up", "key down", "key right", "key left"}},
        {"arrows_ss3", ESC + "OA" + ESC + "OD", {"key up", "key left"}},
        {"ctrl_arrow", ESC + "[1;5C", {"key right"}},
        {"home_end",
         ESC + "[H" + ESC + "[F" + ESC + "[1~" + ESC + "[4~",
         {"key home", "key end", "key home", "key end"}},
        {"editing_keys",
         ESC + "[2~" + ESC + "[3~" + ESC + "[5~" + ESC + "[6~",
         {"key insert", "key del", "key page_up", "key page_down"}},
        {"function_keys",
         ESC + "OP" + ESC + "OS" + ESC + "[15~" + ESC + "[21~" + ESC + "[24~",
         {"key F1", "key F4", "key F5", "key F10", "key F12"}},
        {"shifted_f1", ESC + "[1;2P", {"key F1"}},
        {"shift_tab", ESC + "[Z" + ESC + "OZ", {"key back_tab", "key back_tab"}},
        {"unknown_sequence_is_consumed_whole",
         ESC + "[99;7z" + "a",
         {"key other", "key text U+0061"}},

        // SGR mouse reports, 1-based on the wire
        {"left_press_top_left", ESC + "[<0;1;1M", {"mouse left press 0,0"}},
        {"left_release", ESC + "[<0;37;3m", {"mouse left release 36,2"}},
        {"left_held_motion", ESC + "[<32;44;3M", {"mouse left motion 43,2"}},
        {"motion_without_button", ESC + "[<35;10;10M", {"mouse none motion 9,9"}},
        {"middle_and_right",
         ESC + "[<1;5;6M" + ESC + "[<2;5;6M",
         {"mouse middle press 4,5", "mouse right press 4,5"}},
        {"wheel",
         ESC + "[<64;5;5M" + ESC + "[<65;5;5M",
         {"mouse wheel_up press 4,4", "mouse wheel_down press 4,4"}},
        {"extra_buttons", ESC + "[<128;5;5M", {"mouse other press 4,4"}},
        {"ctrl_left_is_left", ESC + "[<16;8;30M", {"mouse left press 7,29"}},
        {"beyond_223", ESC + "[<0;300;250M", {"mouse left press 299,249"}},
        {"absurd_number_clamped",
         ESC + "[<0;123456789012345678901;5M",
         {"mouse left press 9998,4"}},
        {"click_then_key",
         ESC + "[<0;8;30M" + ESC + "[<0;8;30m" + "k",
         {"mouse left press 7,29", "mouse left release 7,29", "key text U+006B"}},

        // Legacy X10 reports: value + 32 in one byte
        {"x10_left_press", ESC + "[M" + "\x20\x21\x21", {"mouse left press 0,0"}},
        {"x10_release", ESC + "[M" + "\x23\x2a\x2b", {"mouse none release 9,10"}},
        {"x10_far_cell", ESC + "[M" + "\x20\xff\xff", {"mouse left press 222,222"}},
        {"x10_cut_short", ESC + "[M" + "\x20\x21", {"invalid"}},
        // A byte that cannot be part of a report is a key of its own, at
        // once and however the bytes arrive.
        {"x10_broken_by_control", ESC + "[M" + "\x05", {"invalid", "key text U+0005"}},
        {"x10_broken_by_escape",
         ESC + "[M`" + ESC + "[A",
         {"invalid", "key text U+0060", "key up"}},

        // Malformed reports: consumed, never a click
        {"two_numbers", ESC + "[<0;1M", {"invalid"}},
        {"four_numbers", ESC + "[<0;1;1;1M", {"invalid"}},
        {"empty_number", ESC + "[<;1;1M", {"invalid"}},
        {"zero_column", ESC + "[<0;0;5M", {"invalid"}},
        {"zero_row", ESC + "[<0;5;0m", {"invalid"}},
        {"colon_separator", ESC + "[<0:1;1M", {"invalid"}},
        {"button_code_too_large", ESC + "[<256;1;1M", {"invalid"}},
        {"wrong_final_byte", ESC + "[<0;1;1X", {"invalid"}},
        {"truncated_report", ESC + "[<0;8;3", {"invalid"}},
        {"truncated_then_arrow", ESC + "[<0;8" + ESC + "[A", {"invalid", "key up"}},
        {"truncated_then_enter", ESC + "[<0;8\r", {"invalid", "key text U+000D"}},
        {"truncated_then_report",
         ESC + "[<0;8;" + ESC + "[<0;2;3M",
         {"invalid", "mouse left press 1,2"}},

        // Bytes that are not text
        {"invalid_utf8_lead",
         "\xff"
         "a",
         {"invalid", "key text U+0061"}},
        {"stray_continuation", "\x80", {"invalid"}},
        {"truncated_utf8", "\xe4\xb8", {"invalid"}},
        {"utf8_broken_by_ascii",
         "\xe4"
         "a",
         {"invalid", "key text U+0061"}},
        {"gbk_lead_alone", "\xd6", {"invalid"}, Encoding::gbk},
    };
}

// Holds no state of its own; it ties the two tests below to the table, so each row runs once whole
// and once byte by byte.
class DecodeTable : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeTable, WholeChunk) {
    const Case& c = GetParam();
    EXPECT_EQ(decode_whole(c.bytes, c.enc), c.events);
}

TEST_P(DecodeTable, ByteByByte) {
    const Case& c = GetParam();
    EXPECT_EQ(decode_bytewise(c.bytes, c.enc), c.events);
}

INSTANTIATE_TEST_SUITE_P(Input, DecodeTable, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Without this function the tests would be numbered by position, and
                             // inserting a row would rename those after it.
                             return info.param.name;
                         });

// Follows the timer that decides when ESC stops being the start of a sequence. The offsets used
// here presuppose a timeout longer than 40 ms.
TEST(InputDecoder, HeldBackSequenceWaitsForItsTimeout) {
    InputDecoder d;
    EXPECT_EQ(d.wait_ms(0), -1);  // nothing buffered: block as long as you like

    d.feed(ESC, 1000);
    EXPECT_EQ(d.wait_ms(1000), kEscapeTimeoutMs);
    // One millisecond short of the timeout the ESC is still held back.
    EXPECT_EQ(d.next(1000 + kEscapeTimeoutMs - 1).kind, InputEvent::Kind::need_more);
    EXPECT_EQ(d.wait_ms(1000 + 40), kEscapeTimeoutMs - 40);

    // The rest of the sequence arrives late but before the timeout: the
    // timer runs from the latest byte, so it is not cut in two.
    d.feed("[", 1000 + kEscapeTimeoutMs - 1);
    // By now the ESC is older than the timeout, but "[" is just 11 ms old. A timer started at the
    // first byte would have given an Alt key here.
    EXPECT_EQ(d.next(1000 + kEscapeTimeoutMs + 10).kind, InputEvent::Kind::need_more);
    d.feed("B", 1000 + kEscapeTimeoutMs + 20);
    // Zero means an event can be taken without waiting, since the sequence is complete.
    EXPECT_EQ(d.wait_ms(1000 + kEscapeTimeoutMs + 20), 0);
    EXPECT_EQ(describe(d.next(1000 + kEscapeTimeoutMs + 20)), "key down");
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(d.wait_ms(5000), -1);
}

// finish() does the work of the timeout: 1 ms after the feed the cut-off report is still held
// back, and at the same moment after finish() it is one invalid event that uses up all its bytes.
TEST(InputDecoder, EndOfInputResolvesAtOnce) {
    InputDecoder d;
    d.feed(ESC + "[<0;5", 0);
    EXPECT_EQ(d.next(1).kind, InputEvent::Kind::need_more);
    d.finish();
    EXPECT_EQ(d.wait_ms(1), 0);
    EXPECT_EQ(describe(d.next(1)), "invalid");
    EXPECT_TRUE(d.empty());
}

TEST(InputDecoder, RawBytesForNumberReading) {
    InputDecoder d;
    d.feed("-12x", 0);
    std::string got;
    // Kept as an int until it has been compared with -1, the end mark; narrowing it first could
    // confuse the mark with a byte of 0xff.
    for (int b; (b = d.take_byte()) != -1;) got += static_cast<char>(b);
    EXPECT_EQ(got, "-12x");
    EXPECT_EQ(d.take_byte(), -1);
}

// A number of 21 digits is clamped and still clicks, as the table shows. With 500 digits the
// report as a whole is too long and must be dropped.
TEST(InputDecoder, OverlongSequenceIsGarbageNotAClick) {
    std::string flood = ESC + "[<0;" + std::string(500, '1') + ";1M";
    for (const auto& events :
         {decode_whole(flood, Encoding::utf8), decode_bytewise(flood, Encoding::utf8)}) {
        // Must be an ASSERT: front() on an empty vector is undefined.
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), "invalid");
        // rfind from position 0 can match only at the start, so this asks whether the event begins
        // with "mouse". What the tail of the flood turns into is otherwise left open.
        for (const auto& e : events) EXPECT_EQ(e.rfind("mouse", 0), std::string::npos) << e;
    }
}

// Random bytes: every resolved event moves forward and stays in bounds, so
// the reading loop can neither stall nor run past the buffer.
TEST(InputDecoder, RandomBytesAlwaysMakeProgress) {
    std::srand(12345);
    // Mostly bytes that start, continue, end or break a sequence, since evenly spread bytes would
    // seldom form one. Elements are one byte wide, so sizeof is also their count.
    const unsigned char alphabet[] = {0x1b, '[', '<', 'O',  'M',  'm',  ';',  '0',  '1',  '9',
                                      '~',  'A', 'a', 0x80, 0xc3, 0xe4, 0xff, 0x00, 0x20, 0x7f};
    for (int round = 0; round < 2000; ++round) {
        std::string s;
        int len = 1 + std::rand() % 40;
        for (int i = 0; i < len; ++i)
            s += static_cast<char>(alphabet[std::rand() % sizeof alphabet]);
        for (Encoding enc : {Encoding::utf8, Encoding::gbk}) {
            std::string_view rest = s;
            while (!rest.empty()) {
                // The true says that no more input will come, so the decoder has to decide on what
                // it has and need_more is not an acceptable answer.
                InputEvent e = decode_input(rest, true, enc);
                ASSERT_NE(e.kind, InputEvent::Kind::need_more);
                // A length of 0 would leave rest unchanged and loop for ever; a length beyond rest
                // would make remove_prefix undefined. ASSERT leaves the test before either can
                // happen.
                ASSERT_GE(e.length, 1u);
                ASSERT_LE(e.length, rest.size());
                rest.remove_prefix(e.length);
            }
        }
    }
}

}  // namespace
