/*
 * Turns the argument list into one CommandLine and supplies the help and version texts. A single
 * left-to-right pass fills the options and a few local flags; the rules about combinations run
 * after it, when the whole line is known, and the last step picks one action. Errors do not stop
 * the pass: each is built by a small message function and handed to a local collector that keeps
 * the first. The help text is written by hand beside the parser, so a change to an option has to
 * be made in both.
 */
#include "app/command_line.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include "base/decimal.h"
#include "console/screen.h"

#ifndef QQ_VERSION
// Must be a string literal, also when the build defines it: version_text() joins it to its
// neighbours at compile time, which a pointer or a bare 1.0.0 would not allow.
#define QQ_VERSION "unknown"
#endif

namespace {

// Puts both languages on one line, the English inside full-width parentheses with the pointer to
// --help. No newline is added at the end.
std::string message(const std::string& chinese, const std::string& english) {
    return "qingqiong: " + chinese + "（" + english + "; see qingqiong --help）";
}

// What the player typed goes through shown() before it is quoted. The builders that take an option
// copy it as it is, because they are called only with names already matched against the known
// ones.
std::string unknown_option(std::string_view arg) {
    const std::string a = shown(arg);
    return message("未知选项 “" + a + "”", "unknown option '" + a + "'");
}

std::string missing_value(std::string_view option, const char* what_zh, const char* what_en) {
    const std::string o(option);
    return message("选项 “" + o + "” 缺少" + what_zh, "option '" + o + "' needs " + what_en);
}

std::string takes_no_value(std::string_view option) {
    const std::string o(option);
    return message("选项 “" + o + "” 不接受参数", "option '" + o + "' takes no value");
}

// The range in both texts repeats the limit in parse_seed(); change them together.
std::string bad_seed(std::string_view value) {
    const std::string v = shown(value);
    return message("种子 “" + v + "” 无效，应为 0 到 4294967295 的整数",
                   "invalid seed '" + v + "': expected a whole number from 0 to 4294967295");
}

std::string unexpected_argument(std::string_view arg) {
    const std::string a = shown(arg);
    return message("多余的参数 “" + a + "”", "unexpected argument '" + a + "'");
}

// Parses into 64 bits with 4294967295 as the limit, then narrows. `seed` is written only on
// success, so a caller's value survives a bad text.
bool parse_seed(std::string_view text, unsigned& seed) {
    std::uint64_t value = 0;
    if (!parse_decimal(text, 0xFFFFFFFFu, value)) return false;
    seed = static_cast<unsigned>(value);
    return true;
}

// Whether `next` can be the value of an option written apart from it. An
// argument that looks like an option is not taken, so that
// `--seed --log x` reports the missing seed instead of a seed "--log"; a
// minus sign before a digit is a (bad) number, not an option.
bool is_value(const char* next) {
    if (next == nullptr) return false;
    // An empty argument counts as a value, since its first character is the terminator and not a
    // minus. `--log ""` is therefore taken here and refused later as a missing file name.
    if (next[0] != '-') return true;
    // A lone "-" has the terminator at next[1] and is refused. The rule looks at one character
    // only: `--log -1.txt` takes the file name, `--log -a.txt` does not, and `--log=-a.txt` does
    // because an attached value never comes through here.
    return next[1] >= '0' && next[1] <= '9';
}

}  // namespace

