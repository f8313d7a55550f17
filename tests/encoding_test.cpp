// GBK, the game's own encoding: its conversions, checked against the C
// library's converter too, and every text the game can print exists in it.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <iconv.h>
#endif

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/encoding.h"
#include "console/screen.h"
#include "events/events.h"

namespace {

using console_IO::encode;
using console_IO::Encoding;

TEST(Encoding, Conversions) {
    struct Case {
        std::string utf8, gbk;
        bool lossless;
    };
    const auto times = [](const std::string& s, int n) {
        std::string all;
        while (n-- > 0) all += s;
        return all;
    };
    const std::vector<Case> cases = {
        {"Day  1:\n", "Day  1:\n", true},
        {"语文", "\xD3\xEF\xCE\xC4", true},
        {"“", "\xA1\xB0", true},
        {"ǎ", "\xA8\xA3", true},
        {"——", "\xA1\xAA\xA1\xAA", true},
        {"·", "\xA1\xA4", true},
        {"a😀b", "a?b", false},
        {"\xF4\x8F\xBF\xBF", "?", false},    // U+10FFFF
        {"a\xF3\xA0\x80\x81", "a?", false},  // a tag character, which glibc's iconv drops
        // Characters GBK lacks; U+FFFD stands for broken bytes, even the text's own.
        {"ÿ", "?", false},
        {"\xEF\xBF\xBF", "?", false},  // U+FFFF
        {"\xEF\xBF\xBD", "?", false},
        // Broken bytes: one '?' for each sequence as the screen's decoder splits them.
        {"a\xFF"
         "b",
         "a?b", false},
        {"a\x80"
         "b",
         "a?b", false},
        {"语\xE8\xAF", "\xD3\xEF??", false},    // a three-byte character cut short
        {"\xC0\xAF\xED\xA0\x80", "??", false},  // an overlong '/', a surrogate
        // Runs mixing characters GBK has with ones it lacks or broken bytes:
        // one '?' each, the others converted.
        {"语😀文", "\xD3\xEF?\xCE\xC4", false},
        {"数学：😀😀", "\xCA\xFD\xD1\xA7\xA3\xBA??", false},
        {"“语\xE8"
         "文”",
         "\xA1\xB0\xD3\xEF?\xCE\xC4\xA1\xB1", false},
        // GBK's one-byte euro among two-byte characters.
        {"语€文", "\xD3\xEF\x80\xCE\xC4", true},
        {"\t\x01\x7F", "\t\x01\x7F", true},
        // Longer than a row: a whole screen at once.
        {times("语文", 300), times("\xD3\xEF\xCE\xC4", 300), true},
        {times("语", 300) + "😀" + times("文", 300),
         times("\xD3\xEF", 300) + "?" + times("\xCE\xC4", 300), false},
    };
    for (const Case& c : cases) {
        // Twice: the first one may prepare what the second finds (Windows
        // learns what the converter said). The text is appended to what is
        // there.
        for (int time = 0; time < 2; ++time) {
            std::string out = "<";
            EXPECT_EQ(encode(c.utf8, Encoding::gbk, out), c.lossless) << c.utf8;
            EXPECT_EQ(out, "<" + c.gbk) << c.utf8;
        }
        std::string same;
        EXPECT_TRUE(encode(c.utf8, Encoding::utf8, same));
        EXPECT_EQ(same, c.utf8);
    }
}

#if !defined(_WIN32)
// The C library's converter, which the game's GBK table was made from,
// judges it.
class IconvGbk {
  public:
    IconvGbk() : cd_(iconv_open("GBK", "UTF-8")) {}
    ~IconvGbk() {
        if (ok()) iconv_close(cd_);
    }
    IconvGbk(const IconvGbk&) = delete;
    IconvGbk& operator=(const IconvGbk&) = delete;

    bool ok() const {
        return cd_ != reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
    }

    // The GBK of one well-formed character; none where GBK lacks it.
    std::optional<std::string> gbk(std::string_view utf8_char) {
        std::string in(utf8_char);
        char buffer[16];
        char* src = in.data();
        size_t src_left = in.size();
        char* dst = buffer;
        size_t dst_left = sizeof buffer;
        if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) ||
            src_left != 0) {
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            return std::nullopt;
        }
        return std::string(buffer, static_cast<size_t>(dst - buffer));
    }

    // What encode should make of `utf8`, a character or broken sequence at
    // a time as decode_utf8 splits it; false when it had to write a '?'.
    bool expected(std::string_view utf8, std::string& out) {
        bool lossless = true;
        for (size_t i = 0; i < utf8.size();) {
            char32_t cp;
            const auto len = static_cast<size_t>(console_IO::decode_utf8(utf8.substr(i), &cp));
            // U+FFFD is taken for broken bytes. Beyond the BMP GBK has
            // nothing; glibc's converter drops the tag characters
            // (U+E0000...) unsaid, the game writes them as '?' like any other.
            const auto gbk =
                cp == 0xFFFD || cp >= 0x10000 ? std::nullopt : this->gbk(utf8.substr(i, len));
            out += gbk ? *gbk : "?";
            lossless = lossless && gbk.has_value();
            i += len;
        }
        return lossless;
    }

  private:
    iconv_t cd_;
};

