/*
 * Makes a Windows pseudo console, drains or records what it shows, and starts child processes in
 * it. The PseudoConsole constructor builds things in order: the two pipes, the Collector whose
 * thread reads the output, the console, then the attribute list that start() hands to
 * CreateProcessW. A step that fails leaves its message in error_ and returns, and start() then
 * refuses to run. The reader thread and callers of text() share the collected text under one
 * mutex. The destructor closes the console before it drops the Collector, since the Collector
 * waits for its thread and the thread ends when the pipe does.
 */
#include "pseudo_console.h"

#include <cstdio>

#ifndef PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE
// Older SDK headers only declare it for Windows 10 1809 and later.
#define PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE 0x00020016
#endif

namespace {

using CreatePseudoConsoleFn = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, void**);
using ClosePseudoConsoleFn = void(WINAPI*)(void*);

}  // namespace

Collector::Collector(HANDLE read_end, bool keep) : read_end_(read_end), keep_(keep) {
    // The thread may run before the constructor returns; read_all uses members that are already
    // initialised here and never looks at thread_.
    thread_ = CreateThread(nullptr, 0, read_all, this, 0, nullptr);
}

Collector::~Collector() {
    // The writer's end is closed by now, or the read is called off.
    if (thread_ != nullptr) {
        if (WaitForSingleObject(thread_, 5000) != WAIT_OBJECT_0) {
            // Makes a ReadFile blocked in the thread fail, which ends its loop; otherwise a writer
            // that stays open would keep the thread reading.
            CancelSynchronousIo(thread_);
            WaitForSingleObject(thread_, 5000);
        }
        CloseHandle(thread_);
    }
    CloseHandle(read_end_);
}

std::string Collector::text() const {
    // The reader thread may be appending at this moment, so the copy is made under the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}

DWORD WINAPI Collector::read_all(void* param) {
    auto* self = static_cast<Collector*>(param);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(self->read_end_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        if (!self->keep_) continue;
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->text_.append(buffer, got);
    }
    return 0;
}

void PseudoConsole::fail(const char* what) {
    char text[160];
    std::snprintf(text, sizeof text, "%s (error %lu)", what,
                  static_cast<unsigned long>(GetLastError()));
    error_ = text;
}

PseudoConsole::PseudoConsole(COORD size, bool keep_output) {
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    const auto create_console = reinterpret_cast<CreatePseudoConsoleFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "CreatePseudoConsole")));
    close_console_ = reinterpret_cast<ClosePseudoConsoleFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "ClosePseudoConsole")));
    if (create_console == nullptr || close_console_ == nullptr) {
        error_ = "this Windows has no CreatePseudoConsole (Windows 10 1809 or later)";
        return;
    }
    HANDLE input_read = nullptr, output_read = nullptr, output_write = nullptr;
    if (!CreatePipe(&input_read, &input_write_, nullptr, 0)) {
        fail("CreatePipe failed");
        return;
    }
    if (!CreatePipe(&output_read, &output_write, nullptr, 0)) {
        CloseHandle(input_read);
        fail("CreatePipe failed");
        return;
    }
    // The Collector owns output_read from here on. It starts before the console is made, so the
    // first output already has a reader.
    output_ = std::make_unique<Collector>(output_read, keep_output);
    const HRESULT made = create_console(size, input_read, output_write, 0, &console_);
    // The console host has its own copies now.
    CloseHandle(input_read);
    // While this process held a write end, the reader would not see the pipe end after the console
    // closes.
    CloseHandle(output_write);
    if (FAILED(made)) {
        console_ = nullptr;
        char text[80];
        std::snprintf(text, sizeof text, "CreatePseudoConsole failed (0x%08lx)",
                      static_cast<unsigned long>(made));
        error_ = text;
        return;
    }
    if (!output_->started()) {
        fail("CreateThread failed");
        return;
    }

    SIZE_T bytes = 0;
    // This call is expected to fail: with no list it just stores the size needed in bytes.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &bytes);
    attributes_ = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(HeapAlloc(GetProcessHeap(), 0, bytes));
    if (attributes_ == nullptr || !InitializeProcThreadAttributeList(attributes_, 1, 0, &bytes)) {
        if (attributes_ != nullptr) HeapFree(GetProcessHeap(), 0, attributes_);
        // Null tells the destructor there is no list to delete or free.
        attributes_ = nullptr;
        fail("InitializeProcThreadAttributeList failed");
        return;
    }
    // For this attribute the value is the console handle itself, not a pointer to it.
    if (!UpdateProcThreadAttribute(attributes_, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console_,
                                   sizeof console_, nullptr, nullptr)) {
        fail("UpdateProcThreadAttribute failed");
        return;
    }
}

PseudoConsole::~PseudoConsole() {
    // Closing the console ends its host, which closes the output pipe and
    // lets its reader finish.
    if (console_ != nullptr) close_console_(console_);
    if (input_write_ != nullptr) CloseHandle(input_write_);
    output_.reset();
    if (attributes_ != nullptr) {
        DeleteProcThreadAttributeList(attributes_);
        HeapFree(GetProcessHeap(), 0, attributes_);
    }
}

bool PseudoConsole::start(const std::wstring& command, HANDLE std_in, HANDLE std_out,
                          HANDLE std_err, PROCESS_INFORMATION* child) {
    *child = {};
    if (!error_.empty()) return false;
    STARTUPINFOEXW start{};
    // The size of the extended structure, with EXTENDED_STARTUPINFO_PRESENT below, makes
    // CreateProcessW read the attribute list.
    start.StartupInfo.cb = sizeof start;
    start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    start.StartupInfo.hStdInput = std_in;
    start.StartupInfo.hStdOutput = std_out;
    start.StartupInfo.hStdError = std_err;
    start.lpAttributeList = attributes_;
    // CreateProcessW may write to the command line it is given.
    std::wstring line = command;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                        nullptr, nullptr, &start.StartupInfo, child)) {
        *child = {};
        fail("CreateProcessW failed");
        return false;
    }
    return true;
}

void PseudoConsole::type(std::string_view bytes) {
    DWORD written = 0;
    WriteFile(input_write_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::string PseudoConsole::output() const {
    return output_ ? output_->text() : std::string();
}
