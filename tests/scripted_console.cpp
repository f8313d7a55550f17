/*
 * Plays the user's part for the game's console: what the game shows is appended as text and marks
 * to one transcript, and what it reads comes from a queued script. A wait runs through InputWaits,
 * which calls back into this same object, so read() moves one script entry into arrived_ and
 * next_event() hands its events out one by one. Time is now_ms_, which moves on pauses and while a
 * button is held, never by a real clock. Input has to be queued before the game waits, or be added
 * by on_empty at that moment; otherwise a ScriptError ends the run.
 */
#include "scripted_console.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "calendar/calendar.h"
#include "console/console.h"
#include "console/screen.h"
#include "events/events.h"
#include "random/random.h"

const char* color_name(std::uint16_t attr) {
    switch (attr) {
        case white:
            return "white";
        case yellow:
            return "yellow";
        case violet:
            return "violet";
        case orange:
            return "orange";
        case indigo:
            return "indigo";
        case green:
            return "green";
        case blue:
            return "blue";
        case silver:
            return "silver";
        case milk:
            return "milk";
        case gold:
            return "gold";
        case purple:
            return "purple";
        case red:
            return "red";
        case turquoise:
            return "turquoise";
        case black:
            return "black";
        // Case labels must differ, so this compiles only while kDefault equals none of the palette
        // values above.
        case ScriptedConsole::kDefault:
            return "default";
        default:
            return "?";
    }
}

std::vector<int> rand_sequence(unsigned seed, int n) {
    // Reseeds qq's generator and leaves it n draws on, so a sequence already under way is lost:
    // call this before a game is seeded, not during one.
    qq::srand(seed);
    std::vector<int> values;
    for (int i = 0; i < n; ++i) values.push_back(qq::rand());
    return values;
}

void reset_game_globals(std::time_t seed) {
    reset_campaign();
    fix_seed(seed);
}

unsigned find_seed(int n, const std::function<bool(const std::vector<int>&)>& wanted) {
    // Tries 1 to 999999 in rising order, each with a fresh sequence of n draws; seed 0 is not
    // tried. The generator is left reseeded.
    for (unsigned seed = 1; seed < 1000000; ++seed)
        if (wanted(rand_sequence(seed, n))) return seed;
    throw ScriptError("no seed gives the wanted draws");
}

namespace {

using console_IO::InputEvent;
using console_IO::MouseAction;

InputEvent left_button(MouseAction action, coordinate at) {
    InputEvent e{};
    e.kind = InputEvent::Kind::mouse;
    e.mouse = {console_IO::MouseButton::left, action, at.x, at.y};
    return e;
}

}  // namespace

// The lambda holds `this`, so the object must stay where it is. now_ms_ is declared before waits_
// and is therefore already 0 when waits_ is built.
ScriptedConsole::ScriptedConsole() : waits_([this] { return now_ms_; }) {
    console_IO::set_backend(this);
}

ScriptedConsole::~ScriptedConsole() {
    // If another backend has been installed since, it stays in place.
    if (console_IO::backend() == this) console_IO::set_backend(nullptr);
}

ScriptedConsole& ScriptedConsole::key(int count) {
    InputEvent space{};
    space.kind = InputEvent::Kind::key;
    space.length = 1;
    space.key = console_IO::Key::text;
    space.ch = ' ';
    for (int i = 0; i < count; ++i) script_.push_back({Need::key, {space}, 0});
    return *this;
}

ScriptedConsole& ScriptedConsole::keys(const std::string& typed) {
    std::string_view rest = typed;
    while (!rest.empty()) {
        const InputEvent e = console_IO::decode_input(rest, true, console_IO::Encoding::utf8);
        if (e.kind == InputEvent::Kind::key) script_.push_back({Need::key, {e}, 0});
        // Bytes that decode to something other than a key are skipped, but their length still has
        // to be taken off for the loop to move on.
        rest.remove_prefix(e.length);
    }
    return *this;
}

ScriptedConsole& ScriptedConsole::click(int x, int y) {
    // Press and release share one entry, so a single read delivers both; a count of 0 means that
    // no button stays down.
    script_.push_back(
        {Need::click,
         {left_button(MouseAction::press, {x, y}), left_button(MouseAction::release, {x, y})},
         0});
    return *this;
}

ScriptedConsole& ScriptedConsole::hold(int x, int y, int counts) {
    // Queues just the press: wait_left_button() adds the release when the counts are used up.
    script_.push_back({Need::click, {left_button(MouseAction::press, {x, y})}, counts});
    return *this;
}

ScriptedConsole& ScriptedConsole::input(std::string bytes) {
    bytes_ += bytes;
    return *this;
}

std::string ScriptedConsole::take() {
    std::string out;
    out.swap(transcript_);
    return out;
}

std::string ScriptedConsole::plain() const {
    std::string out;
    bool in_mark = false;
    // A brace is taken as the edge of a mark, so the game's own text must hold none. Going byte by
    // byte is fine for UTF-8, where bytes of longer characters are all 0x80 or above.
    for (char c : transcript_) {
        if (c == '{')
            in_mark = true;
        else if (c == '}')
            in_mark = false;
        else if (!in_mark)
            out.push_back(c);
    }
    return out;
}