std::string utf8_of(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | cp >> 6);
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | cp >> 12);
        s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | cp >> 18);
        s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

std::string hex(std::string_view bytes) {
    std::string s;
    char b[4];
    for (const char c : bytes) {
        std::snprintf(b, sizeof b, "%02X ", static_cast<unsigned char>(c));
        s += b;
    }
    return s;
}

TEST(Encoding, EveryCharacterAloneAsTheCLibraryConvertsIt) {
    IconvGbk iconv_gbk;
    if (!iconv_gbk.ok()) GTEST_SKIP() << "no UTF-8 to GBK converter (iconv) to compare with";
    int in_gbk = 0, wrong = 0;
    for (char32_t cp = 0; cp <= 0xFFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const std::string utf8 = utf8_of(cp);
        std::string want;
        const bool lossless = iconv_gbk.expected(utf8, want);
        in_gbk += lossless ? 1 : 0;
        std::string out;
        if (console_IO::encode(utf8, Encoding::gbk, out) != lossless || out != want) {
            // The first few tell; thousands would only bury them.
            if (++wrong <= 5)
                ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp) << ": " << hex(out)
                              << "instead of " << hex(want);
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(in_gbk, 20000) << "the converter is GBK";
}

TEST(Encoding, MixedRunsAsTheCLibraryConvertsThem) {
    IconvGbk iconv_gbk;
    if (!iconv_gbk.ok()) GTEST_SKIP() << "no UTF-8 to GBK converter (iconv) to compare with";
    // A fixed seed: a failure comes back the same.
    std::mt19937 random(20240607);
    const auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    const char* const broken[] = {
        "\x80",              // a continuation byte alone
        "\xFF",              // never in UTF-8
        "\xE8\xAF",          // a three-byte character cut short
        "\xF0\x9F\x98",      // a four-byte one
        "\xC0\x80",          // overlong
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
    };
    int wrong = 0;
    for (int n = 0; n < 3000; ++n) {
        std::string utf8;
        for (std::uint32_t piece = below(40); piece > 0; --piece) {
            switch (below(6)) {
                case 0:
                    utf8 += static_cast<char>(0x20 + below(0x5F));
                    break;
                case 1:
                case 2:
                    utf8 += utf8_of(0x4E00 + below(0x9FA6 - 0x4E00));
                    break;
                case 3: {  // anywhere in the BMP: most of it GBK lacks
                    char32_t cp = 0x80 + below(0x10000 - 0x80);
                    if (cp >= 0xD800 && cp <= 0xDFFF) cp -= 0x800;
                    utf8 += utf8_of(cp);
                    break;
                }
                case 4:
                    utf8 += utf8_of(0x10000 + below(0x100000));
                    break;
                default:
                    utf8 += broken[below(std::size(broken))];
            }
        }
        std::string want = "<";
        const bool lossless = iconv_gbk.expected(utf8, want);
        std::string out = "<";
        if (console_IO::encode(utf8, Encoding::gbk, out) != lossless || out != want) {
            if (++wrong <= 5)
                ADD_FAILURE() << hex(utf8) << "\n gave " << hex(out) << "\n not  " << hex(want);
        }
    }
    EXPECT_EQ(wrong, 0);
}
#endif

// The string literals of a C++ source file (escapes left as written, which
// is fine here: they are all ASCII).
std::vector<std::string> literals(const std::string& source) {
    std::vector<std::string> found;
    enum { code, line_comment, block_comment } state = code;
    for (size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        const char next = i + 1 < source.size() ? source[i + 1] : '\0';
        if (state == line_comment) {
            if (c == '\n') state = code;
        } else if (state == block_comment) {
            if (c == '*' && next == '/') state = code, ++i;
        } else if (c == '/' && next == '/') {
            state = line_comment;
        } else if (c == '/' && next == '*') {
            state = block_comment;
        } else if (c == '\'') {
            for (++i; i < source.size() && source[i] != '\''; ++i)
                if (source[i] == '\\') ++i;
        } else if (c == '"') {
            std::string text;
            for (++i; i < source.size() && source[i] != '"'; ++i) {
                if (source[i] == '\\') text += source[i++];
                text += source[i];
            }
            found.push_back(text);
        }
    }
    return found;
}

TEST(Encoding, EveryTextOfTheGameExistsInGbk) {
    int texts = 0, chinese = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QQ_SOURCE_DIR "/src")) {
        // The simulator writes UTF-8 reports, never through the game's console.
        if (entry.path().parent_path().filename() == "sim") continue;
        // Headers too: the subject names are in student.h.
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream in(entry.path());
        std::stringstream all;
        all << in.rdbuf();
        for (const std::string& text : literals(all.str())) {
            ++texts;
            std::string out;
            EXPECT_TRUE(encode(text, Encoding::gbk, out))
                << entry.path().filename() << ": " << text;
            if (out != text) ++chinese;
        }
    }
    EXPECT_GT(chinese, 100) << "the scan found the game's texts";
    for (int p = 1; p <= all_fun; ++p) {
        std::string out;
        EXPECT_TRUE(encode(content[p], Encoding::gbk, out)) << "anecdote " << p;
    }
    EXPECT_GT(texts, 0);
}

}  // namespace
