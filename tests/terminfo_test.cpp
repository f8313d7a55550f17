// The terminal check: compiled entries built by hand, found where ncurses
// would find them, and TERM values that must never become a path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "terminal/terminfo.h"

namespace {

namespace fs = std::filesystem;
using console_IO::CursorAddressing;
using console_IO::lookup_cursor_addressing;
using console_IO::terminal_can_show_game;
using console_IO::terminfo_cursor_addressing;

// Turns a result into a word so that EXPECT_STREQ prints "yes" or "no" on a mismatch instead of a
// bare enum value. The switch has no default, so a compiler that checks enum switches can point
// out a new enumerator; the "?" is reached only by a value outside the three.
const char* name_of(CursorAddressing c) {
    switch (c) {
        case CursorAddressing::yes:
            return "yes";
        case CursorAddressing::no:
            return "no";
        case CursorAddressing::unknown:
            return "unknown";
    }
    return "?";
}

// A compiled entry, section by section.
struct Entry {
    // 0432 marks an entry with 16-bit numbers; 01036 makes bytes() write them in 32 bits. Tests
    // change single fields and call bytes() again, which recomputes the lengths in the header.
    int magic = 0432;
    std::string names = "qq|test terminal";  // with its NUL: 17 bytes, odd
    int booleans = 2;
    int numbers = 3;
    std::vector<int> strings;  // offsets into table; -1 absent, -2 cancelled
    std::string table;

