// The terminal backend against a pseudo-terminal: the bytes it writes, the
// modes it sets and puts back, and how it waits for keys and clicks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/click_layout.h"
#include "console/click_wait.h"
#include "console/console.h"
#include "console/encoding.h"
#include "drawn_screens.h"
#include "pty_support.h"
#include "terminal/posix_terminal.h"

using console_IO::Encoding;
using console_IO::PosixTerminal;
using console_IO::TextRun;

namespace {

TEST(Palette, WindowsAttributesBecomeAnsiColoursOnBlack) {
    const std::vector<std::pair<std::uint16_t, const char*>> cases = {
        {white, "\x1b[0;97;40m"},
        {yellow, "\x1b[0;93;40m"},
        {violet, "\x1b[0;95;40m"},
        {orange, "\x1b[0;91;40m"},
        {indigo, "\x1b[0;96;40m"},
        {green, "\x1b[0;92;40m"},
        {blue, "\x1b[0;94;40m"},
        {silver, "\x1b[0;90;40m"},
        {milk, "\x1b[0;37;40m"},
        {gold, "\x1b[0;33;40m"},
        {purple, "\x1b[0;35;40m"},
        {red, "\x1b[0;31;40m"},
        {turquoise, "\x1b[0;36;40m"},
        {black, "\x1b[0;30;40m"},
        // Backgrounds follow the same swap: 0x10 is blue, 0xC0 bright red.
        {0x1F, "\x1b[0;97;44m"},
        {0xC0, "\x1b[0;30;101m"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(console_IO::sgr_for_attribute(c.first), c.second) << c.first;
}

TEST(Locale, CodesetPicksTheEncoding) {
    const std::vector<std::pair<const char*, Encoding>> cases = {
        {"UTF-8", Encoding::utf8},
        {"utf8", Encoding::utf8},
        {"GBK", Encoding::gbk},
        {"GB18030", Encoding::gbk},
        {"gb2312", Encoding::gbk},
        {"EUC-CN", Encoding::gbk},
        {"ANSI_X3.4-1968", Encoding::utf8},
        {"ISO-8859-1", Encoding::utf8},
        {nullptr, Encoding::utf8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(console_IO::encoding_for_codeset(c.first), c.second)
            << (c.first ? c.first : "null");
}

// A statically linked game may not load the system's locale: the C
// library stays in "C", and the name asked for still says GBK.
TEST(Locale, ALocaleTheLibraryCannotLoadIsReadFromItsName) {
    const std::vector<std::pair<const char*, Encoding>> names = {
        {"zh_CN.GBK", Encoding::gbk},
        {"zh_CN.gb18030@cjk", Encoding::gbk},
        {"zh_SG.GB2312", Encoding::gbk},
        {"zh_CN.UTF-8", Encoding::utf8},
        {"en_US.utf8@euro", Encoding::utf8},
        {"zh_CN", Encoding::utf8},
        {"C", Encoding::utf8},
        {"", Encoding::utf8},
        {nullptr, Encoding::utf8},
    };
    for (const auto& c : names)
        EXPECT_EQ(console_IO::encoding_for_locale_name(c.first), c.second)
            << (c.first ? c.first : "null");

    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    const auto saved = [](const char* name) {
        const char* value = std::getenv(name);
        return std::make_pair(value != nullptr, std::string(value != nullptr ? value : ""));
    };
    const auto lc_all = saved("LC_ALL"), lang = saved("LANG");
    // No system has this locale; LC_ALL outranks LC_CTYPE and LANG.
    setenv("LC_ALL", "xx_QQ.GBK", 1);
    setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(std::setlocale(LC_CTYPE, ""), nullptr);
    EXPECT_EQ(console_IO::locale_encoding(), Encoding::gbk);
    setenv("LC_ALL", "xx_QQ.UTF-8", 1);
    EXPECT_EQ(console_IO::locale_encoding(), Encoding::utf8);
    for (const auto& [name, value] :
         {std::make_pair("LC_ALL", lc_all), std::make_pair("LANG", lang)}) {
        if (value.first) {
            setenv(name, value.second.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    std::setlocale(LC_CTYPE, before.c_str());
}

void write_str(int fd, const std::string& s) {
    ASSERT_TRUE(write_all(fd, s));
}

class Pty : public ::testing::Test {
  protected:
    void SetUp() override {
        struct winsize ws {};
        ws.ws_row = 30;
        ws.ws_col = 80;
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
        ASSERT_EQ(tcgetattr(slave_, &original_), 0);
    }
    void TearDown() override {
        for (const std::string& wait : HangGuard::clear_unstick())
            ADD_FAILURE() << "a wait did not end by itself: " << wait;
        term_.reset();
        if (master_ >= 0) close(master_);
        close(slave_);
    }
    PosixTerminal& term() {
        if (!term_) term_.reset(new PosixTerminal(slave_, slave_, Encoding::utf8));
        return *term_;
    }
    // Sets the terminal up and forgets what that wrote. A wait of the game
    // that never ends would hang the test: the guard ends it with a key and
    // a click, and the test fails.
    void start() {
        term().setup();
        HangGuard::set_unstick([this] {
            const std::string unstick = "w" + sgr_click(79, 29, 'M') + sgr_click(79, 29, 'm');
            if (write(master_, unstick.data(), unstick.size()) < 0) return;
        });
        drain(master_);
    }
    // Writes to the terminal's keyboard side after a delay, from another thread.
    std::thread type_later(std::string bytes, int ms = 80) {
        return std::thread([this, bytes, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            write_str(master_, bytes);
        });
    }

    int master_ = -1;
    int slave_ = -1;
    struct termios original_ {};
    std::unique_ptr<PosixTerminal> term_;
};

TEST_F(Pty, SetupThenRestoreLeavesTheTerminalAsFound) {
    const int flags = fcntl(slave_, F_GETFL);
    term().setup();
    const std::string enter = drain(master_);
    // Title saved before it is changed, alternate screen, no autowrap, the
    // 30-row scrolling region and the three mouse modes.
    for (const char* s : {"\x1b[22;0t", "\x1b[?1049h", "\x1b]0;青穹之约!\x07", "\x1b[?7l",
                          "\x1b[1;30r", "\x1b[?1000h", "\x1b[?1002h", "\x1b[?1006h"})
        EXPECT_NE(enter.find(s), std::string::npos) << "missing " << s + 1;
    EXPECT_LT(enter.find("\x1b[22;0t"), enter.find("\x1b]0;"));
    EXPECT_EQ(enter.find("\x1b[8;30;80t"), std::string::npos);  // already 80x30: no resize asked

    struct termios raw {};
    ASSERT_EQ(tcgetattr(slave_, &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u);  // Ctrl+C must be a key
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);

    term().restore();
    const std::string leave = drain(master_);
    EXPECT_EQ(leave, "\x1b[0m\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[r\x1b[?7h\x1b[?1049l\x1b[23;0t");
    struct termios after {};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, original_.c_lflag);
    EXPECT_EQ(after.c_iflag, original_.c_iflag);
    EXPECT_EQ(after.c_oflag, original_.c_oflag);
    // Blocking again: the shell's next program must not get EAGAIN.
    EXPECT_EQ(fcntl(slave_, F_GETFL), flags);

    term().restore();  // a second restore writes nothing
    EXPECT_EQ(drain(master_), "");
}

// Keys and half a mouse report the game never read must not reach the
// shell once it is gone.
TEST_F(Pty, RestoreDiscardsInputTheGameDidNotRead) {
    start();
    const std::string unread = "typed\x1b[<0;12";
    write_str(master_, unread);
    // The pty passes typed bytes on in the background: wait until all are queued.
    guard_wait("the typed bytes to reach the game's side");
    while (typed_bytes_left(slave_) < static_cast<int>(unread.size()))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    term().restore();
    EXPECT_EQ(typed_bytes_left(slave_), 0);
}

TEST_F(Pty, ATerminalOfAnotherSizeIsAskedToBecome80x30AndBackAfter) {
    struct winsize ws {};
    ws.ws_row = 50;
    ws.ws_col = 120;
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
    term().setup();
    EXPECT_NE(drain(master_).find("\x1b[8;30;80t"), std::string::npos);
    term().restore();
    EXPECT_NE(drain(master_).find("\x1b[8;50;120t"), std::string::npos);
}

// Output: what each sequence of calls writes after set-up (cursor at 0,0).
struct OutputCase {
    const char* name;
    std::function<void(PosixTerminal&)> calls;
    std::string bytes;
};

TextRun run(int x, int y, int cells, const char* bytes, bool certain = true) {
    return TextRun{x, y, cells, bytes, certain};
}

TEST_F(Pty, OutputBytes) {
    const std::string row80(80, 'x');
    const std::vector<OutputCase> cases = {
        {"run where the cursor is: no move",
         [](PosixTerminal& t) {
             t.text(run(0, 0, 4, "ab语"));
             t.text(run(4, 0, 1, "c"));
         },
         "ab语c"},
        {"run elsewhere: one move", [](PosixTerminal& t) { t.text(run(10, 3, 1, "a")); },
         "\x1b[4;11Ha"},
        {"uncertain width: cursor put back at the model's cell",
         [](PosixTerminal& t) {
             t.text(run(0, 0, 3, "a“", false));
             t.text(run(3, 0, 1, "b"));
         },
         "a“\x1b[1;4Hb"},
        {"line feed is CR LF and the cursor follows",
         [](PosixTerminal& t) {
             t.text(run(0, 0, 1, "a"));
             t.line_feed();
             t.text(run(0, 1, 1, "b"));
         },
         "a\r\nb"},
        {"line feed on the bottom row stays on it",
         [](PosixTerminal& t) {
             t.text(run(0, 29, 1, "a"));
             t.line_feed();
             t.text(run(0, 29, 1, "b"));
         },
         "\x1b[30;1Ha\r\nb"},
        {"after a full row the cursor is not trusted",
         [row80](PosixTerminal& t) {
             t.text(run(0, 0, 80, row80.c_str()));
             t.text(run(0, 1, 1, "y"));
         },
         row80 + "\x1b[2;1Hy"},
        {"full row then line feed needs no move",
         [row80](PosixTerminal& t) {
             t.text(run(0, 0, 80, row80.c_str()));
             t.line_feed();
             t.text(run(0, 1, 1, "y"));
         },
         row80 + "\r\ny"},
        {"move_cursor moves only when needed",
         [](PosixTerminal& t) {
             t.move_cursor(0, 0);
             t.move_cursor(0, 5);
             t.text(run(0, 5, 1, "z"));
         },
         "\x1b[6;1Hz"},
        {"colour written once, default is the terminal's own",
         [](PosixTerminal& t) {
             t.set_color(green);
             t.set_color(green);
             t.default_color();
             t.default_color();
         },
         "\x1b[0;92;40m\x1b[0m"},
        {"clear homes the cursor",
         [](PosixTerminal& t) {
             t.text(run(3, 3, 1, "a"));
             t.clear();
             t.text(run(0, 0, 1, "b"));
         },
         "\x1b[4;4Ha\x1b[H\x1b[2Jb"},
    };
    for (const OutputCase& c : cases) {
        term_.reset();
        start();
        c.calls(term());
        term().sleep_ms(0);  // a pause flushes
        EXPECT_EQ(drain(master_), c.bytes) << c.name;
        term().restore();
        drain(master_);
    }
}

TEST_F(Pty, OutputIsHeldUntilAPauseOrAWait) {
    start();
    term().text(run(0, 0, 1, "a"));
    EXPECT_EQ(drain(master_, 20), "");
    std::thread t = type_later("k", 10);
    term().wait_key();
    t.join();
    EXPECT_EQ(drain(master_), "a");
}

// While a click is awaited the cursor stands where the keys act, and the
// game goes on from its own cursor afterwards.
TEST_F(Pty, TheCursorStandsOnTheSelectedValueWhileAClickIsAwaited) {
    console_IO::set_backend(&term());
    start();
    draw_allocation_screen();
    std::thread t = type_later("\x1b[B", 50);    // 数学
    std::thread t2 = type_later("\x1b[C", 250);  // its plus sign
    const coordinate at = term().wait_left_button();
    t.join();
    t2.join();
    EXPECT_EQ(at.x, click_layout::plus_of(1).x);
    EXPECT_EQ(at.y, click_layout::plus_of(1).y);
    const std::string shown = drain(master_);
    const int units = click_layout::kLevel.last;
    const int first = click_layout::kFirstSubjectRow;
    EXPECT_NE(shown.find(console_IO::cursor_position(units, first)), std::string::npos)
        << "no cursor on 语文's value";
    EXPECT_NE(shown.find(console_IO::cursor_position(units, first + 1)), std::string::npos)
        << "the cursor did not follow";
    console_IO::print("x");  // the game goes on from its own cursor
    term().sleep_ms(0);
    EXPECT_EQ(drain(master_), "\x1b[8;1Hx");
    console_IO::set_backend(nullptr);
}

TEST_F(Pty, NoColourKeepsTheLayout) {
    term().use_color(false);
    start();
    term().set_color(green);
    term().text(TextRun{2, 1, 2, "ab", true});
    term().default_color();
    term().sleep_ms(0);
    EXPECT_EQ(drain(master_), "\x1b[2;3Hab");
}

// Shrunk mid-game, the game shows the too-small notice; enlarged again, it
// repaints the whole area from the model.
TEST_F(Pty, ResizeShowsTheNoticeThenRepaintsFromTheModel) {
    console_IO::set_backend(&term());
    start();
    console_IO::set_color(green);
    console_IO::print("青穹之约 ab\n");
    console_IO::restore_color();
    console_IO::print("  第二行");
    term().sleep_ms(0);
    drain(master_);
    std::string notice, repaint;
    std::thread resizer([&] {
        // The pty is not this process's controlling terminal: the resize
        // signal is sent by hand.
        struct winsize ws {};
        ws.ws_col = 70;
        ws.ws_row = 20;
        ioctl(master_, TIOCSWINSZ, &ws);
        kill(getpid(), SIGWINCH);
        notice = read_until(master_, "现在：70 列，20 行");
        ws.ws_col = 80;
        ws.ws_row = 30;
        ioctl(master_, TIOCSWINSZ, &ws);
        kill(getpid(), SIGWINCH);
        repaint = read_until(master_, "第二行");
        write_all(master_, "k");
    });
    term().wait_key();
    resizer.join();
    EXPECT_NE(notice.find("窗口太小"), std::string::npos) << notice;
    EXPECT_EQ(repaint, "\x1b[0m\x1b[H\x1b[2J\x1b[0;92;40m青穹之约 ab\x1b[0m\x1b[2;3H第二行");
    console_IO::set_backend(nullptr);
}

// A repaint draws the model's rows in runs of one colour on a cleared
// area; a run ends after a glyph a terminal may draw narrower than the model
// counts it, and the cursor is put on the model's next cell before any more
// text. It ends in the cursor and the colour the game left in force.
TEST_F(Pty, RepaintDrawsTheModelAndEndsInTheGamesColour) {
    struct Case {
        const char* name;
        void (*draw)();
        std::string repainted;  // after the reset and the clear
    };
    const Case cases[] = {
        {"a curly quote", [] { console_IO::print("a“b"); }, "a“\x1b[1;4Hb"},
        {"two curly quotes", [] { console_IO::print("“”"); }, "“\x1b[1;3H”\x1b[1;5H"},
        // Chinese is two columns everywhere: one run.
        {"chinese", [] { console_IO::print("语文ab"); }, "语文ab"},
        {"a colour set after the last text",
         [] {
             console_IO::print("a");
             console_IO::set_color(green);
         },
         "a\x1b[0;92;40m"},
        {"the default colour back after coloured text",
         [] {
             console_IO::set_color(green);
             console_IO::print("a");
             console_IO::restore_color();
         },
         "\x1b[0;92;40ma\x1b[0m"},
    };
    for (const Case& c : cases) {
        term_.reset();
        console_IO::set_backend(&term());  // a blank model
        start();
        c.draw();
        term().sleep_ms(0);
        drain(master_);
        kill(getpid(), SIGWINCH);  // the pty is not this process's terminal
        term().sleep_ms(20);
        EXPECT_EQ(drain(master_), "\x1b[0m\x1b[H\x1b[2J" + c.repainted) << c.name;
        term().restore();
        drain(master_);
    }
    console_IO::set_backend(nullptr);
}

TEST_F(Pty, ReadByteGivesRawInput) {
    start();
    write_str(master_, "-12x");
    std::string got;
    for (int i = 0; i < 4; ++i) got += static_cast<char>(term().read_byte());
    EXPECT_EQ(got, "-12x");
}

TEST_F(Pty, TooSmallTerminalWaitsUntilEnlarged) {
    struct winsize small {};
    small.ws_row = 20;
    small.ws_col = 60;
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &small), 0);
    std::string shown;
    std::thread resizer([&] {
        // Wait for the message, then enlarge. The pty is not this process's
        // controlling terminal, so the resize signal is sent by hand.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (shown.find("现在：60 列，20 行") == std::string::npos &&
               std::chrono::steady_clock::now() < end)
            shown += drain(master_, 20);
        struct winsize big {};
        big.ws_row = 30;
        big.ws_col = 80;
        ioctl(master_, TIOCSWINSZ, &big);
        kill(getpid(), SIGWINCH);
    });
    term().setup();
    resizer.join();
    EXPECT_NE(shown.find("窗口太小"), std::string::npos) << shown;
    EXPECT_NE(shown.find("需要：80 列，30 行"), std::string::npos) << shown;
    EXPECT_NE(drain(master_).find("\x1b[H\x1b[2J"),
              std::string::npos);  // message wiped before the game
}

TEST_F(Pty, LastScreenIsReprintedAfterRestore) {
    start();
    console_IO::set_backend(&term());
    console_IO::print("青穹之约！\n  a“");
    term().restore();
    drain(master_);
    term().print_last_screen();
    console_IO::set_backend(nullptr);
    EXPECT_EQ(drain(master_), "青穹之约！\r\n  a“\r\n");  // the terminal is cooked again
}

// Live text, repaints and the last screen alike.
TEST_F(Pty, GbkLocaleGetsGbkTitleScreenAndRepaints) {
    term_.reset(new PosixTerminal(slave_, slave_, Encoding::gbk));
    console_IO::set_backend(&term());
    term().setup();
    EXPECT_NE(drain(master_).find("\x1b]0;\xc7\xe0\xf1\xb7\xd6\xae\xd4\xbc!\x07"),
              std::string::npos);
    console_IO::print("语文a");
    term().sleep_ms(0);
    EXPECT_EQ(drain(master_),
              "\xd3\xef\xce\xc4"
              "a");
    kill(getpid(), SIGWINCH);  // the pty is not this process's terminal
    term().sleep_ms(20);
    EXPECT_EQ(drain(master_),
              "\x1b[0m\x1b[H\x1b[2J\xd3\xef\xce\xc4"
              "a");
    term().restore();
    drain(master_);
    term().print_last_screen();
    console_IO::set_backend(nullptr);
    EXPECT_EQ(drain(master_),
              "\xd3\xef\xce\xc4"
              "a\r\n");
}

// Exits: each runs in a child process; the parent reads what reached the
// terminal and checks its modes afterwards.
using PtyDeathTest = Pty;

TEST_F(PtyDeathTest, SigtermRestoresThenDiesOfIt) {
    EXPECT_EXIT(
        {
            start();
            raise(SIGTERM);
            term().wait_key();
        },
        ::testing::KilledBySignal(SIGTERM), "");
    const std::string out = drain(master_);
    EXPECT_NE(out.find("\x1b[?1000l"), std::string::npos);
    EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
    struct termios after {};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, original_.c_lflag);
}

TEST_F(PtyDeathTest, HangupRestoresThenDiesOfIt) {
    EXPECT_EXIT(
        {
            start();
            raise(SIGHUP);
            term().sleep_ms(1000);
        },
        ::testing::KilledBySignal(SIGHUP), "终端已挂断");
    struct termios after {};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, original_.c_lflag);
}

TEST_F(PtyDeathTest, CrashRestoresThenDiesOfIt) {
    EXPECT_EXIT(
        {
            start();
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    const std::string out = drain(master_);
    EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
    struct termios after {};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, original_.c_lflag);
}

TEST_F(PtyDeathTest, QuitFromTheTooSmallMessage) {
    struct winsize small {};
    small.ws_row = 24;
    small.ws_col = 80;
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &small), 0);
    write_str(master_, "q");
    EXPECT_EXIT(term().setup(), ::testing::ExitedWithCode(1), "窗口太小");
}

// Not a terminal: plain text only, and a broken output ends the game.
TEST(PlainOutput, NoControlSequencesWhenOutputIsNotATerminal) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    {
        PosixTerminal t(in[0], out[1], Encoding::utf8);
        t.setup();
        t.clear();
        t.set_color(yellow);
        t.text(run(0, 0, 4, "语文"));
        t.move_cursor(30, 6);
        t.default_color();
        t.line_feed();
        t.text(run(0, 1, 1, "x", false));
        t.sleep_ms(0);
        t.line_feed();
        t.text(run(0, 2, 3, "end"));  // the game's last line, never flushed by a wait
        t.restore();
    }
    close(out[1]);
    EXPECT_EQ(drain(out[0]), "语文\nx\nend");
    close(out[0]);
    close(in[0]);
    close(in[1]);
}

