// Which of its two click waits the game is at, the allocation screen or a
// Yes/No question, as the game says before it waits: the keyboard's
// answers, a held button's repeat and the page's controls go by it.
#pragma once

namespace console_IO {

enum class ClickWait { none, allocation, question };

// Said by the game before it waits for a click there, and `none` once that
// wait is over.
void set_click_wait(ClickWait wait);
ClickWait click_wait();

}  // namespace console_IO
