// Keys that answer a click wait, for players without a mouse.
//
// The game only ever waits for a click on two screens: the allocation
// screen and the Yes/No question on the bottom row, and says which before
// it waits (click_wait.h): a key becomes the click a player would have
// made there.
#pragma once

#include <optional>

#include "console/backend.h"
#include "console/click_layout.h"
#include "console/input.h"

namespace console_IO {

struct KeyAnswer {
    enum class Kind {
        none,   // not an answer: the key stays pending for the next key wait
        moved,  // taken by the screen (the selection may have changed); nothing to return
        click,  // return `click` as if that cell had been clicked
    };
    Kind kind = Kind::none;
    coordinate click{0, 0};
};

// Pure apart from the selected subject, which lives as long as the backend.
class KeyboardAnswers {
  public:
    // What a key does while a click is awaited. On the allocation screen
    // Up/Down choose a subject (stopping at the ends), Tab/Shift+Tab go
    // round, Left or '-' and Right or '+' or '=' click the selected row's
    // minus and plus, and Enter clicks 开始！. At a Yes/No question 'y' and
    // 'n' answer it. Anything else is none. `ch` is InputEvent::ch.
    KeyAnswer on_key(Key key, char32_t ch);
    // Where the text cursor belongs while a click is awaited: on the value
    // of the selected subject on the allocation screen, nowhere in
    // particular elsewhere (the cursor stays where the game left it).
    std::optional<coordinate> caret() const;

  private:
    int row_ = click_layout::kFirstSubjectRow;  // the selected subject's row
};

}  // namespace console_IO