// Endings the game comes to by itself when its input or its output is
// gone, each in a child process. A wait that never ends fails the test
// instead of hanging it.

// The terminal hangs up when its last master descriptor closes, so these
// open their own pty inside the child.
void hang_up_while(bool clicking) {
    alarm(10);
    int master = -1;
    int slave = -1;
    struct winsize ws {};
    ws.ws_row = 30;
    ws.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) std::abort();
    PosixTerminal t(slave, slave, Encoding::utf8);
    t.setup();
    if (clicking) {
        const std::string click = sgr_click(1, 1, 'M') + sgr_click(1, 1, 'm');
        if (write(master, click.data(), click.size()) < 0) std::abort();
    }
    close(master);
    if (clicking)
        t.wait_left_button();
    else
        t.wait_key();
}

void wait_with_standard_input_closed() {
    alarm(10);
    const int null = open("/dev/null", O_WRONLY);
    const int closed = dup(null);  // the lowest free number, free again below
    close(closed);
    PosixTerminal t(closed, null, Encoding::utf8);
    t.setup();
    t.wait_key();
}

// A game that reads from a pipe the test writes to.
struct PipedGame {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    std::unique_ptr<PosixTerminal> t;
    PipedGame() {
        alarm(10);
        if (pipe(in) != 0 || pipe(out) != 0) std::abort();
        t.reset(new PosixTerminal(in[0], out[1], Encoding::utf8));
        t->setup();
    }
    void type(const std::string& bytes) {
        if (!write_all(in[1], bytes)) std::abort();
    }
};

