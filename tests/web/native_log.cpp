// The native build's transcript of one seeded game, played the way the
// browser tests play it: clicks on "+" for the allocation, 开始！, a key at
// every other wait and the same answer to every question (or Yes, No,
// Yes... with "mixed"). It writes what `qingqiong --seed S --log FILE`
// writes for that game, without the pauses; and to MARKED, if given, the
// same with the colours marked ({green}, {default}) as the tests' console
// records them.
//
//   native_log SEED CHINESE,MATHS,ENGLISH,INTEGRATED yes|no|mixed FILE [MARKED]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "calendar/new_game.h"
#include "console/click_layout.h"
#include "console/console.h"
#include "scripted_console.h"

int main(int argc, char** argv) {
    int levels[4] = {0, 0, 0, 0};
    const std::string policy = argc == 5 || argc == 6 ? argv[3] : "";
    if ((argc != 5 && argc != 6) ||
        std::sscanf(argv[2], "%d,%d,%d,%d", &levels[0], &levels[1], &levels[2], &levels[3]) != 4 ||
        (policy != "yes" && policy != "no" && policy != "mixed")) {
        std::fputs("usage: native_log SEED A,B,C,D yes|no|mixed FILE [MARKED]\n", stderr);
        return 2;
    }
    std::FILE* log = std::fopen(argv[4], "wb");
    if (log == nullptr) {
        std::perror(argv[4]);
        return 2;
    }

    fix_seed(static_cast<std::time_t>(std::strtoul(argv[1], nullptr, 10)));
    ScriptedConsole console;
    for (int row = 0; row < 4; ++row)
        for (int n = 0; n < levels[row]; ++n) console.click(click_layout::plus_of(row));
    console.click(click_layout::kStartClick);
    int questions = 0;
    console.on_empty = [&](ScriptedConsole& c, ScriptedConsole::Need need) {
        if (need == ScriptedConsole::Need::key) {
            c.key();
            return;
        }
        const bool yes = policy == "yes" || (policy == "mixed" && questions++ % 2 == 0);
        c.click(yes ? click_layout::kYesClick : click_layout::kNoClick);
    };
    console_IO::set_log(log);
    console_IO::full_screen();
    new_game();
    console_IO::set_log(nullptr);
    bool written = std::fclose(log) == 0 && console_IO::log_ok();
    if (argc == 6) {
        std::FILE* marked = std::fopen(argv[5], "wb");
        written = written && marked != nullptr &&
                  std::fwrite(console.transcript().data(), 1, console.transcript().size(),
                              marked) == console.transcript().size();
        if (marked != nullptr && std::fclose(marked) != 0) written = false;
    }
    return written ? 0 : 1;
}
