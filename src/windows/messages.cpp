/*
 * Converts text between UTF-8 and UTF-16 and writes it to Windows handles. A line given to tell
 * goes through write_message, which tries the console first; for any other handle the text passes
 * through for_output and leaves as bytes by write_all. No state is kept between calls.
 */
#include "windows/messages.h"

#include <algorithm>

#include "console/encoding.h"

namespace console_IO {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return std::wstring();
    // UTF-16 never needs more units than UTF-8 has bytes, so one call is enough: a three-byte euro
    // sign becomes one unit, a four-byte emoji two.
    std::wstring wide(utf8.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      wide.data(), static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return wide;
}

std::string narrow(const wchar_t* wide, int size) {
    if (size <= 0) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, size, nullptr, 0, nullptr, nullptr);
    std::string utf8(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide, size, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

std::string error_text(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // On failure n is 0 and text stays null: narrow returns before reading it, and the number is
    // used below.
    std::string utf8 = narrow(text, static_cast<int>(n));
    LocalFree(text);
    while (!utf8.empty() &&
           (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' ' || utf8.back() == '.'))
        utf8.pop_back();
    if (utf8.empty()) utf8 = "error " + std::to_string(error);
    return utf8;
}

bool write_all(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
        // Zero bytes written counts as failure too, or the loop might never end.
        if (!WriteFile(handle, bytes.data(), size, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

bool write_to_console(HANDLE handle, std::string_view utf8) {
    DWORD mode = 0;
    if (!GetConsoleMode(handle, &mode)) return false;
    const std::wstring wide = widen(utf8);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    // True even if the write failed: the result only tells that the handle is a console.
    return true;
}

void write_message(HANDLE handle, std::string_view utf8) {
    if (write_to_console(handle, utf8)) return;
    std::string buffer;
    write_all(handle, for_output(utf8, buffer));
}

void tell(std::string_view utf8) {
    write_message(GetStdHandle(STD_ERROR_HANDLE), std::string(utf8) + "\n");
}

}  // namespace console_IO
