// A pseudo console of a given size, as Windows Terminal makes one for each
// tab: the processes started in it draw on its cells and read its input,
// while this process, not attached to it, reads what it shows (its screen
// as text and escape sequences) and types into it (as a terminal sends
// keys).
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// Everything that comes out of a pipe, read on a thread of its own so the
// writer never blocks on a full pipe.
class Collector {
  public:
    // Reads `read_end` (closed in the end) until it ends; keeps what it
    // reads when `keep`.
    Collector(HANDLE read_end, bool keep);
    ~Collector();
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    bool started() const { return thread_ != nullptr; }
    std::string text() const;

  private:
    static DWORD WINAPI read_all(void* self);

    HANDLE read_end_;
    bool keep_;
    HANDLE thread_ = nullptr;
    mutable std::mutex mutex_;
    std::string text_;
};

class PseudoConsole {
  public:
    // `keep_output`: what it shows is kept for output(); else only drained.
    PseudoConsole(COORD size, bool keep_output);
    ~PseudoConsole();
    PseudoConsole(const PseudoConsole&) = delete;
    PseudoConsole& operator=(const PseudoConsole&) = delete;

    // Empty when the console was made; else what failed.
    const std::string& error() const { return error_; }

    // Starts `command` in the console with these standard handles (null:
    // none), which the child inherits.
    bool start(const std::wstring& command, HANDLE std_in, HANDLE std_out, HANDLE std_err,
               PROCESS_INFORMATION* child);
    // Bytes into the console's input, as a terminal sends typed keys.
    void type(std::string_view bytes);
    // Everything shown so far, as the console wrote it.
    std::string output() const;

  private:
    void fail(const char* what);

    std::string error_;
    HANDLE input_write_ = nullptr;
    void* console_ = nullptr;
    void(WINAPI* close_console_)(void*) = nullptr;
    LPPROC_THREAD_ATTRIBUTE_LIST attributes_ = nullptr;
    // Unread, the output pipe fills and every process in the console
    // blocks on its next write.
    std::unique_ptr<Collector> output_;
};
