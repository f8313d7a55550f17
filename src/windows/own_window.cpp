#include "windows/own_window.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "windows/console_records.h"
#include "windows/messages.h"

namespace console_IO {

bool console_is_ours_alone() {
    DWORD ids[2];
    return GetConsoleProcessList(ids, 2) == 1;
}

void keep_window_until_key() {
    if (!console_is_ours_alone()) return;
    const auto open = [](const wchar_t* name) {
        return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    };
    HANDLE in = open(L"CONIN$");
    HANDLE out = open(L"CONOUT$");
    if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE) {
        // Any key at once, Ctrl+C too; the mouse may still select text to copy.
        DWORD mode = 0;
        const bool mode_read = GetConsoleMode(in, &mode) != 0;
        if (mode_read)
            SetConsoleMode(in, mode & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                        ENABLE_PROCESSED_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT));
        // Keys pressed before the line was there are not an answer to it.
        FlushConsoleInputBuffer(in);
        // To the console, not to a redirected output: the transcript stays
        // as it is.
        write_to_console(out, "按任意键关闭窗口");
        RecordTranslator keys;
        for (;;) {
            INPUT_RECORD record;
            DWORD got = 0;
            // A console that has gone answers no more: nothing to wait for.
            if (!ReadConsoleInputW(in, &record, 1, &got) || got == 0) break;
            const std::optional<InputEvent> e = keys.take(record, COORD{0, 0});
            if (e && e->kind == InputEvent::Kind::key) break;
        }
        if (mode_read) SetConsoleMode(in, mode);
    }
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
}

}  // namespace console_IO
