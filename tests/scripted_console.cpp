#include "scripted_console.h"

#include <cstdlib>
#include <cstring>

#include "calendar/calendar.h"
#include "events/events.h"
#include "console/console.h"
#include "console/screen.h"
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
        case ScriptedConsole::kDefault:
            return "default";
        default:
            return "?";
    }
}

std::vector<int> rand_sequence(unsigned seed, int n) {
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
    for (unsigned seed = 1; seed < 1000000; ++seed)
        if (wanted(rand_sequence(seed, n))) return seed;
    throw ScriptError("no seed gives the wanted draws");
}

ScriptedConsole::ScriptedConsole() {
    console_IO::set_backend(this);
}

ScriptedConsole::~ScriptedConsole() {
    if (console_IO::backend() == this) console_IO::set_backend(nullptr);
}

ScriptedConsole& ScriptedConsole::key(int count) {
    for (int i = 0; i < count; ++i) script_.push_back({Need::key, 0, 0, 1});
    return *this;
}

ScriptedConsole& ScriptedConsole::click(int x, int y) {
    script_.push_back({Need::click, x, y, 1});
    return *this;
}

ScriptedConsole& ScriptedConsole::hold(int x, int y, int reads) {
    script_.push_back({Need::click, x, y, reads});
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
}

bool ScriptedConsole::refill(Need need) {
    if (on_empty) on_empty(*this, need);
    return !script_.empty();
}

void ScriptedConsole::wait_key() {
    int keys = pending_keys_;
    pending_keys_ = 0;
    for (;;) {
        while (!script_.empty() && script_.front().need == Need::key) {
            script_.pop_front();
            ++keys;
        }
        if (keys > 0) break;
        if (script_.empty() && !refill(Need::key))
            fail("the game waits for a key, but the script has no more input");
        if (!script_.empty() && script_.front().need == Need::click)
            fail("the game waits for a key, but the script's next input is a click");
    }
    transcript_ += "{key}";
    ++keys_waited_;
}

coordinate ScriptedConsole::wait_left_button() {
    for (;;) {
        if (held_reads_ > 0) {
            --held_reads_;
            break;
        }
        if (script_.empty() && !refill(Need::click))
            fail("the game waits for a click, but the script has no more input");
        const Input in = script_.front();
        script_.pop_front();
        if (in.need == Need::key) {
            ++pending_keys_;  // keys typed meanwhile wait for the next key wait
            continue;
        }
        held_at_ = {in.x, in.y};
        held_reads_ = in.reads - 1;
        break;
    }
    transcript_ += "{click " + std::to_string(held_at_.x) + "," + std::to_string(held_at_.y) + "}";
    ++clicks_read_;
    return held_at_;
}

int ScriptedConsole::read_byte() {
    if (byte_pos_ >= bytes_.size()) return -1;
    return static_cast<unsigned char>(bytes_[byte_pos_++]);
}