    // Builds the file image: six 16-bit header fields, then names, booleans, padding, numbers,
    // string offsets and string table. The default with_cup() entry takes 12 + 17 + 2 bytes, one
    // byte of padding, then 6 + 28 + 25, which makes 91.
    std::string bytes() const {
        std::string out;
        // Low byte first, whatever the host's byte order. Negative values come out in two's
        // complement: -1 as FF FF, -2 as FE FF.
        const auto put = [&out](int v) {
            out.push_back(static_cast<char>(v & 0xFF));
            out.push_back(static_cast<char>((v >> 8) & 0xFF));
        };
        put(magic);
        // The size in the header counts the NUL that is appended after the names below.
        put(static_cast<int>(names.size()) + 1);
        put(booleans);
        put(numbers);
        put(static_cast<int>(strings.size()));
        put(static_cast<int>(table.size()));
        out += names;
        out.push_back('\0');
        out.append(static_cast<size_t>(booleans), '\1');
        // Numbers must start at an even offset. With the default names 12 + 17 + 2 = 31, so one
        // byte is added.
        if (out.size() % 2) out.push_back('\0');
        const int number_size = magic == 01036 ? 4 : 2;
        for (int i = 0; i < numbers; ++i) {
            put(80);
            // The upper half of a 32-bit number; 80 fits in the lower one.
            if (number_size == 4) put(0);
        }
        for (const int s : strings) put(s);
        out += table;
        return out;
    }
};

// The NUL is added by hand because a string built from a literal stops before the literal's own.
// It belongs to the table: without it the capability is unterminated.
const std::string cup_string = std::string("\x1b[%i%p1%d;%p2%dH") + '\0';

// clear (5) and cup (10) present, everything else absent. The absent
// entries sit right before cup, so reading the offsets a byte or two off
// finds garbage instead of cup.
Entry with_cup() {
    Entry e;
    e.strings.assign(14, -1);
    e.table = std::string("\x1b[H\x1b[2J") + '\0' + cup_string;
    // The clear string is 7 bytes and its NUL makes 8, so cup starts at offset 8 and runs to the
    // end of the 25-byte table.
    e.strings[5] = 0;
    e.strings[10] = 8;
    return e;
}

// Only the offset changes; cup's text stays in the table. A parser must therefore go by the offset
// and not search for the text.
Entry without_cup() {
    Entry e = with_cup();
    e.strings[10] = -1;
    return e;
}

// "no" is expected only where the entry is well formed and has no cup; damage of any kind must
// give "unknown", so that a corrupt file is not taken for a terminal without cursor addressing.
TEST(Terminfo, CompiledEntries) {
    struct Case {
        const char* what;
        std::string bytes;
        CursorAddressing expected;
    };
    std::vector<Case> cases;
    cases.push_back({"cup present", with_cup().bytes(), CursorAddressing::yes});
    cases.push_back({"cup absent", without_cup().bytes(), CursorAddressing::no});
    {
        Entry e = with_cup();
        e.strings[10] = -2;
        cases.push_back({"cup cancelled", e.bytes(), CursorAddressing::no});
    }
    {
        Entry e = with_cup();
        e.names = "qq|even";  // 8 bytes with the NUL, 10 with the booleans: no padding
        cases.push_back({"no padding byte", e.bytes(), CursorAddressing::yes});
    }
    {
        Entry e = with_cup();
        e.magic = 01036;
        cases.push_back({"extended numbers, cup", e.bytes(), CursorAddressing::yes});
        e.strings[10] = -1;
        cases.push_back({"extended numbers, no cup", e.bytes(), CursorAddressing::no});
    }
    {
        // Ten strings have the indices 0 to 9, so index 10 does not exist. The entry is still
        // valid, hence "no" and not "unknown".
        Entry e;
        e.strings.assign(10, -1);  // the table ends just before cup
        cases.push_back({"too few strings", e.bytes(), CursorAddressing::no});
    }
    {
        Entry e = with_cup();
        cases.push_back(
            {"extended section after", e.bytes() + std::string(40, '\x7f'), CursorAddressing::yes});
    }
    {
        Entry e = with_cup();
        e.magic = 0433;
        cases.push_back({"bad magic", e.bytes(), CursorAddressing::unknown});
        // 0432 is 0x011A, stored as 1A 01; swapped, it reads as 0x1A01.
        std::string swapped = with_cup().bytes();
        std::swap(swapped[0], swapped[1]);
        cases.push_back({"big-endian magic", swapped, CursorAddressing::unknown});
    }
    {
        Entry e = with_cup();
        // Offset 25 in a table of 25 bytes: the first position outside it, which catches a bounds
        // check that is off by one.
        e.strings[10] = static_cast<int>(e.table.size());
        cases.push_back({"cup past the table", e.bytes(), CursorAddressing::unknown});
        // Only -1 and -2 have a meaning as negative offsets; -3 is damage.
        e.strings[10] = -3;
        cases.push_back({"cup offset negative", e.bytes(), CursorAddressing::unknown});
    }
    {
        Entry e = with_cup();
        // bytes() takes the table size after this, so header and file agree on 24 bytes and the
        // missing NUL is the only damage.
        e.table.pop_back();  // cup's string loses its NUL
        cases.push_back({"cup unterminated", e.bytes(), CursorAddressing::unknown});
    }
    {
        std::string b = with_cup().bytes();
        // The header fields are two bytes each: the count of numbers is at 6 and the table size at
        // 10. They are patched in the finished bytes, since bytes() would write matching sizes.
        b[6] = '\xff', b[7] = '\xff';  // numbers: -1
        cases.push_back({"negative count", b, CursorAddressing::unknown});
        b = with_cup().bytes();
        b[10] = '\xff', b[11] = '\x7f';  // string table of 32767 bytes
        cases.push_back({"table larger than file", b, CursorAddressing::unknown});
    }
    cases.push_back({"empty", "", CursorAddressing::unknown});

    for (const Case& c : cases)
        EXPECT_STREQ(name_of(terminfo_cursor_addressing(c.bytes)), name_of(c.expected)) << c.what;
}

TEST(Terminfo, EveryTruncationIsUnknown) {
    for (const int magic : {0432, 01036}) {
        Entry e = with_cup();
        e.magic = magic;
        const std::string full = e.bytes();
        // The full length is left out, as that entry is valid. Cup's string ends the table, so
        // even the longest cut, one byte short, loses its NUL.
        for (size_t n = 0; n < full.size(); ++n) {
            // A copy of exactly n bytes, so a sanitizer sees any read past it.
            const std::string cut = full.substr(0, n);
            EXPECT_EQ(terminfo_cursor_addressing(cut), CursorAddressing::unknown)
                << "magic " << magic << ", " << n << " bytes";
        }
    }
}

// A private terminfo tree; TERMINFO, TERMINFO_DIRS and HOME point only into it.
class TerminfoLookup : public ::testing::Test {
  protected:
    // Saves the environment before anything that can fail: if mkdtemp fails, the assertion leaves
    // here with nothing changed, and TearDown still runs.
    void SetUp() override {
        for (const char* name : {"TERMINFO", "TERMINFO_DIRS", "HOME"}) {
            const char* v = std::getenv(name);
            // The flag tells an unset variable from one set to nothing. The value is copied,
            // because setenv may invalidate the pointer getenv returned.
            saved_.push_back({name, v != nullptr, v ? v : ""});
        }
        std::string pattern = (fs::temp_directory_path() / "qq-terminfo-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the pattern is a writable string and root_ is
        // taken from it only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "ti");
        fs::create_directories(root_ / "home");
        setenv("TERMINFO", (root_ / "ti").c_str(), 1);
        setenv("HOME", (root_ / "home").c_str(), 1);
        unsetenv("TERMINFO_DIRS");
    }

    void TearDown() override {
        for (const Saved& s : saved_) {
            if (s.set) {
                setenv(s.name.c_str(), s.value.c_str(), 1);
            } else {
                unsetenv(s.name.c_str());
            }
        }
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Writes `bytes` at root/relative (directories created).
    void write(const fs::path& relative, const std::string& bytes) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before a lookup opens it.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    struct Saved {
        std::string name;
        bool set;
        std::string value;
    };
    std::vector<Saved> saved_;
    fs::path root_;
};

TEST_F(TerminfoLookup, FindsEntriesWhereNcursesLooks) {
    write("ti/q/qq-cup", with_cup().bytes());
    write("ti/q/qq-nocup", without_cup().bytes());
    write("ti/71/qq-hex", without_cup().bytes());  // 'q' is 0x71
    // Twenty bytes hold the header and only 8 of the 17 bytes of names.
    write("ti/q/qq-broken", with_cup().bytes().substr(0, 20));
    write("home/.terminfo/q/qq-home", without_cup().bytes());
    write("dirs/q/qq-dirs", without_cup().bytes());
    // The same name in two places: $TERMINFO comes before ~/.terminfo.
    write("ti/q/qq-both", with_cup().bytes());
    write("home/.terminfo/q/qq-both", without_cup().bytes());
    // A broken entry does not hide a good one further on.
    write("ti/q/qq-shadow", "garbage");
    write("home/.terminfo/q/qq-shadow", without_cup().bytes());
    // A directory that does not exist and an empty element come first; neither may end the search
    // before the real directory.
    setenv("TERMINFO_DIRS", ("/nonexistent::" + (root_ / "dirs").string()).c_str(), 1);

    const struct {
        const char* term;
        CursorAddressing expected;
    } cases[] = {
        {"qq-cup", CursorAddressing::yes},         {"qq-nocup", CursorAddressing::no},
        {"qq-hex", CursorAddressing::no},          {"qq-broken", CursorAddressing::unknown},
        {"qq-home", CursorAddressing::no},         {"qq-dirs", CursorAddressing::no},
        {"qq-both", CursorAddressing::yes},        {"qq-shadow", CursorAddressing::no},
        {"qq-missing", CursorAddressing::unknown},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(name_of(lookup_cursor_addressing(c.term)), name_of(c.expected)) << c.term;
}

TEST_F(TerminfoLookup, NamesThatAreNotPlainOpenNothing) {
    // Each name would reach an entry without cup if it were used as a path,
    // which would give "no"; refused, it gives "unknown".
    const std::string long_name(129, 'a');
    // Entries lie under a directory named after the first character, so "../n/nocup" would become
    // ti/./../n/nocup, which is this file. The next line plants the target for "n/nocup".
    write("n/nocup", without_cup().bytes());
    write("ti/n/n/nocup", without_cup().bytes());
    write("ti/a/" + long_name, without_cup().bytes());
    write("ti/n/nocup\x01", without_cup().bytes());
    write("ti/n/nocup\x7f", without_cup().bytes());
    for (const std::string& term :
         {std::string("../n/nocup"), std::string("n/nocup"), long_name, std::string("nocup\x01"),
          std::string("nocup\x7f"), std::string("")}) {
        EXPECT_EQ(lookup_cursor_addressing(term), CursorAddressing::unknown) << term;
    }
    // The longest name allowed is still looked up.
    const std::string longest(128, 'a');
    // With the 129 letters refused above, this pins the limit at exactly 128. Both files can be
    // created, so the refusal is the lookup's and not the file system's.
    write("ti/a/" + longest, without_cup().bytes());
    EXPECT_EQ(lookup_cursor_addressing(longest), CursorAddressing::no);
}

TEST_F(TerminfoLookup, SomethingElseUnderTheNameIsNotRead) {
    // A FIFO would block an ordinary open until a writer came.
    fs::create_directories(root_ / "ti/q");
    ASSERT_EQ(mkfifo((root_ / "ti/q/qq-fifo").c_str(), 0600), 0);
    fs::create_directories(root_ / "ti/q/qq-dir");
    // The entry itself is valid, and bytes after the table are accepted elsewhere, so "unknown"
    // here has to come from the file's size, over 70000 bytes.
    write("ti/q/qq-huge", with_cup().bytes() + std::string(70000, '\0'));
    for (const char* term : {"qq-fifo", "qq-dir", "qq-huge"})
        EXPECT_EQ(lookup_cursor_addressing(term), CursorAddressing::unknown) << term;
}

// The answer is false only for "dumb" and for an entry that is known to lack cup. A missing,
// broken or refused entry counts as able, so doubt does not keep a player out.
TEST_F(TerminfoLookup, WhichTerminalsCanShowTheGame) {
    write("ti/q/qq-cup", with_cup().bytes());
    write("ti/q/qq-nocup", without_cup().bytes());
    write("ti/q/qq-broken", "garbage");
    // This entry has cup, so a check that went by the entry alone would answer true and fail the
    // test.
    write("ti/d/dumb", with_cup().bytes());  // "dumb" is refused by name alone
    const struct {
        const char* term;
        bool can;
    } cases[] = {
        {nullptr, true},  {"", true},           {"dumb", false},     {"qq-nocup", false},
        {"qq-cup", true}, {"qq-missing", true}, {"qq-broken", true}, {"../etc", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(terminal_can_show_game(c.term), c.can) << (c.term ? c.term : "(unset)");
}

TEST_F(TerminfoLookup, SystemEntries) {
    unsetenv("TERMINFO");
    std::vector<std::string> missing;
    // Both entries must exist in one of the three directories, though not in the same one;
    // otherwise the test is skipped, since what is installed depends on the machine.
    for (const char* path : {"d/dumb", "x/xterm"}) {
        bool found = false;
        for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"})
            found = found || fs::exists(fs::path(dir) / path);
        if (!found) missing.push_back(path);
    }
    if (!missing.empty()) GTEST_SKIP() << "no system terminfo entry " << missing.front();
    // Here the "no" comes from the system's entry, not from the name: the plain lookup is called,
    // not terminal_can_show_game.
    EXPECT_EQ(lookup_cursor_addressing("dumb"), CursorAddressing::no);
    EXPECT_EQ(lookup_cursor_addressing("xterm"), CursorAddressing::yes);
    EXPECT_TRUE(terminal_can_show_game("xterm"));
}

}  // namespace
