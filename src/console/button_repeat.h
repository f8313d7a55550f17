// When a held left button counts as a click, the same on every backend.
//
// A press counts once, when it arrives: a human click lasts 80 to 150 ms,
// longer than the game's 100 ms between reads, and must not count twice.
// Held on, the button counts again after kFirstRepeatMs and then every
// kRepeatMs, at the cell it has been dragged to, so holding "+" still
// counts up the way a held key repeats.
//
// Pure: the caller feeds what the mouse did and its own monotonic time.
// Before a wait it feeds everything that arrived meanwhile (a click that
// was pressed and released in between leaves the button up and does not
// count); during a wait it asks wait_ms() after each event, so a press
// counts even when its release arrives in the same read.
#pragma once

#include <cstdint>

#include "console/backend.h"

namespace console_IO {

constexpr int kFirstRepeatMs = 400;
constexpr int kRepeatMs = 100;

class ButtonRepeat {
  public:
    // The button went down at `at`: a new press, not yet counted (even if
    // a release went missing and the button was thought to be down).
    void press(coordinate at);
    // Moved while down; ignored while the button is up, as a motion report
    // without a press is no click.
    void drag(coordinate at);
    void release();
    // A press that has arrived and not counted yet. Unlike a repeat, it is
    // something the player did, so it counts even when the input has ended.
    bool press_pending() const { return held_ && !counted_; }

    // -1: nothing to count (the button is up); 0: count now (a press not
    // yet counted, or a repeat due); n > 0: a repeat is due in n ms.
    int wait_ms(std::int64_t now_ms) const;
    // Counts the button at now_ms: returns its cell and schedules the next
    // repeat (kFirstRepeatMs after the press was counted, then kRepeatMs
    // after each count). Meant for when wait_ms() says 0.
    coordinate take(std::int64_t now_ms);

  private:
    bool held_ = false;
    bool counted_ = false;  // the press in progress has counted once
    coordinate at_{0, 0};
    std::int64_t due_ms_ = 0;  // the next repeat, once counted_
};

}  // namespace console_IO
