#include "console/encoding.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif

#include "console/screen.h"

namespace console_IO {

namespace {

// Appends one UTF-8 character in GBK; false when GBK has no such character
// (or no converter is to be had).
#if defined(_WIN32)
bool append_gbk(std::string_view utf8_char, std::string& out) {
    wchar_t wide[4];
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_char.data(),
                                      static_cast<int>(utf8_char.size()), wide, 4);
    if (n <= 0) return false;
    char bytes[8];
    BOOL used_default = FALSE;
    const int m = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide, n, bytes, sizeof bytes,
                                      nullptr, &used_default);
    if (m <= 0 || used_default) return false;
    out.append(bytes, static_cast<size_t>(m));
    return true;
}
#else
bool append_gbk(std::string_view utf8_char, std::string& out) {
    static iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char buffer[16];
    char* in = const_cast<char*>(utf8_char.data());
    size_t in_left = utf8_char.size();
    char* dst = buffer;
    size_t out_left = sizeof buffer;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &in_left, &dst, &out_left) == static_cast<size_t>(-1)) return false;
    out.append(buffer, static_cast<size_t>(dst - buffer));
    return true;
}
#endif

}  // namespace

bool encode(std::string_view utf8, Encoding encoding, std::string& out) {
    if (encoding == Encoding::utf8) {
        out.append(utf8);
        return true;
    }
    bool lossless = true;
    size_t i = 0;
    while (i < utf8.size()) {
        // One character at a time keeps a failure local to that character.
        char32_t cp;
        const int len = decode_utf8(utf8.substr(i), &cp);
        if (cp == 0xFFFD || !append_gbk(utf8.substr(i, static_cast<size_t>(len)), out)) {
            out.push_back('?');
            lossless = false;
        }
        i += static_cast<size_t>(len);
    }
    return lossless;
}

}  // namespace console_IO