// argv[0] is skipped. `error` is filled only when the action is error, but the options may be
// partly filled under any action, so a caller should look at the action first.
CommandLine parse_command_line(int argc, const char* const argv[]) {
    CommandLine result;
    CommandLine::Action asked = CommandLine::Action::play;  // help or version, first seen
    std::string first_error;
    // Keeps the first error and drops later ones. Parsing goes on after an error so that a later
    // --help is still seen: `--bogus --help` shows the help.
    const auto fail = [&first_error](std::string error) {
        if (first_error.empty()) first_error = std::move(error);
    };

    bool options_ended = false;
    bool listing_asked = false;  // --record
    bool form_given = false;     // --csv or --json
    // Set by --seed, --log, --continue, --new, --daily and --no-save; its one use is to refuse
    // them beside --record.
    bool played = false;         // an option of a game
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // The empty test has to come before arg[0], which an empty view does not have. No plain
        // argument is accepted, so "--" only changes how what follows is reported: `-- --new`
        // gives an unexpected argument, not a new game.
        if (options_ended || arg.empty() || arg[0] != '-' || arg == "-") {
            fail(unexpected_argument(arg));
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }

        const size_t eq = arg.find('=');
        const bool long_option = arg.substr(0, 2) == "--";
        // Only a double-dash option is split, and at its first '=': `--log=a=b` gives the name
        // "--log" and the value "a=b". `-h=x` stays whole and ends as an unknown option. Without
        // '=', eq is npos and substr returns all of arg.
        const std::string_view name = long_option ? arg.substr(0, eq) : arg;
        // Kept apart from the value because `--log=` has a value that is empty, while `--log` has
        // none and may take the next argument.
        const bool attached = long_option && eq != std::string_view::npos;
        const std::string_view attached_value = attached ? arg.substr(eq + 1) : std::string_view();

        if (name == "--help" || name == "-h" || name == "--version" || name == "-V") {
            if (attached) {
                fail(takes_no_value(name));
            } else if (asked == CommandLine::Action::play) {
                // The first request wins: `--version --help` prints the version.
                asked = (name == "--help" || name == "-h") ? CommandLine::Action::help
                                                           : CommandLine::Action::version;
            }
            continue;
        }
        if (name == "--record") {
            if (attached) {
                fail(takes_no_value(name));
            } else {
                listing_asked = true;
            }
            continue;
        }
        if (name == "--odds") {
            if (attached) {
                fail(takes_no_value(name));
            } else {
                result.options.odds = true;
            }
            continue;
        }
        if (name == "--csv" || name == "--json") {
            if (attached) {
                fail(takes_no_value(name));
            } else if (form_given) {
                // Either form sets the flag, so a second one of either kind is an error and the
                // listing keeps the first.
                fail(message("“--csv” 与 “--json” 只能选一个",
                             "choose one of '--csv' and '--json'"));
            } else {
                form_given = true;
                result.options.listing =
                    name == "--csv" ? Options::Listing::csv : Options::Listing::json;
            }
            continue;
        }
        if (name == "--continue" || name == "--no-save" || name == "--new" || name == "--daily") {
            if (attached) {
                fail(takes_no_value(name));
            } else if (name == "--daily") {
                played = true;
                result.options.daily = true;
            } else if (name == "--continue") {
                played = true;
                result.options.continuing = true;
            } else if (name == "--new") {
                played = true;
                result.options.new_game = true;
            } else {
                played = true;
                result.options.no_save = true;
            }
            continue;
        }
        // Every option without a value has been dealt with above, so a new one must be handled
        // before this line or it is reported as unknown. The message gets `arg`, not `name`, to
        // show `--foo=bar` as typed.
        if (name != "--seed" && name != "--log") {
            fail(unknown_option(arg));
            continue;
        }

        played = true;
        std::string_view value;
        if (attached) {
            value = attached_value;
        } else if (i + 1 < argc && is_value(argv[i + 1])) {
            // Steps over the value so that the loop does not read it again as an argument: in
            // `--seed 7 --new`, i goes from 1 to 2 here and the loop continues at 3.
            value = argv[++i];
        } else {
            // Nothing is consumed here, so the argument that follows is still parsed as an option
            // of its own.
            fail(name == "--seed" ? missing_value(name, "种子数值", "a seed number")
                                  : missing_value(name, "文件名", "a file name"));
            continue;
        }

        if (name == "--seed") {
            unsigned seed = 0;
            if (parse_seed(value, seed)) {
                // A separate flag is needed because 0 is a valid seed. When --seed is repeated,
                // the last valid one stands.
                result.options.seeded = true;
                result.options.seed = seed;
            } else {
                fail(bad_seed(value));
            }
        } else if (value.empty()) {
            // Reached by `--log=` and `--log ""`, where a value is present but empty.
            fail(missing_value(name, "文件名", "a file name"));
        } else {
            result.options.log_path = std::string(value);
        }
    }

    // The unfinished game has its own seeds.
    if (result.options.continuing && result.options.seeded)
        fail(message("“--continue” 与 “--seed” 不能同时使用",
                     "'--continue' and '--seed' cannot be used together"));
    // These checks wait for the end of the loop so that the order of the options does not matter.
    // They report through fail() too, so an error met during the loop takes precedence.
    if (result.options.continuing && result.options.new_game)
        fail(message("“--continue” 与 “--new” 不能同时使用",
                     "'--continue' and '--new' cannot be used together"));

    // Both would choose the seed. --daily with --new passes, as neither contradicts the other.
    if (result.options.daily && result.options.seeded)
        fail(message("“--daily” 与 “--seed” 不能同时使用",
                     "'--daily' and '--seed' cannot be used together"));
    if (result.options.daily && result.options.continuing)
        fail(message("“--daily” 与 “--continue” 不能同时使用",
                     "'--daily' and '--continue' cannot be used together"));
    // --record lists games: it plays none.
    if (listing_asked && played)
        fail(message("“--record” 不能与开局的选项同时使用",
                     "'--record' cannot be used with the options of a game"));
    // --odds and the two forms only shape the listing, so without --record they are refused rather
    // than ignored.
    if (result.options.odds && !listing_asked)
        fail(message("“--odds” 只用于 --record", "'--odds' goes with '--record'"));
    if (form_given && !listing_asked)
        fail(message("“--csv” 和 “--json” 只用于 --record",
                     "'--csv' and '--json' go with '--record'"));

    // The order of the branches is the precedence: help or version, then an error, then the
    // listing. `--record --seed 5 --help` shows the help and leaves `error` empty. Play is not
    // assigned anywhere here; it rests on the action a new CommandLine starts with.
    if (asked != CommandLine::Action::play) {
        result.action = asked;
    } else if (!first_error.empty()) {
        result.action = CommandLine::Action::error;
        result.error = std::move(first_error);
    } else if (listing_asked) {
        result.action = CommandLine::Action::record;
    }
    return result;
}

