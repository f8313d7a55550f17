// A console for tests: records what the game shows and feeds it scripted
// input. Output becomes a transcript with marks ({green}, {default},
// {pause 100}, {key}, {click 5,29}, {move 0,2}, {clear}); what the screen
// shows is read from the console's own screen model. When the game asks for
// input the script does not have, the test fails with a ScriptError instead
// of hanging.
//
// The game's waits are the real ones (InputWaits), in virtual time: each
// scripted input arrives while the game waits, one input a wait's read,
// and pauses take no time but move the clock on.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/console.h"
#include "console/input.h"
#include "console/input_waits.h"
#include "console/screen.h"

class ScriptError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ScriptedConsole final : public console_IO::Backend, private console_IO::InputWaits::Source {
  public:
    enum class Need { key, click };
    static constexpr std::uint16_t kDefault = console_IO::kDefaultColor;

    // Installs itself as the console backend for its lifetime.
    ScriptedConsole();
    ~ScriptedConsole() override;
    ScriptedConsole(const ScriptedConsole&) = delete;
    ScriptedConsole& operator=(const ScriptedConsole&) = delete;

    // Script.
    // Keys that answer no question (a space), each typed at a wait of its own.
    ScriptedConsole& key(int count = 1);
    // Each key the bytes decode to, typed at a wait of its own.
    ScriptedConsole& keys(const std::string& typed);
    ScriptedConsole& click(int x, int y);
    ScriptedConsole& click(coordinate at) { return click(at.x, at.y); }
    // The left button held on a cell until it has counted `counts` times.
    ScriptedConsole& hold(int x, int y, int counts);
    ScriptedConsole& input(std::string bytes);  // for console_IO::read
    // Called when the game needs input the script lacks; it may add some.
    std::function<void(ScriptedConsole&, Need)> on_empty;
    // What setup() reports as the console's colour when the game started.
    std::uint16_t startup_color = kPlainAttribute;

    // What was shown.
    const std::string& transcript() const { return transcript_; }
    std::string take();                            // the transcript so far, then forget it
    std::string plain() const;                     // the transcript without marks
    std::string row(int y) const;                  // the glyphs of one row, blanks as spaces
    std::string cells(int x, int y, int n) const;  // the glyphs of n cells from (x, y)
    std::uint16_t color_at(int x, int y) const;
    bool default_color_in_force() const;
    coordinate cursor() const;
    const std::vector<int>& pauses() const { return pauses_; }
    int keys_waited() const { return keys_waited_; }
    int clicks_read() const { return clicks_read_; }
    // Keys typed during click waits that answered nothing, kept for the
    // next key wait.
    int pending_keys() const { return waits_.pending_keys(); }
    // Where the cursor belonged at each read of a click wait: nullopt where
    // the screen wants none in particular.
    const std::vector<std::optional<coordinate>>& carets() const { return carets_; }

    // console_IO::Backend
    std::uint16_t setup() override;
    void text(const console_IO::TextRun& run) override;
    void line_feed() override;
    void move_cursor(int x, int y) override;
    void clear() override;
    void set_color(std::uint16_t attr) override;
    void default_color() override;
    void sleep_ms(int ms) override;
    void wait_key() override;
    coordinate wait_left_button() override;
    int read_byte() override;

  private:
    struct Input {
        Need need;
        std::vector<console_IO::InputEvent> events;  // what arrives at once
        int counts;  // a press: how often it counts before the button goes up
    };
    bool refill(Need need);
    [[noreturn]] void fail(const std::string& what) const;

    // InputWaits::Source
    console_IO::InputEvent next_event() override;
    bool read(int timeout_ms) override;
    int held_back_ms() const override { return -1; }
    bool ended() const override { return false; }
    void settle(bool caret) override;
    [[noreturn]] void end_of_input() override;

    std::deque<Input> script_;
    std::deque<console_IO::InputEvent> arrived_;
    std::int64_t now_ms_ = 0;
    Need waiting_for_ = Need::key;
    int held_counts_ = 0;  // counts the button held now has still to make
    coordinate held_at_{0, 0};
    console_IO::InputWaits waits_;
    std::string bytes_;
    size_t byte_pos_ = 0;

    std::string transcript_;
    std::vector<int> pauses_;
    std::vector<std::optional<coordinate>> carets_;
    int keys_waited_ = 0;
    int clicks_read_ = 0;
};

// A run of the game plays one campaign; tests play many in one process, so
// they put back what a campaign leaves behind (told anecdotes, the revision
// slot) and fix the seed the game takes from the clock.
void reset_game_globals(std::time_t seed);

// The name of a palette value as used in transcript marks ("green", ...).
const char* color_name(std::uint16_t attr);

// The first n values of rand() after srand(seed), to know what the game drew.
std::vector<int> rand_sequence(unsigned seed, int n);

// The first seed whose first n draws satisfy `wanted`; the test fails (throws)
// if none of the first million does.
unsigned find_seed(int n, const std::function<bool(const std::vector<int>&)>& wanted);
