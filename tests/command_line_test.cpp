// The command line: what each argv asks for, and the one-line errors.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "app/command_line.h"

namespace {

using Action = CommandLine::Action;

// The program name goes in as argv[0], so the tables list only what a user types. Taking the
// vector by value leaves the caller's row untouched. Unlike the argv of a real main, this array
// has no null pointer after its last entry, so the parser has to stop by the count.
CommandLine parse(std::vector<const char*> args) {
    args.insert(args.begin(), "qingqiong");
    return parse_command_line(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, Accepted) {
    // An option that was not given leaves seed at 0 and log empty. The seeded flag is what tells
    // an explicit "--seed 0" from no seed at all.
    struct Case {
        std::vector<const char*> args;
        Action action;
        bool seeded;
        unsigned seed;
        std::string log;
    };
    // When an option is repeated the last one counts: seeds 1 and 2 give 2, logs a and b give b. A
    // value after "=" runs to the end of the argument, so "--log=a=b" names the file a=b. Of help
    // and version, the one that comes first decides.
    const std::vector<Case> cases = {
        {{}, Action::play, false, 0, ""},
        {{"--seed", "42"}, Action::play, true, 42, ""},
        {{"--seed=42"}, Action::play, true, 42, ""},
        {{"--seed", "0"}, Action::play, true, 0, ""},
        {{"--seed=4294967295"}, Action::play, true, 4294967295u, ""},
        {{"--seed=007"}, Action::play, true, 7, ""},
        {{"--log", "game.txt"}, Action::play, false, 0, "game.txt"},
        {{"--log=game.txt"}, Action::play, false, 0, "game.txt"},
        {{"--log=a=b"}, Action::play, false, 0, "a=b"},
        {{"--log", "-1"}, Action::play, false, 0, "-1"},
        {{"--seed", "1", "--seed=2", "--log", "a", "--log=b"}, Action::play, true, 2, "b"},
        {{"--log", "x", "--seed", "9", "--"}, Action::play, true, 9, "x"},
        {{"--help"}, Action::help, false, 0, ""},
        {{"-h"}, Action::help, false, 0, ""},
        {{"--version"}, Action::version, false, 0, ""},
        {{"-V"}, Action::version, false, 0, ""},
        {{"--seed", "5", "--help"}, Action::help, true, 5, ""},
        {{"--version", "--help"}, Action::version, false, 0, ""},
        // Help and version win over mistakes elsewhere on the line.
        {{"--bogus", "--help"}, Action::help, false, 0, ""},
        {{"--seed", "--version"}, Action::version, false, 0, ""},
        {{"stray", "-V"}, Action::version, false, 0, ""},
    };
    // The unfinished game's two options take no value.
    for (const auto& [args, continuing, no_save] :
         std::vector<std::tuple<std::vector<const char*>, bool, bool>>{
             {{"--continue"}, true, false},
             {{"--no-save"}, false, true},
             {{"--continue", "--log", "x", "--no-save"}, true, true},
             {{"--seed", "3", "--no-save"}, false, true}}) {
        const CommandLine got = parse(args);
        EXPECT_EQ(got.action, Action::play) << args[0] << got.error;
        EXPECT_EQ(got.options.continuing, continuing) << args[0];
        EXPECT_EQ(got.options.no_save, no_save) << args[0];
    }
    for (const Case& c : cases) {
        // The joined arguments serve only to identify the row in a failure message.
        std::string line;
        for (const char* a : c.args) line += std::string(a) + " ";
        const CommandLine got = parse(c.args);
        EXPECT_EQ(got.action, c.action) << line << got.error;
        // Options are compared for help and version rows too: "--seed 5 --help" must still report
        // seed 5.
        EXPECT_EQ(got.options.seeded, c.seeded) << line;
        EXPECT_EQ(got.options.seed, c.seed) << line;
        EXPECT_EQ(got.options.log_path, c.log) << line;
        // Where help or version wins over a mistake, as in "--bogus --help", no error text may be
        // left behind.
        EXPECT_EQ(got.error, "") << line;
    }
}

TEST(CommandLine, Rejected) {
    struct Case {
        std::vector<const char*> args;
        // An empty value is looked for as '' with its quotes, because an empty string would be
        // found in every message. The lone dash is quoted as well, since a bare one already occurs
        // in the --help hint.
        std::string named;  // what the message must quote
    };
    // 4294967296 is one past the largest accepted seed, and the twenty nines overflow even 64
    // bits, so neither may wrap round to a valid number. A following "--log" is not swallowed as
    // the seed's value, while "-1" is taken as the value and then refused as a number. With two
    // unknown options the first is the one named.
    const std::vector<Case> cases = {
        {{"--foo"}, "--foo"},
        {{"--foo=1"}, "--foo=1"},
        {{"-x"}, "-x"},
        {{"-hV"}, "-hV"},
        {{"---seed=1"}, "---seed=1"},
        {{"--Seed=1"}, "--Seed=1"},
        {{"--seed"}, "--seed"},
        {{"--seed", "--log", "x"}, "--seed"},
        {{"--seed="}, "''"},
        {{"--seed", ""}, "''"},
        {{"--seed", "-1"}, "-1"},
        {{"--seed=+1"}, "+1"},
        {{"--seed=1x"}, "1x"},
        {{"--seed= 1"}, " 1"},
        {{"--seed=0x10"}, "0x10"},
        {{"--seed=4294967296"}, "4294967296"},
        {{"--seed=99999999999999999999"}, "99999999999999999999"},
        {{"--log"}, "--log"},
        {{"--log="}, "--log"},
        {{"--log", ""}, "--log"},
        {{"--log", "--seed=1"}, "--log"},
        {{"--help=yes"}, "--help"},
        {{"--version=1"}, "--version"},
        {{"game.txt"}, "game.txt"},
        {{"-"}, "'-'"},
        {{""}, "''"},
        {{"--", "--seed=1"}, "--seed=1"},
        {{"--seed=1", "--seed=x"}, "x"},
        {{"--foo", "--bar"}, "--foo"},
        {{"--continue=yes"}, "--continue"},
        {{"--no-save=1"}, "--no-save"},
        {{"--continue", "--seed", "1"}, "--seed"},  // the kept game has its own seeds
    };
    for (const Case& c : cases) {
        std::string line;
        for (const char* a : c.args) line += std::string(a) + " ";
        const CommandLine got = parse(c.args);
        EXPECT_EQ(got.action, Action::error) << line;
        EXPECT_NE(got.error.find(c.named), std::string::npos) << line << "-> " << got.error;
        EXPECT_EQ(got.error.find('\n'), std::string::npos) << line;
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        EXPECT_EQ(got.error.rfind("qingqiong: ", 0), 0u) << got.error;
        EXPECT_NE(got.error.find("qingqiong --help"), std::string::npos) << got.error;
    }
}

TEST(CommandLine, ErrorStaysOneHarmlessLine) {
    // An argument carrying a line end or an escape sequence must not split
    // the message or drive the terminal it is printed on.
    const CommandLine got = parse({"--foo\n\x1b[2J"});
    EXPECT_EQ(got.action, Action::error);
    EXPECT_EQ(got.error.find('\n'), std::string::npos) << got.error;
    EXPECT_EQ(got.error.find('\x1b'), std::string::npos) << got.error;
    // Only the control bytes are replaced, each by four printable characters; the "[2J" after the
    // escape stays as plain text.
    EXPECT_NE(got.error.find("--foo\\x0A\\x1B[2J"), std::string::npos) << got.error;
}

TEST(CommandLine, OutsideTextIsShownWithoutWhatWouldDriveTheTerminal) {
    struct Case {
        const char* what;
        std::string text;
        std::string shown;
    };
    // The C1 literal is split because "\x9b2" would read the 2 as a further hex digit. Bytes that
    // do not form a character are escaped one by one, while a real U+FFFD must not be taken for a
    // decoding failure.
    const std::vector<Case> cases = {
        {"plain and Chinese", "/home/学生/a b", "/home/学生/a b"},
        {"C0 and DEL", "a\tb\x7f", "a\\x09b\\x7F"},
        {"C1 (CSI in UTF-8)",
         "x\xc2\x9b"
         "2Jy",
         "x\\xC2\\x9B2Jy"},
        {"bytes that are no UTF-8 (GBK)", "\xc7\xe0\xf1\xb7", "\\xC7\\xE0\\xF1\\xB7"},
        {"a cut character", "ab\xe4\xb8", "ab\\xE4\\xB8"},
        {"U+FFFD itself stays", "\xef\xbf\xbd", "\xef\xbf\xbd"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(c.text), c.shown) << c.what;
}

TEST(CommandLine, ErrorIsChineseThenEnglish) {
    const std::string error = parse({"--foo"}).error;
    EXPECT_EQ(error, "qingqiong: 未知选项 “--foo”（unknown option '--foo'; see qingqiong --help）");
}

TEST(CommandLine, UsageNamesEveryOptionInBothLanguages) {
    const std::string usage = usage_text();
    const size_t english = usage.find("Usage:");
    // This has to be fatal: substr would throw if the position were npos.
    ASSERT_NE(english, std::string::npos);
    const std::string chinese_part = usage.substr(0, english);
    const std::string english_part = usage.substr(english);
    for (const char* option : {"--seed N", "--log FILE", "--continue", "--new", "--no-save",
                               "-h, --help", "-V, --version", "NO_COLOR", "TERM"}) {
        EXPECT_NE(chinese_part.find(option), std::string::npos) << option;
        EXPECT_NE(english_part.find(option), std::string::npos) << option;
    }
    for (const char* status : {"129", "131", "128+N"})
        EXPECT_NE(english_part.find(status), std::string::npos) << status;
    EXPECT_EQ(usage.back(), '\n');
}

TEST(CommandLine, VersionComesFromTheBuild) {
    // The comparison covers the whole text, so the line end must be there exactly once.
    EXPECT_EQ(version_text(), std::string("qingqiong (青穹之约) ") + QQ_EXPECTED_VERSION + "\n");
}

}  // namespace
