// The game's two waits, in virtual time: what a player types and clicks
// arrives as bytes at given milliseconds, through the real decoder, while
// the game waits for keys and clicks and pauses between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/click_layout.h"
#include "console/click_wait.h"
#include "console/input.h"
#include "console/input_waits.h"
#include "console/read_budget.h"
#include "console/screen.h"

using console_IO::InputDecoder;
using console_IO::InputEvent;
using console_IO::InputWaits;
using console_IO::Screen;

namespace {

// Bytes that reach the game at a given time.
struct Arrival {
    std::int64_t at;
    std::string bytes;
};

// Thrown where a real backend would end the game or wait for ever.
struct InputEnded {};
struct WaitsForEver {};

// The bytes of a backend's input: each arrival is read once the clock
// reaches it, and the clock moves on only while the waits read.
class TimedInput final : public InputWaits::Source {
  public:
    TimedInput(std::vector<Arrival> arrivals, std::int64_t end_at)
        : arrivals_(arrivals.begin(), arrivals.end()), end_at_(end_at) {}

    std::int64_t now = 0;
    const InputWaits* waits = nullptr;
    const Screen* screen = nullptr;
    std::vector<std::optional<coordinate>> carets;  // at each settle with a caret

    InputEvent next_event() override { return decoder_.next(now); }
    bool read(int timeout_ms) override {
        const std::int64_t until =
            timeout_ms < 0 ? std::numeric_limits<std::int64_t>::max() : now + timeout_ms;
        if (!arrivals_.empty() && arrivals_.front().at <= until) {
            now = std::max(now, arrivals_.front().at);
            // Everything there by then is read at once.
            while (!arrivals_.empty() && arrivals_.front().at <= now) {
                decoder_.feed(arrivals_.front().bytes, now);
                arrivals_.pop_front();
            }
            return true;
        }
        if (end_at_ >= 0 && end_at_ <= until) {
            now = std::max(now, end_at_);
            ended_ = true;
            decoder_.finish();
            return false;
        }
        if (timeout_ms < 0) throw WaitsForEver{};
        now = until;
        return false;
    }
    int held_back_ms() const override { return decoder_.wait_ms(now); }
    bool ended() const override { return ended_; }
    void settle(bool caret) override {
        if (caret) carets.push_back(waits->caret());
    }
    [[noreturn]] void end_of_input() override { throw InputEnded{}; }

