// Every text the game can print must exist in GBK, the game's own encoding.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/encoding.h"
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
        {"a😀b", "a?b", false},
        {"a\xFF"
         "b",
         "a?b", false},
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
        // Twice: the second time every character has been met before. The
        // text is appended to what is there.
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
