// One seeded campaign, played the same way, must give the transcript kept in
// tests/golden/, byte for byte, on every platform: the generator, the
// formatting of numbers and the layout may not drift between builds.
//
// To write the file again after a deliberate change to what the game shows:
//     QQ_UPDATE_GOLDEN=1 ctest -R GoldenTranscript   (in the Linux build)
// and review the diff before committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "calendar/new_game.h"
#include "console/click_layout.h"
#include "scripted_console.h"

namespace {

const unsigned kSeed = 1;

std::string golden_path() {
    // A Unix absolute path: under wine it names the same file on the drive
    // the tests run from (Z:).
    return std::string(QQ_SOURCE_DIR "/tests/golden/campaign_seed_") + std::to_string(kSeed) +
           ".txt";
}

// 6, 6, 4 and 4 points by the + buttons, then 开始！; a key for every key
// wait and Yes to every question.
std::string play_campaign(unsigned seed) {
    reset_game_globals(seed);
    ScriptedConsole console;
    const int points[4] = {6, 6, 4, 4};
    for (int subject = 0; subject < 4; ++subject)
        for (int n = 0; n < points[subject]; ++n) console.click(click_layout::plus_of(subject));
    console.click(click_layout::kStart.last, click_layout::kStartRow);
    console.on_empty = [](ScriptedConsole& c, ScriptedConsole::Need need) {
        if (need == ScriptedConsole::Need::key)
            c.key();
        else
            c.click(click_layout::kYesClick);
    };
    new_game();
    return console.transcript();
}

std::string line_at(const std::string& text, size_t at) {
    const size_t newline = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
    const size_t from = newline == std::string::npos ? 0 : newline + 1;
    return text.substr(from, text.find('\n', from) - from);
}

TEST(GoldenTranscript, SeededCampaignMatchesTheCommittedTranscript) {
    const std::string played = play_campaign(kSeed);
    ASSERT_NE(played.find("Day 100:"), std::string::npos) << "the campaign did not finish";

    const char* update = std::getenv("QQ_UPDATE_GOLDEN");
    if (update != nullptr && update[0] != '\0') {
        std::ofstream out(golden_path(), std::ios::binary);  // \n stays \n on Windows
        out << played;
        ASSERT_TRUE(out.flush()) << "cannot write " << golden_path();
        GTEST_SKIP() << "wrote " << golden_path();
    }

    std::ifstream in(golden_path(), std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << golden_path();
    const std::string golden((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    if (played == golden) return;

    // The first difference, with its line, rather than two whole games.
    size_t at = 0;
    while (at < played.size() && at < golden.size() && played[at] == golden[at]) ++at;
    const long line =
        1 + static_cast<long>(
                std::count(golden.begin(), golden.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    ADD_FAILURE() << "the transcript differs from " << golden_path() << " at byte " << at
                  << ", line " << line << "\n  golden: " << line_at(golden, at)
                  << "\n  played: " << line_at(played, at) << "\n(" << golden.size()
                  << " bytes kept, " << played.size() << " played)";
}

}  // namespace
