/*
 * Keeps one global value, none at start; each set replaces the last.
 */
#include "console/click_wait.h"

namespace console_IO {
namespace {
ClickWait g_click_wait = ClickWait::none;
}  // namespace

void set_click_wait(ClickWait wait) {
    g_click_wait = wait;
}

ClickWait click_wait() {
    return g_click_wait;
}

}  // namespace console_IO