void play_from_a_pipe_until_it_ends() {
    PipedGame game;
    game.type(sgr_click(43, 2, 'M'));
    const coordinate at = game.t->wait_left_button();
    if (at.x != 43 || at.y != 2) std::abort();
    game.type("k");
    game.t->wait_key();
    close(game.in[1]);
    game.t->wait_key();  // nothing more: the input has ended
}

void write_to_a_closed_pipe() {
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) std::abort();
    close(out[0]);  // nobody will read the output
    PosixTerminal t(in[0], out[1], Encoding::utf8);
    t.setup();
    t.text(run(0, 0, 1, "a"));
    t.sleep_ms(0);
}

// Closed standard output is a write error too, whatever the game opens for
// itself meanwhile; the message has nowhere to go.
void write_with_the_standard_streams_closed() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) close(fd);
    PosixTerminal t(STDIN_FILENO, STDOUT_FILENO, Encoding::utf8);
    t.setup();
    t.text(run(0, 0, 1, "a"));
    t.sleep_ms(0);
}

// A terminal's input ends only when it hangs up: the game ends as the
// hang-up signal ends it (129 in a shell), whichever comes first.
TEST(TerminalEndDeathTest, AHangUpAtAWaitEndsTheGameAsAHangUp) {
    EXPECT_EXIT(hang_up_while(false), ::testing::KilledBySignal(SIGHUP), "终端已挂断")
        << "at a key wait";
    EXPECT_EXIT(hang_up_while(true), ::testing::KilledBySignal(SIGHUP), "终端已挂断")
        << "at a click wait, a finished click unread";
}

TEST(TerminalEndDeathTest, LostInputOrOutputEndsTheGameWithOne) {
    struct Ending {
        const char* name;
        void (*game)();
        const char* message;  // on standard error
    };
    const Ending endings[] = {
        {"no input at all is an end, not a hang", wait_with_standard_input_closed, "输入已关闭"},
        {"keys and a click from a pipe, then its end", play_from_a_pipe_until_it_ends,
         "输入已关闭"},
        {"nobody reads the output pipe", write_to_a_closed_pipe, "写不出去"},
        {"standard output and error closed", write_with_the_standard_streams_closed, ""},
    };
    for (const Ending& e : endings)
        EXPECT_EXIT(e.game(), ::testing::ExitedWithCode(1), e.message) << e.name;
}

}  // namespace
