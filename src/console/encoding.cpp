#include "console/encoding.h"

#if defined(_WIN32)
#include <windows.h>

#include <iterator>
#include <vector>
#elif !defined(__EMSCRIPTEN__)
#include <iconv.h>
#include <langinfo.h>
#endif

#include <cctype>
#include <cstdint>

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

// Appends a whole run of well-formed UTF-8 in GBK, or nothing and false
// when one of its characters has no GBK form.
bool append_gbk_run(std::string_view utf8, std::string& out) {
    // A run is at most a row; longer texts (a whole screen) take the heap.
    wchar_t small[512];
    std::vector<wchar_t> big;
    wchar_t* wide = small;
    if (utf8.size() > std::size(small)) {
        big.resize(utf8.size());
        wide = big.data();
    }
    const int size = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide, size);
    if (n <= 0) return false;
    // GBK never takes more bytes than UTF-8 for the same text.
    const size_t before = out.size();
    out.resize(before + utf8.size());
    BOOL used_default = FALSE;
    const int m = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide, n, &out[before], size,
                                      nullptr, &used_default);
    if (m <= 0 || used_default) {
        out.resize(before);
        return false;
    }
    out.resize(before + static_cast<size_t>(m));
    return true;
}
#elif defined(__EMSCRIPTEN__)
// A browser is only ever written UTF-8: no converter, and none of the C
// library's tables (a third of the module) in the page's download.
bool append_gbk(std::string_view, std::string&) {
    return false;
}
bool append_gbk_run(std::string_view, std::string&) {
    return false;
}
#else
// iconv's own "no converter" value.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)

iconv_t gbk_converter() {
    static iconv_t cd = iconv_open("GBK", "UTF-8");
    return cd;
}

bool append_gbk(std::string_view utf8_char, std::string& out) {
    const iconv_t cd = gbk_converter();
    if (cd == kNoConverter) return false;
    char buffer[16];
    char* in = const_cast<char*>(utf8_char.data());
    size_t in_left = utf8_char.size();
    char* dst = buffer;
    size_t out_left = sizeof buffer;
    if (iconv(cd, &in, &in_left, &dst, &out_left) == static_cast<size_t>(-1)) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);  // as append_gbk_run finds it
        return false;
    }
    out.append(buffer, static_cast<size_t>(dst - buffer));
    return true;
}

bool append_gbk_run(std::string_view utf8, std::string& out) {
    const iconv_t cd = gbk_converter();
    if (cd == kNoConverter) return false;
    // GBK never takes more bytes than UTF-8 for the same text.
    const size_t before = out.size();
    out.resize(before + utf8.size());
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* const start = &out[before];
    char* dst = start;
    size_t out_left = utf8.size();
    // GBK keeps no state between characters: the converter is reset after
    // a failure only, here and in append_gbk.
    if (iconv(cd, &in, &in_left, &dst, &out_left) == static_cast<size_t>(-1) || in_left != 0) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        out.resize(before);
        return false;
    }
    out.resize(before + static_cast<size_t>(dst - start));
    return true;
}
#endif

// The character at utf8[i]: its length, and its code point in *cp; 0 for
// broken bytes. Three-byte characters (the game's Chinese) are decoded here,
// anything else by the screen model's decoder.
inline int next_char(std::string_view utf8, size_t i, char32_t* cp) {
    const auto b0 = static_cast<unsigned char>(utf8[i]);
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    if (i + 2 < utf8.size() && decode_three_byte(utf8.data() + i, cp)) return 3;
    const int len = decode_utf8(utf8.substr(i), cp);
    return *cp == 0xFFFD ? 0 : len;
}

// The GBK of every character the converter has converted: two bytes, the
// lead byte high; 0 for one not met yet. The game shows a few hundred
// characters thousands of times, and a look-up costs a fraction of what the
// converter takes for one. A game runs on one thread, as the converter
// wants; the simulator plays its games in processes of their own.
std::uint16_t g_known[0x10000];

enum class Known { all, not_all, broken };

