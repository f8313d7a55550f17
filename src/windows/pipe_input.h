// Standard input that is not a console: a pipe (a Windows one, or a Unix
// one under wine), a file, a socket or a device. A thread of its own reads
// it in blocking ReadFile, the one call that works on all of them, so the
// game can wait for it with a time limit without looking again and again;
// a read that gives nothing, or fails, is the end of the input.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <memory>
#include <string>

namespace console_IO {

class PipeInput {
  public:
    // Starts reading `input`, which stays the caller's to close.
    explicit PipeInput(HANDLE input);
    ~PipeInput();
    PipeInput(const PipeInput&) = delete;
    PipeInput& operator=(const PipeInput&) = delete;

    // Signalled while read bytes or the end wait to be taken.
    HANDLE ready() const;
    // Appends the bytes read so far to `bytes`; true once the input has
    // ended and nothing more will come.
    bool take(std::string* bytes);

  private:
    struct Shared;
    static DWORD WINAPI read_all(void* shared);

    // Shared with the thread: a read the game never waits for again (the
    // game is over) may still be blocked when this object goes.
    std::shared_ptr<Shared> shared_;
    HANDLE thread_ = nullptr;
};

}  // namespace console_IO
