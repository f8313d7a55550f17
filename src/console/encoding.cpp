#include "console/encoding.h"

#include <iconv.h>

#include <cerrno>

#include "console/screen.h"

namespace console_IO {

namespace {

iconv_t gbk_converter() {
    static iconv_t cd = iconv_open("GBK", "UTF-8");
    return cd;
}

}  // namespace

bool encode(std::string_view utf8, Encoding encoding, std::string& out) {
    if (encoding == Encoding::utf8) {
        out.append(utf8);
        return true;
    }
    iconv_t cd = gbk_converter();
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        out.append(utf8);
        return false;
    }
    bool lossless = true;
    char buffer[256];
    size_t i = 0;
    while (i < utf8.size()) {
        // One character at a time keeps a failure local to that character.
        char32_t cp;
        const int len = decode_utf8(utf8.substr(i), &cp);
        char* in = const_cast<char*>(utf8.data() + i);
        size_t in_left = static_cast<size_t>(len);
        char* dst = buffer;
        size_t out_left = sizeof buffer;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (cp == 0xFFFD || iconv(cd, &in, &in_left, &dst, &out_left) == static_cast<size_t>(-1)) {
            out.push_back('?');
            lossless = false;
        } else {
            out.append(buffer, static_cast<size_t>(dst - buffer));
        }
        i += static_cast<size_t>(len);
    }
    return lossless;
}

}  // namespace console_IO