// Appends `utf8` in GBK when every character is known; else appends nothing
// and tells whether the text is at least well-formed, so that the converter
// judges nothing but which characters GBK has.
Known append_known(std::string_view utf8, std::string& out) {
    // GBK is never longer than UTF-8.
    const size_t before = out.size();
    out.resize(before + utf8.size());
    char* const start = &out[before];
    char* d = start;
    Known known = Known::all;
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp;
        const int len = next_char(utf8, i, &cp);
        if (len == 0) {
            known = Known::broken;
            break;
        }
        i += static_cast<size_t>(len);
        if (known != Known::all) continue;
        if (cp < 0x80) {  // the same in GBK
            *d++ = static_cast<char>(cp);
            continue;
        }
        const std::uint16_t gbk = cp < 0x10000 ? g_known[cp] : 0;
        if (gbk == 0) {
            known = Known::not_all;
            continue;
        }
        *d++ = static_cast<char>(gbk >> 8);
        *d++ = static_cast<char>(gbk & 0xFF);
    }
    out.resize(before + (known == Known::all ? static_cast<size_t>(d - start) : 0));
    return known;
}

// After the converter took `utf8` whole and gave `gbk`: each character's
// bytes, learnt. In GBK a character is its ASCII byte or two bytes with a
// lead byte from 0x81; anything else (Windows' one-byte euro) ends the
// learning there.
void learn(std::string_view utf8, std::string_view gbk) {
    size_t j = 0;
    for (size_t i = 0; i < utf8.size() && j < gbk.size();) {
        char32_t cp;
        i += static_cast<size_t>(next_char(utf8, i, &cp));
        const auto lead = static_cast<unsigned char>(gbk[j]);
        if (cp < 0x80) {
            if (lead != cp) return;
            ++j;
            continue;
        }
        if (cp >= 0x10000 || lead < 0x81 || lead > 0xFE || j + 1 >= gbk.size()) return;
        const auto trail = static_cast<unsigned char>(gbk[j + 1]);
        g_known[cp] = static_cast<std::uint16_t>(lead << 8 | trail);
        j += 2;
    }
}

}  // namespace

Encoding encoding_for_codeset(const char* codeset) {
    if (codeset == nullptr) return Encoding::utf8;
    std::string name;
    for (const char* p = codeset; *p != '\0'; ++p)
        if (*p != '-' && *p != '_')
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    // EUC-CN is how some systems spell GB2312.
    if (name == "GBK" || name == "GB18030" || name == "GB2312" || name == "EUCCN" ||
        name == "CP936")
        return Encoding::gbk;
    return Encoding::utf8;
}

Encoding locale_encoding() {
#if defined(_WIN32)
    return GetACP() == 936 ? Encoding::gbk : Encoding::utf8;
#elif defined(__EMSCRIPTEN__)
    return Encoding::utf8;
#else
    return encoding_for_codeset(nl_langinfo(CODESET));
#endif
}

namespace {
bool g_output_set = false;
Encoding g_output = Encoding::utf8;
}  // namespace

Encoding output_encoding() {
    return g_output_set ? g_output : locale_encoding();
}

void set_output_encoding(const Encoding* encoding) {
    g_output_set = encoding != nullptr;
    if (encoding != nullptr) g_output = *encoding;
}

std::string_view for_output(std::string_view utf8, std::string& buffer) {
    const Encoding encoding = output_encoding();
    if (encoding == Encoding::utf8) return utf8;
    buffer.clear();
    encode(utf8, encoding, buffer);
    return buffer;
}

std::string for_output(std::string_view utf8) {
    std::string buffer;
    const std::string_view out = for_output(utf8, buffer);
    return out.data() == utf8.data() ? std::string(utf8) : buffer;
}

bool encode(std::string_view utf8, Encoding encoding, std::string& out) {
    if (encoding == Encoding::utf8) {
        out.append(utf8);
        return true;
    }
#if defined(_WIN32)
    const bool converter = true;
#elif defined(__EMSCRIPTEN__)
    const bool converter = false;
#else
    // Without a converter every character becomes '?', as below.
    const bool converter = gbk_converter() != kNoConverter;
#endif
    // What was converted before needs no converter; a run with anything new
    // costs one call, not one per character.
    if (converter) {
        const size_t before = out.size();
        switch (append_known(utf8, out)) {
            case Known::all:
                return true;
            case Known::not_all:
                if (append_gbk_run(utf8, out)) {
                    learn(utf8, std::string_view(out).substr(before));
                    return true;
                }
                break;
            case Known::broken:
                break;
        }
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
