#include "windows/exit_handlers.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace console_IO {
namespace {

std::atomic<Restorable*> g_active{nullptr};
LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = nullptr;

void restore_active() {
    if (Restorable* active = g_active.load()) active->restore();
}

// Once the console is put back the process ends as Windows' own handler
// would end it, with STATUS_CONTROL_C_EXIT, whatever handlers the runtime
// keeps in between. Ctrl+C is a key while the game reads the console; with
// input from a pipe it is left to the runtime, which main tells to ignore
// it.
BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT) return FALSE;
    if (Restorable* active = g_active.load()) {
        active->restore();
        active->leave_note();
    }
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

LONG WINAPI on_crash(EXCEPTION_POINTERS* info) {
    restore_active();
    return g_previous_filter != nullptr ? g_previous_filter(info) : EXCEPTION_CONTINUE_SEARCH;
}

// An uncaught C++ exception and a failed assertion end in abort(), which
// no exception filter sees.
void on_abort(int) {
    restore_active();
}

}  // namespace

void arm_exit_handlers() {
    static bool armed = false;
    if (armed) return;
    armed = true;
    // Registered once and left in place: each does nothing while no console
    // is set up, and taking one away from inside a handler is not safe.
    SetConsoleCtrlHandler(on_console_event, TRUE);
    g_previous_filter = SetUnhandledExceptionFilter(on_crash);
    std::signal(SIGABRT, on_abort);
    std::atexit(restore_active);
}

void set_restorable(Restorable* active) {
    g_active = active;
}

void forget_restorable(Restorable* active) {
    g_active.compare_exchange_strong(active, nullptr);
}

}  // namespace console_IO
