// Signals for the terminal backend.
//
// Handlers only record what came and wake the main loop through a pipe; the
// loop restores the terminal, repaints or suspends at a point where no
// output is half written. A crash cannot wait for the loop: its handler
// writes a restore sequence prepared in advance, puts the terminal modes
// back and discards pending input, all with async-signal-safe calls.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>

namespace console_IO {

// What the handlers recorded since the last take_signals().
struct PendingSignals {
    int stop = 0;  // a signal whose default action ends the process, or 0
    bool resized = false;
    bool suspend = false;    // SIGTSTP from outside
    bool continued = false;  // SIGCONT
};

// Installs the handlers (keeping what was there, to hand a crash on to it)
// and the wake pipe. A terminating signal the caller set to be ignored
// stays ignored (nohup).
void install_signal_handlers();
void remove_signal_handlers();
// Readable when a handler has run since the pipe was last drained.
int signal_wake_fd();
// Drains the wake pipe and takes what came.
PendingSignals take_signals();

// Dies of `sig` with its default action (a shell then reports 128 + sig);
// exits with 128 + sig if that does not end the process.
[[noreturn]] void die_of_signal(int sig);
// Stops the process (with whole_group, its whole process group, as the
// suspend key does) as SIGTSTP's default action would; returns once the
// process is continued.
void stop_process(bool whole_group);

// What a crash writes and puts back before the signal goes on.
struct CrashRestore {
    int out_fd = -1;
    std::string out;  // to out_fd
    int in_fd = -1;
    std::string in;  // to in_fd (mouse reporting switched on there)
    bool has_termios = false;
    struct termios termios {};
};
void arm_crash_restore(const CrashRestore& restore);
void disarm_crash_restore();

enum class WriteResult { done, failed, interrupted, stalled };

// Writes all of `data` to `fd`; async-signal-safe, the one write loop of the
// terminal backend, for the game's output and for every restore alike. The
// descriptor is made non-blocking for the time of the call, so that a
// terminal that does not read never holds the process inside write():
// instead it waits for the descriptor to take more, together with the wake
// pipe. Returns `stalled` when the descriptor takes nothing for idle_ms (-1:
// no limit), and, with stop_on_signal, `interrupted` as soon as a signal is
// pending that the caller acts on (a terminating signal, a suspend, a resize
// or a continue: after the last two the screen is repainted whole anyway).
// `written`, when given, is set to the number of bytes written.
WriteResult write_fully(int fd, const char* data, std::size_t size, int idle_ms,
                        bool stop_on_signal, std::size_t* written = nullptr);

}  // namespace console_IO
