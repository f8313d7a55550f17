// main() for GoogleTest programs that need a Windows console.
//
// Under ctest (or wine without a display) there is no usable console, and
// AllocConsole may give one that accepts calls but shows and reads nothing.
// Then the program runs itself again inside a pseudo console of 80x30 cells:
// the child's CONIN$ and CONOUT$ are that console, while its standard output
// and error stay the parent's, so GoogleTest reports straight to ctest.
// Listing the tests needs no console and must stay quick, so it never
// relaunches.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#ifndef PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE
// Older SDK headers only declare it for Windows 10 1809 and later.
#define PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE 0x00020016
#endif

namespace {

// Set in the relaunched child, so it never relaunches again.
const wchar_t kChildMarker[] = L"QQ_TEST_IN_PSEUDO_CONSOLE";

using PseudoConsole = void*;
using CreatePseudoConsoleFn = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, PseudoConsole*);
using ClosePseudoConsoleFn = void(WINAPI*)(PseudoConsole);

bool has_usable_console() {
    HANDLE out =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    CONSOLE_SCREEN_BUFFER_INFO info;
    const bool usable = GetConsoleScreenBufferInfo(out, &info) != 0;
    CloseHandle(out);
    return usable;
}

bool is_relaunched_child() {
    return GetEnvironmentVariableW(kChildMarker, nullptr, 0) != 0;
}

bool is_listing(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
    return false;
}

int fail(const char* what) {
    std::fprintf(stderr, "pseudo console: %s (error %lu)\n", what,
                 static_cast<unsigned long>(GetLastError()));
    return 1;
}

// A handle of ours the child may inherit; null when there is none.
HANDLE inheritable(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

// The pseudo console writes its screen as text to this pipe; unread, it
// fills and the child blocks on its next console write.
DWORD WINAPI drain(void* pipe) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(static_cast<HANDLE>(pipe), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
    return 0;
}

// Everything the relaunch opens, closed in the one safe order.
struct Relaunch {
    HANDLE input_read = nullptr, input_write = nullptr;
    HANDLE output_read = nullptr, output_write = nullptr;
    HANDLE std_out = nullptr, std_err = nullptr;
    PseudoConsole console = nullptr;
    ClosePseudoConsoleFn close_console = nullptr;
    LPPROC_THREAD_ATTRIBUTE_LIST attributes = nullptr;
    HANDLE drainer = nullptr;
    PROCESS_INFORMATION child{};

    ~Relaunch() {
        if (child.hThread != nullptr) CloseHandle(child.hThread);
        if (child.hProcess != nullptr) CloseHandle(child.hProcess);
        // Closing the console ends its host, which closes the output pipe and
        // lets the drain thread finish.
        if (console != nullptr) close_console(console);
        for (HANDLE h : {input_read, input_write, output_write, std_out, std_err})
            if (h != nullptr) CloseHandle(h);
        if (drainer != nullptr) {
            WaitForSingleObject(drainer, 5000);
            CloseHandle(drainer);
        }
        if (output_read != nullptr) CloseHandle(output_read);
        if (attributes != nullptr) {
            DeleteProcThreadAttributeList(attributes);
            HeapFree(GetProcessHeap(), 0, attributes);
        }
    }
};

int run_in_pseudo_console() {
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    const auto create_console = reinterpret_cast<CreatePseudoConsoleFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "CreatePseudoConsole")));
    const auto close_console = reinterpret_cast<ClosePseudoConsoleFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "ClosePseudoConsole")));
    if (create_console == nullptr || close_console == nullptr) {
        std::fprintf(stderr,
                     "pseudo console: this test needs a console, and this Windows has neither one "
                     "nor CreatePseudoConsole (Windows 10 1809 or later)\n");
        return 1;
    }

    Relaunch r;
    r.close_console = close_console;
    if (!CreatePipe(&r.input_read, &r.input_write, nullptr, 0) ||
        !CreatePipe(&r.output_read, &r.output_write, nullptr, 0))
        return fail("CreatePipe failed");
    const HRESULT made = create_console({80, 30}, r.input_read, r.output_write, 0, &r.console);
    if (FAILED(made)) {
        r.console = nullptr;
        std::fprintf(stderr, "pseudo console: CreatePseudoConsole failed (0x%08lx)\n",
                     static_cast<unsigned long>(made));
        return 1;
    }
    // The console host has its own copies now.
    CloseHandle(r.input_read);
    CloseHandle(r.output_write);
    r.input_read = r.output_write = nullptr;
    r.drainer = CreateThread(nullptr, 0, drain, r.output_read, 0, nullptr);
    if (r.drainer == nullptr) return fail("CreateThread failed");

    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    r.attributes = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(HeapAlloc(GetProcessHeap(), 0, size));
    if (r.attributes == nullptr || !InitializeProcThreadAttributeList(r.attributes, 1, 0, &size)) {
        if (r.attributes != nullptr) HeapFree(GetProcessHeap(), 0, r.attributes);
        r.attributes = nullptr;
        return fail("InitializeProcThreadAttributeList failed");
    }
    if (!UpdateProcThreadAttribute(r.attributes, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, r.console,
                                   sizeof r.console, nullptr, nullptr))
        return fail("UpdateProcThreadAttribute failed");

    r.std_out = inheritable(STD_OUTPUT_HANDLE);
    r.std_err = inheritable(STD_ERROR_HANDLE);
    STARTUPINFOEXW start{};
    start.StartupInfo.cb = sizeof start;
    start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    start.StartupInfo.hStdOutput = r.std_out;
    start.StartupInfo.hStdError = r.std_err;
    start.lpAttributeList = r.attributes;

    SetEnvironmentVariableW(kChildMarker, L"1");
    // CreateProcessW may write to the command line it is given.
    std::wstring command = GetCommandLineW();
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                        EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                        &start.StartupInfo, &r.child);
    if (!started) {
        r.child = {};
        return fail("CreateProcessW failed");
    }

    WaitForSingleObject(r.child.hProcess, INFINITE);
    DWORD code = 1;
    if (!GetExitCodeProcess(r.child.hProcess, &code)) code = 1;
    return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
    if (!has_usable_console() && !is_relaunched_child() && !is_listing(argc, argv))
        return run_in_pseudo_console();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
