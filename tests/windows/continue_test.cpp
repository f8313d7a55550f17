// The built game stopped at a wait and taken up again with --continue, as a
// script plays it: keys from a pipe, the transcript to a file. The game is
// kept in %LOCALAPPDATA%\qingqiong\, here a folder with a Chinese name; the
// player paces itself on the journal, which the game writes at each wait,
// and on the --log transcript. A continued game, however often it was
// stopped, must write the transcript of the same game played through.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "console/click_layout.h"
#include "temp_files.h"

namespace {

std::wstring wide(const std::string& text, UINT code_page = CP_UTF8) {
    std::wstring out(text.size(), L'\0');
    const int n = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()),
                                      out.data(), static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// The game's messages are in GBK where the ANSI code page is 936, else UTF-8.
std::string encoded(const wchar_t* text) {
    const UINT page = GetACP() == 936 ? 936 : CP_UTF8;
    const int n = WideCharToMultiByte(page, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 1 ? static_cast<std::size_t>(n - 1) : 0, '\0');
    WideCharToMultiByte(page, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// All of a file, read as a player's tools would while the game replaces
// it: the game's rename must not fail for it.
std::string read_shared(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    std::string all;
    if (file == INVALID_HANDLE_VALUE) return all;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) all.append(buffer, got);
    CloseHandle(file);
    return all;
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// From the first day on: the allocation screen before it is drawn the same
// either way, but not what the player's keys did there.
std::string from_day_one(const std::string& transcript) {
    const std::size_t at = transcript.find("Day   1:");
    return at == std::string::npos ? std::string() : transcript.substr(at);
}

std::string last_line(const std::string& text) {
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    const std::size_t at = t.rfind('\n');
    return at == std::string::npos ? t : t.substr(at + 1);
}

int lines(const std::string& text) {
    int n = 0;
    for (const char c : text) n += c == '\n';
    return n;
}

// 语文 10, 数学 10, start.
const std::string kAllocationKeys = std::string(10, '+') + "\x1b[B" + std::string(10, '+') + "\r";

// %LOCALAPPDATA% for this test: a fresh folder with a Chinese name, which
// the game (started from here) inherits.
class SaveFolder {
  public:
    explicit SaveFolder(const std::string& name) {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        local_ = std::wstring(temp) + L"青穹 存档 " + wide(name);
        wipe();
        CreateDirectoryW(local_.c_str(), nullptr);
        SetEnvironmentVariableW(L"LOCALAPPDATA", local_.c_str());
    }
    ~SaveFolder() { wipe(); }
    SaveFolder(const SaveFolder&) = delete;
    SaveFolder& operator=(const SaveFolder&) = delete;

    std::wstring folder() const { return local_ + L"\\qingqiong"; }
    std::wstring journal() const { return folder() + L"\\journal.txt"; }
    // Everything in the game's folder, by name; the lock a game holds while
    // it keeps itself there too, with `with_lock`.
    std::vector<std::wstring> names(bool with_lock = false) const {
        std::vector<std::wstring> found;
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((folder() + L"\\*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return found;
        do {
            const std::wstring name = data.cFileName;
            if (name != L"." && name != L".." &&
                (with_lock || (name != L"journal.lock" && name != L"record.lock")))
                found.push_back(name);
        } while (FindNextFileW(find, &data));
        FindClose(find);
        return found;
    }

  private:
    void wipe() {
        for (const std::wstring& name : names(true)) {
            const std::wstring path = folder() + L"\\" + name;
            if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
        }
        RemoveDirectoryW(folder().c_str());
        RemoveDirectoryW(local_.c_str());
    }

    std::wstring local_;
};

// The game, its keys from a pipe, its transcript and messages into files.
class Game {
  public:
    Game(const std::string& name, const std::vector<std::string>& args)
        : log_(temp_path(("qq_continue_" + name + ".log").c_str())),
          out_(temp_path(("qq_continue_" + name + ".out").c_str())),
          err_(temp_path(("qq_continue_" + name + ".err").c_str())) {
        std::remove(log_.c_str());
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE in = nullptr;
        CreatePipe(&in, &keys_, &inherit, 0);
        SetHandleInformation(keys_, HANDLE_FLAG_INHERIT, 0);
        const auto create = [&](const std::string& path) {
            return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inherit, CREATE_ALWAYS, 0, nullptr);
        };
        HANDLE out = create(out_), err = create(err_);
        wchar_t exe[MAX_PATH];
        const DWORD n = GetFullPathNameW(wide(QQ_GAME_EXE).c_str(), MAX_PATH, exe, nullptr);
        std::wstring command =
            L"\"" + (n > 0 && n < MAX_PATH ? std::wstring(exe, n) : wide(QQ_GAME_EXE)) + L"\"";
        for (const std::string& arg : args) command += L" " + wide(arg);
        command += L" --log \"" + wide(log_) + L"\"";
        STARTUPINFOW start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = in;
        start.hStdOutput = out;
        start.hStdError = err;
        // No console: a game with a console of its own would keep it open
        // for a key at the end.
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                           nullptr, nullptr, &start, &process_)) {
            CloseHandle(process_.hThread);
        } else {
            process_.hProcess = nullptr;
        }
        CloseHandle(in);
        CloseHandle(out);
        CloseHandle(err);
    }
    ~Game() {
        close_input();
        if (process_.hProcess != nullptr) {
            if (running()) TerminateProcess(process_.hProcess, 1);
            WaitForSingleObject(process_.hProcess, 10000);
            CloseHandle(process_.hProcess);
        }
        std::remove(log_.c_str());
        std::remove(out_.c_str());
        std::remove(err_.c_str());
    }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    bool started() const { return process_.hProcess != nullptr; }
    bool running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }
    void type(const std::string& keys) {
        DWORD written = 0;
        WriteFile(keys_, keys.data(), static_cast<DWORD>(keys.size()), &written, nullptr);
    }
    void close_input() {
        if (keys_ != nullptr) CloseHandle(keys_);
        keys_ = nullptr;
    }
    void kill() { TerminateProcess(process_.hProcess, 9); }
    // The exit status once the game has ended within `ms`; -1 else.
    long exit_status(DWORD ms) const {
        DWORD code = 0;
        if (WaitForSingleObject(process_.hProcess, ms) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(process_.hProcess, &code))
            return -1;
        return static_cast<long>(code);
    }
    std::string log() const { return read_shared(wide(log_)); }
    std::string transcript() const { return read_shared(wide(out_)); }
    std::string messages() const { return read_shared(wide(err_)); }

  private:
    std::string log_, out_, err_;
    HANDLE keys_ = nullptr;
    PROCESS_INFORMATION process_{};
};

enum class Policy { yes, no, mixed };
enum class Stop { input_closed, killed_at_the_wait, killed_after_the_key };

bool answer_yes(Policy policy, int question) {
    return policy == Policy::yes || (policy == Policy::mixed && question % 2 == 0);
}

// The waits of one game as the player met them: the transcript's length
// at each, and whether it asked a question.
struct Waits {
    std::vector<std::size_t> at;
    std::vector<bool> question;
    std::vector<std::string> journal;  // empty where none was seen
};

// The key for wait `k`: any key for a day, the policy's answer to a question.
std::string key_for(const Waits& waits, Policy policy, int k) {
    if (!waits.question[static_cast<std::size_t>(k)]) return "k";
    int asked = 0;
    for (int q = 0; q < k; ++q) asked += waits.question[static_cast<std::size_t>(q)];
    return answer_yes(policy, asked) ? "y" : "n";
}

// Plays `game` from wait `next` until it ends or reaches wait `stop_at`
// (then returns true, at that wait, without a key). A wait met before is
// known by the transcript's length; a new one by a journal that is not the
// last wait's, and the transcript then standing still.
bool play(Game& game, const SaveFolder& save, Policy policy, Waits& waits, int next, int stop_at,
          const std::string& name) {
    for (int k = next;; ++k) {
        const std::size_t index = static_cast<std::size_t>(k);
        if (index < waits.at.size()) {
            const std::size_t at = waits.at[index];
            if (!soon([&] { return game.log().size() >= at || !game.running(); }, 30000)) {
                ADD_FAILURE() << name << ": wait " << k << " not reached";
                return false;
            }
            if (!game.running()) return false;
        } else {
            const std::string before = index > 0 ? waits.journal[index - 1] : std::string();
            std::string now;
            soon(
                [&] {
                    now = read_shared(save.journal());
                    return (!now.empty() && now != before) || !game.running();
                },
                30000);
            if (!game.running()) return false;
            if (now.empty() || now == before) {
                const std::string log = game.log();
                ADD_FAILURE() << name << ": no journal for wait " << k << "; the journal:\n"
                              << now << "the transcript ends:\n"
                              << log.substr(log.size() > 600 ? log.size() - 600 : 0);
                return false;
            }
            // A continued game is still being played again unseen when its
            // first wait is new: longer still then.
            const int still = k == next ? 15 : 3;
            const std::size_t shorter = index > 0 ? waits.at[index - 1] : 0;
            std::string log;
            int steady = 0;
            soon(
                [&] {
                    const std::string again = game.log();
                    steady = again == log && again.size() > shorter ? steady + 1 : 0;
                    log = again;
                    return steady >= still;
                },
                10000);
            waits.at.push_back(log.size());
            waits.question.push_back(ends_with(log, click_layout::kPrompt));
            waits.journal.push_back(now);
        }
        if (k == stop_at) return true;
        game.type(key_for(waits, policy, k));
    }
}

struct Case {
    unsigned seed;
    Policy policy;
    std::vector<Stop> stops;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << "seed " << c.seed << ", policy " << static_cast<int>(c.policy) << ", " << c.stops.size()
         << " stops";
}

class ContinueTest : public testing::TestWithParam<Case> {};

// Stopped at random waits, each way a game can stop, and continued each
// time: the whole transcript, and the --log, are the game's played through,
// and the journal is gone at the ending.
TEST_P(ContinueTest, AContinuedGameIsTheGamePlayedThrough) {
    const Case& c = GetParam();
    const std::string name = std::to_string(c.seed);
    SaveFolder save(name);
    std::mt19937 random(c.seed);
    Waits waits;
    int next = 0;
    std::vector<int> stops;
    for (std::size_t run = 0; run <= c.stops.size(); ++run) {
        const bool last = run == c.stops.size();
        std::vector<std::string> args = {"--continue"};
        if (run == 0) args = {"--seed", name};
        Game game(name + "_" + std::to_string(run), args);
        ASSERT_TRUE(game.started());
        if (run == 0) {
            ASSERT_TRUE(soon([&] { return game.log().find("开始！") != std::string::npos; }, 30000))
                << "no allocation screen";
            game.type(kAllocationKeys);
        }
        // Somewhere in the next forty waits, and never past the last day.
        const int stop_at = last ? -1 : std::min(next + 1 + static_cast<int>(random() % 40), 95);
        stops.push_back(stop_at);
        const bool stopped = play(game, save, c.policy, waits, next, stop_at, name);
        if (last) {
            ASSERT_FALSE(stopped);
            EXPECT_EQ(game.exit_status(30000), 0) << game.messages();
            EXPECT_EQ(game.messages(), "");
            // The journal goes with the ending; the record keeps the game's line.
            EXPECT_EQ(save.names(), std::vector<std::wstring>{L"record.txt"});
            const std::wstring record = save.folder() + L"\\record.txt";
            EXPECT_EQ(lines(read_shared(record)), 1) << read_shared(record);
            EXPECT_EQ(read_shared(record).rfind("qingqiong-record 1 ", 0), 0u)
                << read_shared(record);
            EXPECT_NE(read_shared(record).find(" seed=" + name + " "), std::string::npos);
            Game whole(name + "_whole", {"--seed", name, "--no-save"});
            ASSERT_TRUE(whole.started());
            ASSERT_TRUE(
                soon([&] { return whole.log().find("开始！") != std::string::npos; }, 30000));
            whole.type(kAllocationKeys);
            Waits known = waits;
            EXPECT_FALSE(play(whole, save, c.policy, known, 0, -1, name + " played through"));
            EXPECT_EQ(whole.exit_status(30000), 0);
            const std::string log = whole.log();
            ASSERT_NE(from_day_one(log), "");
            EXPECT_EQ(from_day_one(game.log()), from_day_one(log))
                << "stopped at waits " << testing::PrintToString(stops);
            EXPECT_EQ(from_day_one(game.transcript()), from_day_one(whole.transcript()));
            EXPECT_FALSE(exists(save.journal())) << "--no-save kept the game";
            EXPECT_EQ(lines(read_shared(record)), 1) << "--no-save recorded the game";
            break;
        }
        ASSERT_TRUE(stopped) << "the game ended before wait " << stop_at;
        next = stop_at;
        const std::string journal = read_shared(save.journal());
        switch (c.stops[run]) {
            case Stop::input_closed:
                game.close_input();
                EXPECT_EQ(game.exit_status(30000), 1);
                EXPECT_EQ(lines(game.messages()), 2) << game.messages();
                EXPECT_EQ(last_line(game.messages()),
                          encoded(L"用 qingqiong --continue 继续这一局"));
                break;
            case Stop::killed_at_the_wait:
                game.kill();
                break;
            case Stop::killed_after_the_key:
                // Anywhere up to the next wait or so: the journal left is
                // this wait's or the next one's, which is played from.
                game.type(key_for(waits, c.policy, stop_at));
                Sleep(random() % 1500);
                game.kill();
                game.exit_status(10000);
                if (read_shared(save.journal()) != journal) ++next;
                break;
        }
        game.exit_status(10000);
        EXPECT_TRUE(exists(save.journal())) << "no journal after the stop at wait " << stop_at;
    }
}

// What --continue cannot play is one line and exit 2, and a journal that
// is there is put aside under a name of its own, never deleted.
TEST(Continue, WhatCannotBeContinuedIsOneLineAndKeptAside) {
    struct Damage {
        const char* what;
        const char* bytes;  // nullptr: a folder; "": no journal at all
        const wchar_t* aside;
    };
    const Damage damages[] = {
        {"no journal", "", nullptr},
        {"binary garbage", "\x7f\x45\x4c\x46\x02\x01\x00\xff\xfe", L"journal.txt.damaged-1"},
        {"out of range",
         "qingqiong-journal 1\nversion 1.0.0\nseeds 1 1\nallocation 10 10 10 0\nanswers -\ndays "
         "3\n",
         L"journal.txt.damaged-1"},
        {"another version",
         "qingqiong-journal 1\nversion 0.0.1\nseeds 1 1\nallocation 10 10 0 0\nanswers -\ndays 3\n",
         L"journal.txt.other-version-1"},
        {"a folder", nullptr, L"journal.txt.damaged-1"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        SaveFolder save("damaged");
        if (d.bytes == nullptr || d.bytes[0] != '\0')
            CreateDirectoryW(save.folder().c_str(), nullptr);
        if (d.bytes == nullptr) {
            CreateDirectoryW(save.journal().c_str(), nullptr);
        } else if (d.bytes[0] != '\0') {
            HANDLE file = CreateFileW(save.journal().c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, 0, nullptr);
            DWORD written = 0;
            WriteFile(file, d.bytes, static_cast<DWORD>(std::strlen(d.bytes)), &written, nullptr);
            CloseHandle(file);
        }
        Game game("damaged", {"--continue"});
        ASSERT_TRUE(game.started());
        EXPECT_EQ(game.exit_status(30000), 2);
        EXPECT_EQ(lines(game.messages()), 1) << game.messages();
        EXPECT_EQ(game.log(), "") << "a game was played";
        if (d.aside == nullptr) continue;
        EXPECT_FALSE(exists(save.journal()));
        const std::wstring aside = save.folder() + L"\\" + d.aside;
        EXPECT_TRUE(exists(aside));
        if (d.bytes != nullptr) {
            EXPECT_EQ(read_shared(aside), d.bytes);
        } else {
            RemoveDirectoryW(aside.c_str());
        }
    }
}

// The keys of the allocation, then `days` day keys, each once the journal
// shows the day before it has been kept; true when the journal then keeps
// `days` days.
bool play_days(Game& game, const SaveFolder& save, int days) {
    game.type(kAllocationKeys);
    for (int d = 0; d <= days; ++d) {
        const std::string want = "\ndays " + std::to_string(d) + "\n";
        if (!soon([&] { return read_shared(save.journal()).find(want) != std::string::npos; },
                  30000))
            return false;
        if (d < days) game.type("k");
    }
    return true;
}

// A plain start takes up the kept game; --new starts afresh and puts the
// kept one aside before its first save, bytes as they were; while one game
// keeps itself there, another plays, keeps nothing and says so at once.
TEST(KeptGame, TakenUpSetAsideAndHeldByOneGameAtATime) {
    SaveFolder save("kept");
    std::string kept;
    {
        Game first("first", {"--seed", "5"});
        ASSERT_TRUE(first.started());
        ASSERT_TRUE(play_days(first, save, 3));
        first.close_input();
        first.exit_status(10000);
        kept = read_shared(save.journal());
    }
    {
        Game plain("plain", {});
        ASSERT_TRUE(soon(
            [&] {
                return plain.messages().find(encoded(L"接着上次的一局（第 4 天）")) !=
                       std::string::npos;
            },
            30000))
            << plain.messages();
        plain.close_input();
        plain.exit_status(10000);
        EXPECT_EQ(read_shared(save.journal()), kept) << "taken up, not changed";
    }
    {
        Game fresh("fresh", {"--new"});
        ASSERT_TRUE(play_days(fresh, save, 1));
        const std::wstring aside = save.folder() + L"\\journal.txt.earlier-1";
        EXPECT_EQ(read_shared(aside), kept) << "the kept game was not set aside whole";
        EXPECT_NE(fresh.messages().find(encoded(L"上一局已另存为")), std::string::npos)
            << fresh.messages();
        DeleteFileW(aside.c_str());
        kept = read_shared(save.journal());

        // Meanwhile another window: it plays, keeps nothing, says so.
        Game other("other", {"--seed", "7"});
        ASSERT_TRUE(soon(
            [&] {
                return other.messages().find(encoded(L"另一个窗口里的一局正在保存")) !=
                       std::string::npos;
            },
            30000))
            << other.messages();
        other.type(kAllocationKeys);
        ASSERT_TRUE(soon([&] { return other.log().find("Day   1:") != std::string::npos; }, 30000));
        Sleep(500);  // the day's wait has begun: the key is for it
        other.type("k");
        ASSERT_TRUE(soon([&] { return other.log().find("Day   2:") != std::string::npos; }, 30000));
        other.close_input();
        other.exit_status(10000);
        EXPECT_EQ(read_shared(save.journal()), kept) << "the other window changed the kept game";
        EXPECT_FALSE(exists(save.folder() + L"\\journal.txt.earlier-1"))
            << "the other window set it aside";
        fresh.close_input();
        fresh.exit_status(10000);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, ContinueTest,
    testing::Values(Case{3, Policy::yes, {Stop::input_closed}},
                    Case{11, Policy::no, {Stop::killed_at_the_wait, Stop::input_closed}},
                    Case{29, Policy::mixed, {Stop::killed_after_the_key, Stop::killed_at_the_wait}},
                    Case{1234567, Policy::mixed, {Stop::input_closed, Stop::killed_after_the_key}}),
    [](const testing::TestParamInfo<Case>& info) {
        return "seed_" + std::to_string(info.param.seed);
    });

}  // namespace