// Where the unfinished game is kept, as the help tells it.
#if defined(_WIN32)
#define QQ_STATE_ZH                                                                                     \
    "  LOCALAPPDATA\n            未完成的一局保存在 %LOCALAPPDATA%\\qingqiong\\journal.txt，" \
    "战绩在同一文件夹的 record.txt"
// An ordinary literal, so each backslash of the path is doubled, unlike in the raw text of
// usage_text().
#define QQ_STATE_EN                                               \
    "  LOCALAPPDATA\n            the unfinished game is kept in " \
    "%LOCALAPPDATA%\\qingqiong\\journal.txt, the record in record.txt beside it"
#elif defined(__EMSCRIPTEN__)
#define QQ_STATE_ZH "  （网页中未完成的一局保存在浏览器的 localStorage 里）"
#define QQ_STATE_EN "  (in a browser the unfinished game is kept in its localStorage)"
#else
// Each platform branch must define both macros as string literals. They start with their own
// indent and end without a newline, because the raw text before them ends with one and the text
// after them begins with one.
#define QQ_STATE_ZH                                                                        \
    "  XDG_STATE_HOME\n            未完成的一局保存在 $XDG_STATE_HOME/qingqiong/" \
    "journal.txt，战绩在\n            同一文件夹的 record.txt（默认 ~/.local/state/qingqiong/）"
#define QQ_STATE_EN                                                                  \
    "  XDG_STATE_HOME\n            the unfinished game is kept in $XDG_STATE_HOME/"  \
    "qingqiong/journal.txt\n            and the record in record.txt beside it (by " \
    "default\n            ~/.local/state/qingqiong/)"
#endif

