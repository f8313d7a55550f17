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

#include "pseudo_console.h"

namespace {

// Set in the relaunched child, so it never relaunches again.
const wchar_t kChildMarker[] = L"QQ_TEST_IN_PSEUDO_CONSOLE";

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

int run_in_pseudo_console() {
    PseudoConsole console({80, 30}, false);
    HANDLE std_out = inheritable(STD_OUTPUT_HANDLE);
    HANDLE std_err = inheritable(STD_ERROR_HANDLE);
    SetEnvironmentVariableW(kChildMarker, L"1");
    PROCESS_INFORMATION child{};
    const bool started = console.start(GetCommandLineW(), nullptr, std_out, std_err, &child);
    for (HANDLE h : {std_out, std_err})
        if (h != nullptr) CloseHandle(h);
    if (!started) {
        std::fprintf(stderr, "pseudo console: this test needs a console: %s\n",
                     console.error().c_str());
        return 1;
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 1;
    if (!GetExitCodeProcess(child.hProcess, &code)) code = 1;
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
    if (!has_usable_console() && !is_relaunched_child() && !is_listing(argc, argv))
        return run_in_pseudo_console();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
