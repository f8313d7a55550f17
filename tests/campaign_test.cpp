// Whole games through the scripted console: allocation by clicks, a key a day,
// every decision answered by a click, and the bookkeeping a player can check.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

#include "calendar/new_game.h"
#include "console/click_layout.h"
#include "console/console.h"
#include "scripted_console.h"

namespace {

using click_layout::kPromptRow;

// One choice for the whole game, so check_game() knows how many questions to expect and which
// replies to find.
enum class Policy { yes, no };

// What play() keeps for check_game(). Both flags start true and are only ever set to false, so one
// bad moment still shows after the game is over.
struct Game {
    std::string text;  // the transcript without marks
    std::string marked;
    int allocation[4];  // 语文 数学 英语 综合
    int prompts = 0;
    int clicks_read = 0;
    int clicks_scripted = 0;
    int keys = 0;
    bool colour_default_at_every_key = true;
    bool prompt_on_bottom_row = true;
};

// The questions as printed. A wait for a click does not say which prompt is asking, so
// answer_prompt() looks for the one standing last in the transcript; these must match the game's
// wording.
const char* const kStrengthening = "你要填报青穹的强基计划吗？";
const char* const kTogether = "是否要试试这种新方法？";
const char* const kInsane = "再努力一些学习呢？";

// Answers a Yes/No prompt after some clicks that every prompt must ignore.
void answer_prompt(ScriptedConsole& c, Policy policy, unsigned seed, Game& game) {
    const std::string& t = c.transcript();
    const size_t strengthening = t.rfind(kStrengthening);
    const size_t together = t.rfind(kTogether);
    const size_t insane = t.rfind(kInsane);
    // True when a was found and lies after b; a question not asked yet counts as earlier. Without
    // the npos test on a, an unasked question would look like the latest, npos being the largest
    // size_t.
    auto latest = [](size_t a, size_t b) {
        return a != std::string::npos && (b == std::string::npos || a > b);
    };
    const bool is_together = latest(together, strengthening) && latest(together, insane);
    ++game.prompts;
    if (c.cells(0, kPromptRow, click_layout::kPromptEnd) != click_layout::kPrompt)
        game.prompt_on_bottom_row = false;

    // Clicks beside every question's answers, and on the row above them.
    const click_layout::Answers& wide = click_layout::kWideAnswers;
    const click_layout::Answers& narrow = click_layout::kNarrowAnswers;
    std::vector<coordinate> clicks = {{click_layout::kYesClick.x, kPromptRow - 1},
                                      {wide.yes.last + 1, kPromptRow},
                                      {wide.no.first - 2, kPromptRow},
                                      {wide.no.first - 1, kPromptRow},
                                      {wide.yes.first - 1, kPromptRow},
                                      {wide.no.last + 1, kPromptRow}};
    // This prompt has the narrower answers, so the last wide columns are two more misses here. At
    // the other prompts they are real answers, and odd seeds click them.
    if (is_together) {
        clicks.push_back({wide.yes.last, kPromptRow});
        clicks.push_back({wide.no.last, kPromptRow});
    }
    // The other two prompts' wide answers reach a column further.
    const bool edge = !is_together && seed % 2 == 1;
    const click_layout::Span yes =
        edge ? click_layout::Span{wide.yes.last, wide.yes.last} : narrow.yes;
    const click_layout::Span no = edge ? click_layout::Span{wide.no.last, wide.no.last} : narrow.no;
    const click_layout::Span& answer = policy == Policy::yes ? yes : no;
    // Spans include both ends, hence the + 1. An edge span is one column wide, so its offset is 0;
    // a span of three columns would get offsets 0, 1, 2 from seeds 3, 4, 5.
    const int width = answer.last - answer.first + 1;
    clicks.push_back(
        {answer.first + static_cast<int>(seed % static_cast<unsigned>(width)), kPromptRow});
    for (const coordinate& at : clicks) c.click(at.x, at.y);
    game.clicks_scripted += static_cast<int>(clicks.size());
}

// Runs one whole game. The allocation clicks are queued before new_game(); later input comes from
// on_empty, at the moment the game waits with nothing queued, because only then is it known what
// is being asked.
Game play(unsigned seed, Policy policy) {
    reset_game_globals(seed);
    ScriptedConsole console;
    Game game;
    // An allocation drawn from the seed, each subject 0..10, total 20.
    int left = 20;
    for (int i = 0; i < 4; ++i) {
        // least keeps the rest placeable, as each later subject takes at most 10: with 0 and 0
        // drawn first, left is 20 at i == 2, so least and most are both 10. Seed 1 gives 7, 20 %
        // 11 = 9, 33 % 5 = 3 and the remaining 1.
        const int most = std::min(10, left), least = std::max(0, left - 10 * (3 - i));
        game.allocation[i] =
            i == 3 ? left : least + static_cast<int>((seed * 7 + i * 13) % (most - least + 1));
        left -= game.allocation[i];
    }
    // One point too many first, then the unspent-points error, then right.
    using click_layout::minus_of;
    using click_layout::plus_of;
    const int start_row = click_layout::kStartRow;
    for (int i = 0; i < 4; ++i)
        for (int n = 0; n < game.allocation[i]; ++n) console.click(plus_of(i));
    // spare has room for a 21st point and have owns one to give back. Both searches end, since 20
    // points over four subjects leave one below 10 and one above 0.
    int spare = 0;
    while (game.allocation[spare] == 10) ++spare;
    int have = 0;
    while (game.allocation[have] == 0) ++have;
    console.click(plus_of(spare)).click(click_layout::kStartColumn, start_row);  // 21: over
    // Back to 20, then down to 19 for the second error. The plus after it restores the drawn
    // allocation, from which check_reports() starts its sums.
    console.click(minus_of(spare)).click(minus_of(have));
    console.click(click_layout::kStartClick);                                  // 19: unspent
    console.click(plus_of(have)).click(click_layout::kStart.last, start_row);  // 20: start

    console.on_empty = [&](ScriptedConsole& c, ScriptedConsole::Need need) {
        if (need == ScriptedConsole::Need::key) {
            // Looked at before the key is supplied, while the game is still waiting in whatever
            // colour it left.
            if (!c.default_color_in_force()) game.colour_default_at_every_key = false;
            c.key();
        } else {
            answer_prompt(c, policy, seed, game);
        }
    };
    new_game();
    game.text = console.plain();
    game.marked = console.transcript();
    game.clicks_read = console.clicks_read();
    game.keys = console.keys_waited();
    return game;
}

// Resumes one byte after each match, so overlapping matches count too: "aa" is found twice in
// "aaa".
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Follows every printed change ("数学水平+1", "体力值-2", ...) and checks each
// ten-day report against it.
void check_reports(const Game& game, unsigned seed) {
    // value, names and labels share one order: the four subjects, then 体力 and 心情, which start at
    // 50. An index found in names is used in value, so the three must stay aligned.
    int value[6] = {
        game.allocation[0], game.allocation[1], game.allocation[2], game.allocation[3], 50, 50};
    const std::string names[6] = {"语文", "数学", "英语", "综合", "体力", "心情"};
    const std::string labels[6] = {"语文点数：", "数学点数：", "英语点数：",
                                   "综合点数：", "身体状况：", "心情状态："};
    const std::string& t = game.text;
    // Skips spaces, reads a number with an optional minus and sets *end just past it. It throws
    // because gtest's fatal assertions need a function returning void.
    auto number_at = [&](size_t at, size_t* end) {
        while (t[at] == ' ') ++at;
        size_t used = 0;
        const size_t digit = at + (t[at] == '-' ? 1 : 0);
        if (!std::isdigit(static_cast<unsigned char>(t[digit])))
            throw std::runtime_error("no number at: " + t.substr(at > 20 ? at - 20 : 0, 60));
        const int n = std::stoi(t.substr(at, 12), &used);
        *end = at + used;
        return n;
    };
    int reports = 0;
    size_t i = t.find("Day   1:");  // past the allocation screen's own labels
    for (;;) {
        const size_t level = t.find("水平", i), stat = t.find("值", i),
                     report = t.find(labels[0], i);
        // npos is the largest size_t, so the minimum is the nearest match, and is npos only when
        // all three are missing.
        const size_t at = std::min({level, stat, report});
        if (at == std::string::npos) break;
        // A report only compares. Each label is searched from the end of the previous number, so i
        // lands behind the whole report.
        if (at == report) {
            ++reports;
            size_t end = at;
            for (int k = 0; k < 6; ++k) {
                end = t.find(labels[k], end) + labels[k].size();
                ASSERT_EQ(number_at(end, &end), value[k])
                    << "seed " << seed << ", report " << reports << ", " << labels[k];
            }
            i = end;
            continue;
        }
        // Offsets are UTF-8 bytes, three per Chinese character. In "数学水平+1" the word starts at 6
        // and the sign is at 12; in "体力值-2" the word starts at 6 and the sign is at 9. The name is
        // the 6 bytes before the word.
        const size_t sign = at + (at == level ? 6 : 3);
        i = sign;
        // Ordinary prose can hold these words without a sign. i has already moved past the word,
        // so the search goes on; at < 6 would make at - 6 wrap.
        if (at < 6 || (t[sign] != '+' && t[sign] != '-')) continue;
        const std::string name = t.substr(at - 6, 6);
        const int k = static_cast<int>(std::find(names, names + 6, name) - names);
        ASSERT_LT(k, 6) << "a change of something unknown: " << t.substr(at - 6, 20);
        ASSERT_EQ(k >= 4, at == stat) << t.substr(at - 6, 20);
        size_t end;
        value[k] += (t[sign] == '+' ? 1 : -1) * number_at(sign + 1, &end);
        i = end;
    }
    EXPECT_EQ(reports, 10) << "seed " << seed;
}

void check_game(const Game& game, unsigned seed, Policy policy) {
    SCOPED_TRACE("seed " + std::to_string(seed) + (policy == Policy::yes ? " yes" : " no"));
    // The allocation errors, in order, and the start.
    const size_t over = game.text.find("错误：你使用了超过限制的点数");
    const size_t unspent = game.text.find("错误：你还没有用完所有的点数");
    ASSERT_NE(over, std::string::npos);
    ASSERT_NE(unspent, std::string::npos);
    EXPECT_LT(over, unspent);

    // The search never moves back, so the headers must come in day order. With exactly 100 "Day "
    // in the text, none is printed twice.
    size_t at = 0;
    for (int day = 1; day <= 100; ++day) {
        char header[16];
        std::snprintf(header, sizeof header, "Day %3d:\n", day);
        const size_t next = game.text.find(header, at);
        ASSERT_NE(next, std::string::npos) << header;
        at = next;
    }
    EXPECT_EQ(count(game.text, "Day "), 100);
    EXPECT_EQ(game.keys, 100);
    EXPECT_EQ(count(game.text, "学生放假回家备考"), 1);
    const size_t home = game.text.find("学生放假回家备考");
    EXPECT_LT(home, game.text.find("Day  95:"));
    // Slot 3 is hard study before the holiday and revision after it.
    const size_t review = game.text.find("认真复习了一天");
    EXPECT_TRUE(review == std::string::npos || review > home);
    // The last evening study and the first revision are the extremes, so comparing these two with
    // the holiday covers all the others. Either text may be absent from a game.
    const size_t study = game.text.rfind("今天晚自习的时候");
    EXPECT_TRUE(study == std::string::npos || study < home);
    check_reports(game, seed);

    // Four announcements and the final exam: five sheets of four marks.
    EXPECT_EQ(count(game.text, "你的考试成绩公布了。"), 5);
    EXPECT_EQ(count(game.text, "    你的总分："), 5);
    EXPECT_EQ(count(game.text, "本省排名"), 1);

    const int ending1 = count(game.text, "恭喜你，你的成绩已经到达了");
    const int ending2 = count(game.text, "你通过强基计划，走进了青穹的校园");
    const int ending3 = count(game.text, "请在游戏之外，继续努力");
    EXPECT_EQ(ending1 + ending2 + ending3, 1);
    if (policy == Policy::no) {
        EXPECT_EQ(ending2, 0);
    }
    // The size test comes first because size() - 62 would wrap on a shorter text.
    EXPECT_TRUE(game.text.size() > 61 &&
                game.text.compare(game.text.size() - 62, 62, std::string(61, '-') + "\n") == 0);

    // Decisions: day 45 and the study-together chain, all answered as scripted.
    EXPECT_TRUE(game.prompt_on_bottom_row);
    // Yes meets day 45, studying together and the follow-up to it; declining to study together
    // ends that chain, leaving two.
    EXPECT_EQ(game.prompts, policy == Policy::yes ? 3 : 2);
    // Every scripted click was read: 20 points, 7 around the errors, the prompts'.
    EXPECT_EQ(game.clicks_read, 20 + 7 + game.clicks_scripted);
    if (policy == Policy::yes) {
        EXPECT_EQ(count(game.text, "你毅然选择了强基计划"), 1);
        EXPECT_EQ(count(game.text, "你开始更加狂热地学习"), 1);
        EXPECT_EQ(
            count(game.text, "你无法忍受疯狂的内卷竞赛了") + count(game.text, "卷着卷着你忽然发现"),
            1);
    } else {
        EXPECT_EQ(count(game.text, "你慎重考虑，认为强基计划可能不太适合自己"), 1);
        EXPECT_EQ(count(game.text, "你不太想一起讨论，就婉言谢绝"), 1);
        EXPECT_EQ(count(game.text, "你和同学一起讨论了几次问题"), 0);
    }
    EXPECT_TRUE(game.colour_default_at_every_key);
    // The last mark must be {default} with just the closing rule behind it, so no colour change or
    // key wait follows.
    EXPECT_EQ(game.marked.substr(game.marked.rfind('{')),
              "{default}" + std::string(61, '-') + "\n");
}

TEST(Campaign, ManySeedsBothAnswerPolicies) {
    for (Policy policy : {Policy::yes, Policy::no}) {
        for (unsigned seed = 1; seed <= 200; ++seed) {
            const Game game = play(seed, policy);
            check_game(game, seed, policy);
            // A fatal assertion leaves only the function it is in, so without this the remaining
            // games would still be played.
            if (HasFatalFailure()) return;
        }
    }
}

// Compares the marked transcript, so colours, pauses and key waits must repeat as well as the
// words.
TEST(Campaign, SameSeedSameGame) {
    EXPECT_EQ(play(77, Policy::yes).marked, play(77, Policy::yes).marked);
}

}  // namespace