std::string usage_text() {
    return R"txt(用法：qingqiong [--continue | --new | --seed N | --daily] [--log FILE]
                [--no-save]
      qingqiong --record [--csv | --json] [--odds]
      qingqiong --help | --version
青穹之约：高考前最后一百天的文字人生模拟游戏。不带选项时，有没玩完的一局就接着玩，
没有就开始新的一局。

选项：
  --seed N       新的一局，用 N（0 到 4294967295）代替时钟作随机种子，同一个 N
                 重现同一局
  --new          开始新的一局；没玩完的那一局在新一局第一次保存前另存为
                 journal.txt.earlier-N，不会被盖掉（--seed 也是这样）
  --daily        今日挑战：用当天的日期（YYYYMMDD，如 20270104）作种子，同一天
                 人人玩的是同一局；当天第二次起记为重试
  --log FILE     游戏时同时把整局的纯文字记录（不含颜色和控制序列）写入 FILE
  --continue     继续上次没有玩完的一局，回到它停下的地方；没有就报错
  --no-save      这一局不保存（平时每次等待玩家时都会保存，玩完即删除）；
                 保存着的那一局不动。同时只有一个窗口的游戏保存，
                 另一个窗口里的一局照玩但不保存，并会说明
  --record       列出战绩：每局玩到结局后记下一行（时间、版本、种子、分配、
                 回答、各科分数、总分、排名、结局），最新的在前，并给出重玩
                 最好一局的命令；--csv、--json 给程序读；--odds 再算出最近
                 一局的分配和回答在一万局里走到各个结局的比例
  -h, --help     显示本帮助并退出
  -V, --version  显示版本并退出
  --             选项到此为止

操作：
  分配点数  用鼠标点科目旁的“-”“+”，再点“开始！”；
            或用 ↑/↓（Tab/Shift+Tab）选科目，←/→ 或 -/+ 增减点数，
            Enter 开始
  每天之间  按任意键继续（Ctrl+C 在这里只是普通按键）
  是否问题  点最底行的 ( Yes ) / ( No )，或按 y / n
  Ctrl+\    （终端的退出键）立即退出
  Ctrl+Z    （终端的挂起键）挂起游戏；fg 恢复并重画屏幕
  终端小于 80×30 时显示提示，放大后继续；在提示中按 q 退出

退出状态：
  0      游戏进行到结局，或 --help / --version
  1      输入关闭、无法写屏幕、在尺寸提示中按 q 退出，或游戏中无法写日志
  2      用法错误：选项有误、--log 文件无法写入或就是存档，或终端无法显示游戏
         （TERM=dumb 或不支持光标定位）；--continue 时没有、读不了、已损坏
         或已经玩完的一局
  129    终端挂断
  131    按退出键退出
  128+N  其他信号 N 结束游戏（终端先恢复原状）

环境变量：
  NO_COLOR  非空时不用颜色，版面不变
)txt" QQ_STATE_ZH R"txt(
  TERM      终端类型
  LC_ALL、LC_CTYPE、LANG
            字符集为 GBK、GB18030、GB2312 或 EUC-CN 时输出 GBK，否则输出 UTF-8

Usage: qingqiong [--continue | --new | --seed N | --daily] [--log FILE]
                 [--no-save]
       qingqiong --record [--csv | --json] [--odds]
       qingqiong --help | --version
Qingqiong (青穹之约): a text-mode life simulation of the last hundred days
before the college entrance exam. Without options it takes up the
unfinished game if there is one, else starts a new one.

Options:
  --seed N       a new game seeded with N (0 to 4294967295) instead of the
                 clock, so that a game can be replayed or shared
  --new          start a new game; an unfinished one is first set aside as
                 journal.txt.earlier-N, never written over (--seed too)
  --daily        the day's game: seeded with the local date (YYYYMMDD, e.g.
                 20270104), the same game for everyone that day; later tries
                 that day are recorded as retries
  --log FILE     while playing, also write the plain transcript of the whole
                 game (no colours or control sequences) to FILE
  --continue     take up the unfinished game where it stopped; an error if
                 there is none
  --no-save      do not keep this game (a game is kept at every wait for
                 the player, and dropped when it reaches its ending); a kept
                 game is left as it is. One window at a time keeps its game:
                 a game started in another plays but is not kept, and says so
  --record       list the record: each game played to its ending adds a
                 line (time, version, seed, allocation, answers, marks,
                 total, rank, ending), newest first, with the command that
                 replays the best game; --csv or --json for programs; --odds
                 adds how often the last game's allocation and answers reach
                 each ending over 10,000 games
  -h, --help     show this help and exit
  -V, --version  show the version and exit
  --             end of options

Controls:
  Allocation screen: click "-" / "+" beside a subject and click "开始！";
      or choose a subject with Up/Down (Tab / Shift+Tab), change its points
      with Left/Right or - / +, and press Enter to start.
  Between days: any key goes on (Ctrl+C is an ordinary key here).
  Yes/No questions on the bottom row: click ( Yes ) / ( No ) or press y / n.
  Ctrl+\ (the terminal's quit key) quits at once.
  Ctrl+Z (the terminal's suspend key) suspends; fg resumes and redraws.
  A terminal smaller than 80x30 shows a notice until it is big enough
  again (q there quits).

Exit status:
  0      the game was played to its end, or --help / --version
  1      the input closed, the screen could not be written, the player quit
         at the too-small notice, or the log could not be written in play
  2      usage error: a bad option, a --log file that cannot be written or is
         the kept game, or a terminal that cannot show the game (TERM=dumb, no
         cursor addressing); with --continue, no unfinished game, or one that
         cannot be read, is damaged or has ended
  129    the terminal hung up
  131    quit with the quit key
  128+N  ended by signal N, after the terminal is restored

Environment:
  NO_COLOR  set and non-empty: no colours, the same layout
)txt" QQ_STATE_EN R"txt(
  TERM      the terminal type
  LC_ALL, LC_CTYPE, LANG
            a GBK, GB18030, GB2312 or EUC-CN codeset makes the game write
            GBK; otherwise it writes UTF-8
)txt";
}

// A complete line with its newline, ready to print.
std::string version_text() {
    return "qingqiong (青穹之约) " QQ_VERSION "\n";
}

// The bare version without name or newline. It points to a literal, so it stays valid for the
// whole run and must not be freed.
const char* game_version() {
    return QQ_VERSION;
}
