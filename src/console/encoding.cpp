#include "console/encoding.h"

#if defined(_WIN32)
#include <windows.h>

#include <iterator>
#include <vector>
#elif !defined(__EMSCRIPTEN__)
#include <langinfo.h>

#include <algorithm>
#endif

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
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
#else
// All of GBK, taken from the build machine's iconv by tools/make_gbk_table:
// the game loads no converter, which a static build could not and some
// systems have none of.
struct GbkRun {
    std::uint16_t first, count, index;
};
#include "gbk_table.inc"

// Every BMP character's GBK, one byte below 0x100, else the lead byte high;
// 0 where GBK lacks it. Spread out from the runs on first use: the game
// looks up thousands of characters a screen, each a single load this way.
struct GbkByCodePoint {
    std::uint16_t value[0x10000] = {};
    GbkByCodePoint() {
        for (const GbkRun& run : kGbkRuns)
            std::copy_n(kGbkValues + run.index, run.count, value + run.first);
    }
};

const std::uint16_t* gbk_by_code_point() {
    static const GbkByCodePoint table;
    return table.value;
}
#endif

#if defined(_WIN32)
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

#endif

#if defined(_WIN32) || defined(__EMSCRIPTEN__)
// One character at a time keeps a failure local to that character.
bool append_each(std::string_view utf8, std::string& out) {
    bool lossless = true;
    size_t i = 0;
    while (i < utf8.size()) {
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
#else
// Appends `utf8` in GBK; a character GBK lacks and each broken sequence (as
// decode_utf8 splits them) become '?'.
bool append_gbk_text(std::string_view utf8, std::string& out) {
    // GBK is never longer than UTF-8, nor is a '?' longer than what it stands for.
    const size_t before = out.size();
    out.resize(before + utf8.size());
    char* const start = &out[before];
    char* d = start;
    bool lossless = true;
    const std::uint16_t* const gbk_of = gbk_by_code_point();
    for (size_t i = 0; i < utf8.size();) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        if (b0 < 0x80) {  // the same in GBK
            *d++ = static_cast<char>(b0);
            ++i;
            continue;
        }
        // Three-byte characters (the game's Chinese) are decoded inline.
        char32_t cp;
        if (i + 2 < utf8.size() && decode_three_byte(utf8.data() + i, &cp))
            i += 3;
        else
            i += static_cast<size_t>(decode_utf8(utf8.substr(i), &cp));
        // A U+FFFD of the text's own is taken for broken bytes too.
        const std::uint16_t gbk = cp < 0x10000 && cp != 0xFFFD ? gbk_of[cp] : 0;
        if (gbk == 0) {
            *d++ = '?';
            lossless = false;
        } else if (gbk < 0x100) {
            *d++ = static_cast<char>(gbk);
        } else {
            *d++ = static_cast<char>(gbk >> 8);
            *d++ = static_cast<char>(gbk & 0xFF);
        }
    }
    out.resize(before + static_cast<size_t>(d - start));
    return lossless;
}
#endif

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

Encoding encoding_for_locale_name(const char* name) {
    if (name == nullptr) return Encoding::utf8;
    const char* dot = std::strchr(name, '.');
    if (dot == nullptr) return Encoding::utf8;
    const std::string codeset(dot + 1, std::strcspn(dot + 1, "@"));
    return encoding_for_codeset(codeset.c_str());
}

Encoding locale_encoding() {
#if defined(_WIN32)
    return GetACP() == 936 ? Encoding::gbk : Encoding::utf8;
#elif defined(__EMSCRIPTEN__)
    return Encoding::utf8;
#else
    // Where the C library could not load the locale asked for (a statically
    // linked game on a system whose locale files are another C library's,
    // or has none), it stays in "C": the locale's name still tells.
    const char* loaded = std::setlocale(LC_CTYPE, nullptr);
    if (loaded != nullptr && (std::strcmp(loaded, "C") == 0 || std::strcmp(loaded, "POSIX") == 0)) {
        for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* name = std::getenv(variable);
            if (name != nullptr && name[0] != '\0') return encoding_for_locale_name(name);
        }
    }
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
    // What was converted before needs no converter; a run with anything new
    // costs one call, not one per character.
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
    return append_each(utf8, out);
#elif defined(__EMSCRIPTEN__)
    return append_each(utf8, out);
#else
    return append_gbk_text(utf8, out);
#endif
}

}  // namespace console_IO