  private:
    std::deque<Arrival> arrivals_;
    std::int64_t end_at_;  // -1: the input never ends
    bool ended_ = false;
    InputDecoder decoder_;
};

// ---- What the player does -------------------------------------------------

std::string sgr(int button, coordinate at, char final) {
    return "\x1b[<" + std::to_string(button) + ";" + std::to_string(at.x + 1) + ";" +
           std::to_string(at.y + 1) + final;
}
std::string press(coordinate at) {
    return sgr(0, at, 'M');
}
std::string release(coordinate at) {
    return sgr(0, at, 'm');
}
std::string click(coordinate at) {
    return press(at) + release(at);
}
// A terminal without SGR reports: the release names no button.
std::string x10(int button, coordinate at) {
    return std::string("\x1b[M") + static_cast<char>(32 + button) +
           static_cast<char>(32 + at.x + 1) + static_cast<char>(32 + at.y + 1);
}

const coordinate kPlus = click_layout::plus_of(0);
const coordinate kElsewhere{1, 1};
const std::string kDown = "\x1b[B";
const std::string kRight = "\x1b[C";

// ---- What the game does ---------------------------------------------------

// The screens the keyboard answers look at.
enum class Shows { nothing, allocation, question };

struct Step {
    enum Kind { click, key, pause, show } kind;
    int ms = 0;
    Shows shows = Shows::nothing;  // for show: the game draws this screen
};
const Step kClick{Step::click};
const Step kKey{Step::key};
Step pause(int ms) {
    return {Step::pause, ms};
}
Step show(Shows shows) {
    return {Step::show, 0, shows};
}
// The allocation screen's loop: a click, a redraw, 100 ms, n times.
std::vector<Step> clicks_with_pauses(int n) {
    std::vector<Step> steps;
    for (int i = 0; i < n; ++i) steps.insert(steps.end(), {kClick, pause(100)});
    return steps;
}

class NoSink final : public console_IO::LayoutSink {
  public:
    void run(int, int, int, std::string_view, bool) override {}
    void line_feed() override {}
};

Screen screen_showing(Shows shows) {
    Screen screen;
    NoSink sink;
    if (shows == Shows::allocation) {
        const char* labels[] = {"语文", "数学", "英语", "综合"};
        screen.move(0, click_layout::kFirstSubjectRow);
        for (const char* label : labels)
            screen.lay_out("                       " + std::string(label) + "点数：   -   0  +\n",
                           sink);
        screen.lay_out("                              开始！\n", sink);
    } else if (shows == Shows::question) {
        screen.move(0, click_layout::kPromptRow);
        screen.lay_out(click_layout::kPrompt, sink);
    }
    return screen;
}

// What the game says before a click wait on that screen.
console_IO::ClickWait said(Shows shows) {
    return shows == Shows::allocation ? console_IO::ClickWait::allocation
           : shows == Shows::question ? console_IO::ClickWait::question
                                      : console_IO::ClickWait::none;
}

std::string at(coordinate cell, std::int64_t ms) {
    return std::to_string(cell.x) + "," + std::to_string(cell.y) + "@" + std::to_string(ms);
}
std::string at(const char* what, std::int64_t ms) {
    return what + ("@" + std::to_string(ms));
}

struct Case {
    const char* name;
    Shows shows;  // at first
    std::vector<Arrival> input;
    std::int64_t end_at;  // -1: the input stays open
    std::vector<Step> game;
    // What each wait returned and when: "x,y@ms", "key@ms", then "end@ms"
    // where the input ended the game, "for ever@ms" where it would wait
    // for input that never comes.
    std::vector<std::string> waits;
    // The rows the cursor was put on at the allocation screen's reads.
    std::vector<int> caret_rows = {};
};

TEST(InputWaits, ClickAndKeyRulesInVirtualTime) {
    const std::vector<Case> cases = {
        // Clicks and the button held down.
        {"a click over before the wait began does not count",
         Shows::nothing,
         {{20, click({4, 4})}, {200, click({7, 8})}},
         -1,
         {pause(100), kClick},
         {at({7, 8}, 200)}},
        {"a quick click counts once; the next wait needs a new press",
         Shows::nothing,
         {{50, click(kPlus)}, {400, press(kElsewhere)}},
         -1,
         {kClick, kClick},
         {at(kPlus, 50), at(kElsewhere, 400)}},
        {"a press still down when the wait begins counts at once",
         Shows::nothing,
         {{50, press(kPlus)}, {150, release(kPlus)}},
         -1,
         {pause(100), kClick, pause(100), kClick},
         {at(kPlus, 100), at("for ever", 200)}},
        {"a held button counts again after 400 ms, then every 100, where it was dragged",
         Shows::allocation,
         {{0, press(kPlus)},
          {520, sgr(32, {kPlus.x + 1, kPlus.y}, 'M')},
          {650, release(kPlus)},
          {1000, click(kElsewhere)}},
         -1,
         {kClick, kClick, kClick, kClick, kClick},
         {at(kPlus, 0), at(kPlus, 400), at(kPlus, 500), at({kPlus.x + 1, kPlus.y}, 600),
          at(kElsewhere, 1000)}},
        {"held for a second on the allocation screen: seven counts",
         Shows::allocation,
         {{50, press(kPlus)}, {1050, release(kPlus)}, {1400, click(kElsewhere)}},
         -1,
         clicks_with_pauses(8),
         {at(kPlus, 50), at(kPlus, 450), at(kPlus, 550), at(kPlus, 650), at(kPlus, 750),
          at(kPlus, 850), at(kPlus, 950), at(kElsewhere, 1400)}},
        {"an ordinary 300 ms click on the allocation screen counts once",
         Shows::allocation,
         {{50, press(kPlus)}, {350, release(kPlus)}, {700, click(kElsewhere)}},
         -1,
         clicks_with_pauses(2),
         {at(kPlus, 50), at(kElsewhere, 700)}},
        {"a release that names no button (X10) lets the button go",
         Shows::allocation,
         {{50, x10(0, kPlus)}, {120, x10(3, kPlus)}, {800, x10(0, kElsewhere)}},
         -1,
         clicks_with_pauses(2),
         {at(kPlus, 50), at(kElsewhere, 800)}},
        {"other buttons and the wheel are not clicks",
         Shows::nothing,
         {{10, sgr(2, {5, 5}, 'M') + sgr(2, {5, 5}, 'm') + sgr(64, {5, 5}, 'M')},
          {30, sgr(1, {5, 5}, 'M')},
          {50, press({9, 9})}},
         -1,
         {kClick},
         {at({9, 9}, 50)}},
        // A press whose release never came answers nothing later.
        {"held from the allocation screen, it counts no more at a question",
         Shows::allocation,
         {{0, press(kPlus)}, {3000, click(click_layout::kYesClick)}},
         -1,
         {kClick, pause(100), kClick, show(Shows::question), kClick},
         {at(kPlus, 0), at(kPlus, 400), at(click_layout::kYesClick, 3000)}},
        {"held over ( Yes ) it answers one question, not the next",
         Shows::question,
         {{10, press(click_layout::kYesClick)}, {700, "k"}, {5000, click(click_layout::kNoClick)}},
         -1,
         {kClick, kKey, kClick},
         {at(click_layout::kYesClick, 10), at("key", 700), at(click_layout::kNoClick, 5000)}},
        {"pressed during a key wait and held, it does not answer the question after",
         Shows::nothing,
         {{10, press(click_layout::kYesClick)}, {20, "k"}, {4000, click(click_layout::kNoClick)}},
         -1,
         {kKey, show(Shows::question), pause(100), kClick},
         {at("key", 20), at(click_layout::kNoClick, 4000)}},
        {"pressed while the question is drawn and still held, it answers it",
         Shows::question,
         {{50, press(click_layout::kNoClick)}},
         -1,
         {pause(100), kClick},
         {at(click_layout::kNoClick, 100)}},
        // Keys.
        {"keys typed earlier end a key wait at once, and all of them are taken",
         Shows::nothing,
         {{0, "ab\x1b[A\x03"}, {500, "z"}},
         -1,
         {pause(100), kKey, kKey},
         {at("key", 100), at("key", 500)}},
        {"mouse reports are not keys",
         Shows::nothing,
         {{10, click({5, 5})}, {400, "z"}},
         -1,
         {kKey},
         {at("key", 400)}},
        {"a lone Escape is a key once its sequence has timed out",
         Shows::nothing,
         {{10, "\x1b"}},
         -1,
         {kKey},
         {at("key", 10 + console_IO::kEscapeTimeoutMs)}},
        {"keys during a click wait stay for the next key wait",
         Shows::nothing,
         {{10, "k"}, {50, click({3, 3})}},
         -1,
         {kClick, kKey},
         {at({3, 3}, 50), at("key", 50)}},
        {"on the allocation screen the keys click: Down, then Right on 数学's plus",
         Shows::allocation,
         {{50, kDown}, {250, kRight}},
         -1,
         {kClick},
         {at(click_layout::plus_of(1), 250)},
         {click_layout::kFirstSubjectRow, click_layout::kFirstSubjectRow + 1}},
        {"at a question y and n answer; other keys stay for the next key wait",
         Shows::question,
         {{10, "x"}, {20, "n"}},
         -1,
         {kClick, kKey},
         {at(click_layout::kNoClick, 20), at("key", 20)}},
        // The end of the input.
        {"the input ends at a key wait", Shows::nothing, {}, 100, {kKey}, {at("end", 100)}},
        {"keys that came before the end still count",
         Shows::nothing,
         {{10, "k"}},
         10,
         {kKey, kKey},
         {at("key", 10), at("end", 10)}},
        {"the button held when the input ends: the press counts, no repeat",
         Shows::nothing,
         {{0, press(kPlus)}},
         0,
         {kClick, pause(100), kClick},
         {at(kPlus, 0), at("end", 100)}},
        {"the input ends while a repeat is awaited: none comes",
         Shows::nothing,
         {{0, press(kPlus)}},
         200,
         {kClick, kClick},
         {at(kPlus, 0), at("end", 200)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen = screen_showing(c.shows);
        TimedInput input(c.input, c.end_at);
        console_IO::set_click_wait(said(c.shows));
        InputWaits waits([&input] { return input.now; });
        input.waits = &waits;
        input.screen = &screen;
        std::vector<std::string> seen;
        try {
            for (const Step& step : c.game) {
                if (step.kind == Step::pause) {
                    input.now += step.ms;
                } else if (step.kind == Step::show) {
                    screen = screen_showing(step.shows);
                    console_IO::set_click_wait(said(step.shows));
                } else if (step.kind == Step::key) {
                    waits.wait_key(input);
                    seen.push_back(at("key", input.now));
                } else {
                    const coordinate clicked = waits.wait_left_button(input);
                    seen.push_back(at(clicked, input.now));
                }
            }
        } catch (const InputEnded&) {
            seen.push_back(at("end", input.now));
        } catch (const WaitsForEver&) {
            seen.push_back(at("for ever", input.now));
        }
        EXPECT_EQ(seen, c.waits);
        if (!c.caret_rows.empty()) {
            // The cursor on the selected subject's level before each read.
            std::vector<int> rows;
            for (const std::optional<coordinate>& caret : input.carets) {
                ASSERT_TRUE(caret.has_value());
                EXPECT_EQ(caret->x, click_layout::kLevel.last);
                rows.push_back(caret->y);
            }
            EXPECT_EQ(rows, c.caret_rows);
        }
    }
}

}  // namespace

// ---- Taps -------------------------------------------------------------------
// A page's taps come as events of their own, not bytes: a key at a key wait
// (one made before the wait passes nothing), a click on its cell at a click
// wait, and kept when they come before a click wait, unlike a mouse click.

using console_IO::MouseAction;
using console_IO::MouseButton;

namespace taps {

InputEvent event(InputEvent::Kind kind, int x = 0, int y = 0) {
    InputEvent e{};
    e.kind = kind;
    e.key = console_IO::Key::other;
    e.mouse = {MouseButton::left, MouseAction::press, x, y};
    return e;
}
InputEvent tap(int x, int y) {
    return event(InputEvent::Kind::tap, x, y);
}
InputEvent key(char c) {
    InputEvent e = event(InputEvent::Kind::key);
    e.key = console_IO::Key::text;
    e.ch = static_cast<char32_t>(c);
    return e;
}
InputEvent mouse(MouseAction action, int x, int y) {
    InputEvent e = event(InputEvent::Kind::mouse, x, y);
    e.mouse.action = action;
    return e;
}

struct EndOfInput {};

// Events already read before a wait, and events that arrive while the game
// blocks; when both are used up the input ends.
class FakeSource final : public InputWaits::Source {
  public:
    std::deque<InputEvent> read_so_far;
    std::deque<InputEvent> arriving;

    InputEvent next_event() override {
        if (read_so_far.empty()) return event(InputEvent::Kind::need_more);
        const InputEvent e = read_so_far.front();
        read_so_far.pop_front();
        return e;
    }
    bool read(int timeout_ms) override {
        if (timeout_ms == 0) return false;  // nothing new at once
        if (arriving.empty()) {
            ended_ = true;
            return false;
        }
        read_so_far.push_back(arriving.front());
        arriving.pop_front();
        return true;
    }
    int held_back_ms() const override { return -1; }
    bool ended() const override { return ended_; }
    void settle(bool) override {}
    [[noreturn]] void end_of_input() override { throw EndOfInput{}; }

  private:
    bool ended_ = false;
};

// Runs the waits ('k' a key wait, 'c' a click wait) and says what each
// gave: "key", "x,y" for a click, "end" when the input ended there. A 'd'
// is the game drawing between two waits: the next event arriving comes
// then, before the next wait begins.
std::string play(const std::string& waits, std::vector<InputEvent> before,
                 std::vector<InputEvent> during) {
    FakeSource source;
    source.read_so_far.assign(before.begin(), before.end());
    source.arriving.assign(during.begin(), during.end());
    InputWaits in;
    std::string got;
    try {
        for (const char w : waits) {
            if (w == 'd') {
                source.read_so_far.push_back(source.arriving.front());
                source.arriving.pop_front();
                continue;
            }
            if (!got.empty()) got += ' ';
            if (w == 'k') {
                in.wait_key(source);
                got += "key";
            } else {
                const coordinate at = in.wait_left_button(source);
                got += std::to_string(at.x) + "," + std::to_string(at.y);
            }
        }
    } catch (const EndOfInput&) {
        got += "end";
    }
    return got;
}

struct TapCase {
    const char* what;
    const char* waits;
    std::vector<InputEvent> before;  // made during the pause before the first wait
    std::vector<InputEvent> during;
    const char* want;
};

TEST(InputWaits, TapsCountAsKeysAtKeyWaitsAndAsClicksAtClickWaits) {
    const std::vector<TapCase> cases = {
        {"a tap at a key wait is a key", "k", {}, {tap(10, 5)}, "key"},
        {"beside the grid too", "k", {}, {tap(-1, -1)}, "key"},
        // A tap made while the day is still drawn would pass a day unread.
        {"a tap made before a key wait passes no day", "k", {tap(10, 5)}, {}, "end"},
        {"two quick taps pass one day: the second came while the next was drawn",
         "kdk",
         {},
         {tap(10, 5), tap(10, 5)},
         "key end"},
        {"keys typed ahead still count, beside taps that do not",
         "kk",
         {tap(1, 1), key('a'), tap(2, 2)},
         {},
         "key end"},
        {"a tap at a click wait is a click on its cell", "c", {}, {tap(16, 29)}, "16,29"},
        {"taps made before click waits each count, in order",
         "cccc",
         {tap(43, 2), tap(43, 3), tap(30, 6)},
         {},
         "43,2 43,3 30,6 end"},
        {"a tap beside the grid clicks nothing and is no key for later",
         "ck",
         {tap(-1, -1)},
         {tap(5, 29)},
         "5,29 end"},
        {"a key typed before a tap still waits for the next key wait",
         "ck",
         {key('x'), tap(8, 29)},
         {},
         "8,29 key"},
        // What a tap must not become: a click made before the wait is over
        // and does not count.
        {"a mouse click before a click wait does not count",
         "c",
         {mouse(MouseAction::press, 43, 2), mouse(MouseAction::release, 43, 2)},
         {},
         "end"},
        {"a mouse click is no key",
         "k",
         {},
         {mouse(MouseAction::press, 3, 3), mouse(MouseAction::release, 3, 3)},
         "end"},
    };
    for (const TapCase& c : cases) EXPECT_EQ(play(c.waits, c.before, c.during), c.want) << c.what;
}

}  // namespace taps

// ---- Input that never stops -------------------------------------------------

namespace endless {

// A source on a clock that stands still, whose reads feed the decoder.
class FeedingSource : public InputWaits::Source {
  public:
    InputEvent next_event() override { return decoder_.next(0); }
    int held_back_ms() const override { return decoder_.wait_ms(0); }
    bool ended() const override { return false; }
    void settle(bool) override {}
    [[noreturn]] void end_of_input() override { throw InputEnded{}; }

  protected:
    InputDecoder decoder_;
};

// Every read brings more keys, for ever (`yes | qingqiong`).
class EndlessKeys final : public FeedingSource {
  public:
    int reads = 0;
    bool read(int) override {
        ++reads;
        decoder_.feed(std::string(4096, 'k'), 0);
        return true;
    }
};

TEST(InputWaits, AKeyWaitTakesWhatHadComeNotAStreamThatNeverStops) {
    EndlessKeys input;
    console_IO::set_click_wait(console_IO::ClickWait::none);
    InputWaits waits([] { return std::int64_t{0}; });
    for (int day = 1; day <= 3; ++day) {
        const int before = input.reads;
        waits.wait_key(input);
        EXPECT_LE(input.reads - before, 40) << "day " << day;
    }
}

// Input queued before a wait, handed over 64 bytes a read as a terminal may.
class Backlog final : public FeedingSource {
  public:
    explicit Backlog(std::string bytes) : bytes_(std::move(bytes)) {}
    int reads = 0;  // that brought something
    size_t unread() const { return bytes_.size() - at_; }
    bool read(int timeout_ms) override {
        if (at_ == bytes_.size()) {
            if (timeout_ms < 0) throw WaitsForEver{};
            return false;
        }
        ++reads;
        decoder_.feed(bytes_.substr(at_, 64), 0);
        at_ = std::min(bytes_.size(), at_ + 64);
        return true;
    }

  private:
    std::string bytes_;
    size_t at_ = 0;
};

// More than 4 KB queued before a click wait: an answer in what it reads as it
// begins (16 reads at most) ends it there, the rest left unread; a press
// beyond them is read as made during the wait, and still taken.
TEST(InputWaits, AClickWaitBehindABacklogReadsWhatHadCome) {
    std::string motion;  // the pointer moved with no button down
    for (int i = 0; i < 500; ++i) motion += sgr(35, {i % 80, 5}, 'M');
    const std::string keys(5000, 'k');
    struct Case {
        const char* name;
        Shows shows;
        std::string bytes;
        coordinate answer;
        bool read_to_the_end;
    };
    const std::vector<Case> cases = {
        {"y, then the pointer moving", Shows::question, "y" + motion, click_layout::kYesClick,
         false},
        {"a press still down, then keys", Shows::nothing, press(kPlus) + keys, kPlus, false},
        {"a press still down behind the pointer moving", Shows::nothing, motion + press(kElsewhere),
         kElsewhere, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.bytes.size(), 4096u);
        console_IO::set_click_wait(said(c.shows));
        Backlog input(c.bytes);
        InputWaits waits([] { return std::int64_t{0}; });
        const coordinate got = waits.wait_left_button(input);
        EXPECT_EQ(got.x, c.answer.x);
        EXPECT_EQ(got.y, c.answer.y);
        if (c.read_to_the_end)
            EXPECT_EQ(input.unread(), 0u);
        else
            EXPECT_LE(input.reads, 16);
    }
}

TEST(ReadBudget, InputThatNeverStopsIsReadAtAPace) {
    using console_IO::ReadBudget;
    struct Step {
        std::int64_t at;
        std::size_t read;  // bytes read then
        int wait;          // what wait_ms says afterwards
    };
    const std::vector<Step> steps = {
        {0, 100, 0},                         // typing: read at once
        {10, ReadBudget::kBytes - 100, 90},  // the window's bytes spent: wait for its end
        {60, 0, 40},
        {100, 4096, 100},  // a new window, spent at once
        {150, 0, 50},
        {250, 10, 0},  // a quiet spell: read at once again
    };
    ReadBudget budget;
    EXPECT_EQ(budget.wait_ms(0), 0);
    for (const Step& s : steps) {
        if (s.read > 0) budget.spend(s.read, s.at);
        EXPECT_EQ(budget.wait_ms(s.at), s.wait) << "at " << s.at;
    }
}

}  // namespace endless
