// The console the test main provides: a real one, whose cells and input
// records can be written and read back, as the console backend's tests need.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Opens the attached console's active screen buffer and input queue by device name, so the tests
// reach the console itself even when the standard handles are redirected. Each test gets its own
// pair of handles, but the console behind them is shared, so cells and queued records outlive a
// single test. One test measures the window, one writes two cells and reads them back, and one
// queues a key record and takes it out again.
class ConsoleHost : public testing::Test {
  protected:
    void SetUp() override {
        out_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        in_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(out_, INVALID_HANDLE_VALUE) << "CONOUT$: error " << GetLastError();
        ASSERT_NE(in_, INVALID_HANDLE_VALUE) << "CONIN$: error " << GetLastError();
    }
    // Googletest runs this even after a failed assertion in SetUp, when either handle may still be
    // invalid, hence the two checks.
    void TearDown() override {
        if (out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
        if (in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
    }

    // CreateFileW reports failure with this value rather than null, so one comparison covers both
    // "not opened yet" and "failed to open".
    HANDLE out_ = INVALID_HANDLE_VALUE;
    HANDLE in_ = INVALID_HANDLE_VALUE;
};

TEST_F(ConsoleHost, WindowIsTheSizeAskedFor) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    ASSERT_TRUE(GetConsoleScreenBufferInfo(out_, &info)) << "error " << GetLastError();
    // A console the tests were started in keeps its own size.
    if (std::getenv("QQ_TEST_IN_PSEUDO_CONSOLE") == nullptr)
        GTEST_SKIP() << "not in the pseudo console";
    // The window rectangle is inclusive at both ends: columns 0 to 79 are 79 - 0 + 1 = 80.
    EXPECT_EQ(info.srWindow.Right - info.srWindow.Left + 1, 80);
    EXPECT_EQ(info.srWindow.Bottom - info.srWindow.Top + 1, 30);
}

TEST_F(ConsoleHost, CellRoundTrips) {
    // A wide character as its leading and trailing cells, in a colour.
    CHAR_INFO written[2] = {};
    written[0].Char.UnicodeChar = L'\u9752';  // 青
    written[0].Attributes = FOREGROUND_GREEN | FOREGROUND_INTENSITY | COMMON_LVB_LEADING_BYTE;
    written[1].Char.UnicodeChar = L'\u9752';
    written[1].Attributes = FOREGROUND_GREEN | FOREGROUND_INTENSITY | COMMON_LVB_TRAILING_BYTE;
    // Inclusive again: columns 3 to 4 of row 2, which is the two cells by one row given as the
    // buffer size.
    SMALL_RECT area = {3, 2, 4, 2};
    ASSERT_TRUE(WriteConsoleOutputW(out_, written, {2, 1}, {0, 0}, &area))
        << "error " << GetLastError();

    CHAR_INFO read[2] = {};
    // The write call stores the rectangle it actually used in area, so it is set afresh before the
    // read.
    area = {3, 2, 4, 2};
    ASSERT_TRUE(ReadConsoleOutputW(out_, read, {2, 1}, {0, 0}, &area))
        << "error " << GetLastError();
    EXPECT_EQ(read[0].Char.UnicodeChar, L'\u9752');
    // Only the colour bits are compared; the leading and trailing flags share the same attribute
    // word and are masked out.
    const WORD colour = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE | FOREGROUND_INTENSITY |
                        BACKGROUND_RED | BACKGROUND_GREEN | BACKGROUND_BLUE | BACKGROUND_INTENSITY;
    EXPECT_EQ(read[0].Attributes & colour, FOREGROUND_GREEN | FOREGROUND_INTENSITY);
    EXPECT_EQ(read[1].Attributes & colour, FOREGROUND_GREEN | FOREGROUND_INTENSITY);
}

TEST_F(ConsoleHost, KeyRecordRoundTrips) {
    // Records already queued, such as focus or mouse events, would break the exact count of one
    // below.
    ASSERT_TRUE(FlushConsoleInputBuffer(in_));
    INPUT_RECORD written{};
    written.EventType = KEY_EVENT;
    written.Event.KeyEvent.bKeyDown = TRUE;
    written.Event.KeyEvent.wRepeatCount = 1;
    written.Event.KeyEvent.wVirtualKeyCode = VK_DOWN;
    // An arrow key carries no character, so the virtual key code alone identifies it.
    written.Event.KeyEvent.uChar.UnicodeChar = 0;
    DWORD count = 0;
    ASSERT_TRUE(WriteConsoleInputW(in_, &written, 1, &count)) << "error " << GetLastError();
    ASSERT_EQ(count, 1u);

    // Never block: a record that did not arrive fails the test instead.
    ASSERT_TRUE(GetNumberOfConsoleInputEvents(in_, &count));
    ASSERT_EQ(count, 1u);
    INPUT_RECORD read{};
    ASSERT_TRUE(ReadConsoleInputW(in_, &read, 1, &count)) << "error " << GetLastError();
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(read.EventType, KEY_EVENT);
    EXPECT_TRUE(read.Event.KeyEvent.bKeyDown);
    EXPECT_EQ(read.Event.KeyEvent.wVirtualKeyCode, VK_DOWN);
}

}  // namespace