std::string ScriptedConsole::row(int y) const {
    return cells(0, y, console_IO::kColumns);
}

std::string ScriptedConsole::cells(int x, int y, int n) const {
    std::string out;
    // Stops at the right edge: five cells asked for two columns before it give two.
    for (int i = x; i < x + n && i < console_IO::kColumns; ++i)
        out += console_IO::screen().cell(i, y).text();
    return out;
}

std::uint16_t ScriptedConsole::color_at(int x, int y) const {
    return console_IO::screen().cell(x, y).color;
}

bool ScriptedConsole::default_color_in_force() const {
    return console_IO::screen().color() == kDefault;
}

coordinate ScriptedConsole::cursor() const {
    return console_IO::screen().cursor();
}

void ScriptedConsole::fail(const std::string& what) const {
    std::string screen;
    // The bar closes each row so that trailing blanks show in the message.
    for (int y = 0; y < console_IO::kRows; ++y) screen += row(y) + "|\n";
    throw ScriptError(what + "\nscreen:\n" + screen);
}

std::uint16_t ScriptedConsole::setup() {
    transcript_ += "{setup}";
    return startup_color;
}

void ScriptedConsole::text(const console_IO::TextRun& run) {
    transcript_.append(run.bytes);  // the default backend encoding is UTF-8
}

void ScriptedConsole::line_feed() {
    transcript_ += "\n";
}

void ScriptedConsole::move_cursor(int x, int y) {
    transcript_ += "{move " + std::to_string(x) + "," + std::to_string(y) + "}";
}

void ScriptedConsole::clear() {
    transcript_ += "{clear}";
}

void ScriptedConsole::set_color(std::uint16_t attr) {
    transcript_ += std::string("{") + color_name(attr) + "}";
}

void ScriptedConsole::default_color() {
    transcript_ += "{default}";
}

void ScriptedConsole::sleep_ms(int ms) {
    transcript_ += "{pause " + std::to_string(ms) + "}";
    pauses_.push_back(ms);
    now_ms_ += ms;
}

bool ScriptedConsole::refill(Need need) {
    if (on_empty) on_empty(*this, need);
    // The script decides, not the callback: on_empty may have added nothing.
    return !script_.empty();
}

void ScriptedConsole::wait_key() {
    // Must be set before the wait starts, since read() goes by it to pick and check the script's
    // next input.
    waiting_for_ = Need::key;
    waits_.wait_key(*this);
    transcript_ += "{key}";
    ++keys_waited_;
}

coordinate ScriptedConsole::wait_left_button() {
    waiting_for_ = Need::click;
    const coordinate at = waits_.wait_left_button(*this);
    // Each wait that returns uses up one count. With hold(x, y, 3) the first read sets 3, two
    // waits bring it to 1, and the third reaches 0 and queues the release for a later wait to
    // find.
    if (held_counts_ > 0 && --held_counts_ == 0)
        arrived_.push_back(left_button(MouseAction::release, held_at_));
    transcript_ += "{click " + std::to_string(at.x) + "," + std::to_string(at.y) + "}";
    ++clicks_read_;
    return at;
}

InputEvent ScriptedConsole::next_event() {
    if (arrived_.empty()) {
        InputEvent none{};
        none.kind = InputEvent::Kind::need_more;
        return none;
    }
    const InputEvent e = arrived_.front();
    arrived_.pop_front();
    return e;
}

bool ScriptedConsole::read(int timeout_ms) {
    // Nothing is typed while the game is busy: each input comes while it waits.
    if (timeout_ms == 0) return false;
    // A negative timeout does not stop here but goes on to the script, even with the button down.
    if (held_counts_ > 0 && timeout_ms > 0) {
        now_ms_ += timeout_ms;  // the button stays down until the repeat is due
        return false;
    }
    const bool key_wait = waiting_for_ == Need::key;
    if (script_.empty() && !refill(waiting_for_))
        fail(key_wait ? "the game waits for a key, but the script has no more input"
                      : "the game waits for a click, but the script has no more input");
    // The opposite case passes: a key may arrive during a click wait, and InputWaits keeps it as
    // pending.
    if (key_wait && script_.front().need == Need::click)
        fail("the game waits for a key, but the script's next input is a click");
    // Copied, because pop_front() destroys the entry that its events are then taken from.
    const Input in = script_.front();
    script_.pop_front();
    arrived_.insert(arrived_.end(), in.events.begin(), in.events.end());
    if (in.counts > 0) {
        held_counts_ = in.counts;
        // Kept so that the release comes from the cell of the press.
        held_at_ = {in.events.front().mouse.x, in.events.front().mouse.y};
    }
    return true;
}

void ScriptedConsole::settle(bool caret) {
    if (caret) carets_.push_back(waits_.caret());
}

void ScriptedConsole::end_of_input() {
    fail("the input ended");
}

int ScriptedConsole::read_byte() {
    if (byte_pos_ >= bytes_.size()) return -1;
    // The cast gives bytes from 0x80 up as 128 to 255, so none can be mistaken for the -1 that
    // marks the end.
    return static_cast<unsigned char>(bytes_[byte_pos_++]);
}
