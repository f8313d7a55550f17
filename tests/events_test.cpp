// The day events and the final exam, seen through the scripted console.
//
// Every test seeds rand() and replays the same sequence to know each draw;
// the number of draws an event made is read off by finding the next value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "console/click_layout.h"
#include "console/console.h"
#include "console/quiet_backend.h"
#include "events/events.h"
#include "random/random.h"
#include "schedule/tables.h"
#include "scripted_console.h"
#include "student/exam.h"
#include "student/student.h"

namespace {

using click_layout::kNoClick;
using click_layout::kYesClick;
using Draws = std::vector<int>;

// Puts back the four global tables that the events write and read, so that a block, a queued event
// or a told anecdote from one run cannot leak into the next. EventQueue is filled with event_null
// and not with zero bytes, so each of its entries remains a function that can be called.
void reset_tables() {
    std::memset(EventAllow, 0, sizeof EventAllow);
    std::memset(DayOccupied, 0, sizeof DayOccupied);
    for (event_fn& fn : EventQueue) fn = event_null;
    std::memset(used, 0, sizeof used);
}

// A record on `day` with every level at 5; health and mood at their start.
game_data student(int day = 40) {
    // The levels, the day and whatever a test changes later are written after ini(), so they win
    // over what it sets. Most expected numbers here lean on these starting values: a level of 5
    // can lose a point and still be above zero, and a mood of 50 is the middle case of the mood
    // messages.
    game_data g;
    g.ini();
    g.day = day;
    g.knowledge.chinese = g.knowledge.maths = g.knowledge.english = g.knowledge.intergrate = 5;
    return g;
}

// The first seed whose first 40 draws fit (the shared finder fails the test
// when none does).
unsigned seed_where(bool (*fit)(const Draws&)) {
    // Only the first 40 draws are offered to the predicate, so it may index r[0] to r[39] and
    // nothing beyond.
    return find_seed(40, fit);
}

// How many draws were made since srand(seed).
int draws_since(unsigned seed) {
    // Takes one more value from the live generator and looks for it in the sequence rebuilt from
    // the seed; its index is the number of draws made before it. After an event that drew twice,
    // the next value is seq[2] and the result is 2. The first match counts, so the value must not
    // have come up earlier in the sequence. This uses up a draw itself, so call it straight after
    // the event and once.
    const int next = qq::rand();
    const Draws seq = rand_sequence(seed, 1000);
    for (int i = 0; i < 1000; ++i)
        if (seq[i] == next) return i;
    // No expected count is negative, so a value that is not among the first 1000 draws fails the
    // caller's comparison.
    return -1;
}

// The transcript as the console shows `text`: a row that fills up at column
// 80 moves on to the next one (marks take no room; non-ASCII is two wide).
std::string shown(const std::string& text) {
    // Walks the text one character at a time and keeps the column the console would be in. Forty
    // Chinese characters fill columns 0 to 79, so a line break follows at once, and a '\n' written
    // after them in the text then adds a second break and leaves an empty row. Expected texts can
    // so be written without wrapping and compared with the transcript.
    std::string out;
    int column = 0;
    for (size_t i = 0; i < text.size();) {
        // A mark such as {green} or {pause 100} is copied whole and the column stays where it is.
        // Each opening brace needs its closing one: without it find gives npos, npos + 1 is 0, and
        // the scan would start again from the beginning.
        if (text[i] == '{') {
            const size_t end = text.find('}', i) + 1;
            out += text.substr(i, end - i);
            i = end;
            continue;
        }
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead == '\n') {
            out += '\n';
            column = 0;
            ++i;
            continue;
        }
        // The length comes from the lead byte of the UTF-8 character: 语 starts with E8, which lies
        // between E0 and F0, so three bytes are copied and two columns counted. It works because i
        // stands on the first byte of a character each time round.
        const size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const int width = lead < 0x80 ? 1 : 2;
        // A wide character does not fit into the last single column: at column 79 the sum is 81,
        // so the break comes first and column 79 stays empty.
        if (column + width > 80) {
            out += '\n';
            column = 0;
        }
        out += text.substr(i, len);
        column += width;
        i += len;
        // The break is made as soon as the row is full, not when the next character arrives, so a
        // text that ends exactly at column 80 still ends in a new row.
        if (column == 80) {
            out += '\n';
            column = 0;
        }
    }
    return out;
}

// The days on which `slot` is blocked.
std::vector<int> blocked_days(int slot) {
    // Looks at 200 days although the final exam is on day 100, so a block that reaches further
    // than a test expects shows up in the list instead of being missed.
    std::vector<int> days;
    for (int d = 0; d < 200; ++d)
        if (EventAllow[d][slot] != 0) days.push_back(d);
    return days;
}

// Both ends are included, and a last day before the first gives an empty list. A branch with a
// rest of 0 therefore asks for 41 to 40 and expects no blocked day.
std::vector<int> day_range(int first, int last) {
    std::vector<int> days;
    for (int d = first; d <= last; ++d) days.push_back(d);
    return days;
}

// The counterpart of blocked_days for the calendar of scheduled events, which has one flag for a
// day and not one for each slot. Comparing the whole list also catches an event put on a second,
// unwanted day.
std::vector<int> occupied_days() {
    std::vector<int> days;
    for (int d = 0; d < 200; ++d)
        if (DayOccupied[d] != 0) days.push_back(d);
    return days;
}

// The layout explains the click columns used below: five spaces, then ( Yes ) on columns 5 to 11,
// four spaces, then ( No ) on columns 16 to 21. Moving a character here means moving the clicks
// too.
const char* const kPrompt = "     ( Yes )    ( No )";

// ---------------------------------------------------------------------------
// One branch of an event: its exact output, its draws and its effects.

struct Branch {
    // Shown in the failure trace; with one loop over the whole table it is what tells which row
    // failed.
    const char* name;
    event_fn event;
    void (*setup)(game_data&);       // on top of student(40); may be null
    std::vector<coordinate> clicks;  // the answers given, in order
    // A plain function pointer, like setup, so the lambdas in the table cannot capture anything:
    // each predicate has to spell out its own remainders.
    bool (*fit)(const Draws&);       // picks a seed with the wanted draws
    std::string text;                // expected transcript, before wrapping
    int draws;                       // rand() calls made
    // Counted from the record as setup left it. A mood that setup raises to 51 and the event
    // brings back to 50 is a -1 here.
    int health, mood;                // changes
    // With slot_none the branch must leave all the scanned slots open, and rest is then 0.
    Slot slot;                       // blocked on days 41 .. 40+rest
    int rest;
};

// For cases whose checks hold whatever is drawn, so the first seed tried will do. It has a name
// because the tables hold a function pointer and a null one would be called.
bool any(const Draws&) {
    return true;
}

// clang-format off
const std::vector<Branch>& branches() {
    // Built on the first call and kept, so the reference handed out stays valid. The remainders in
    // the predicates and the expected numbers belong together: for Nothing a remainder of 0, 3 or
    // 6 of r[0] by 7 goes with a rest of 1, 4 or 7 days. A changed predicate therefore usually
    // needs another text, draw count or rest as well.
    static const std::vector<Branch> table = {
        {"Nothing at mood 50", Nothing, nullptr, {},
         [](const Draws& r) { return r[0] % 7 == 0; },
         "平淡的一天，无事发生\n{green}    心情愉悦\n{default}", 1, 0, 0, slot_nothing, 1},
        {"Nothing above mood 50", Nothing, [](game_data& g) { g.mood = 51; }, {},
         [](const Draws& r) { return r[0] % 7 == 6; },
         "平淡的一天，无事发生\n{green}    心情和缓了，心情值-1\n{default}", 1, 0, -1, slot_nothing, 7},
        {"Nothing below mood 50", Nothing, [](game_data& g) { g.mood = 49; }, {},
         [](const Draws& r) { return r[0] % 7 == 3; },
         "平淡的一天，无事发生\n{green}    心情轻松了，心情值+1\n{default}", 1, 0, 1, slot_nothing, 4},
        {"Sleep_Over", Sleep_Over, nullptr, {}, any,
         "你在中午美美地睡了一觉，身心舒畅，但随后你发现你迟到了\n"
         "{green}    体力值+1{orange}    心情值-2{default}\n",
         0, 1, -2, slot_sleep_over, 30},
        {"Study_Hard without exercise", Study_Hard, nullptr, {},
         [](const Draws& r) { return r[0] % 4 == 1 && r[1] % 6 == 3; },
         "今天晚自习的时候，你认真学习，学会了一些积累下来的疑难知识点\n"
         "{green}    数学水平+1\n{default}"
         "{orange}但是今天没有找到合适的时间锻炼身体，身体不快，体力值-1\n{default}",
         2, -1, 0, slot_none, 0},
        {"Study_Hard", Study_Hard, nullptr, {},
         [](const Draws& r) { return r[0] % 4 == 3 && r[1] % 6 != 3; },
         "今天晚自习的时候，你认真学习，学会了一些积累下来的疑难知识点\n"
         "{green}    综合水平+1\n{default}{default}",
         2, 0, 0, slot_none, 0},
        {"Final_Review, troubled and tired at mood 50", Final_Review, nullptr, {},
         [](const Draws& r) {
             // An odd r[0] brings a second raise, so r[1] and r[2] choose the subjects, r[3] the
             // troubled mood and r[4] the tiredness, five draws in all. The rows below with an
             // even r[0] raise one subject: there the mood is decided by r[2] and the exercise by
             // r[3], and four draws are made.
             return r[0] % 2 == 1 && r[1] % 4 == 0 && r[2] % 4 == 3 && r[3] % 2 == 1 &&
                    r[4] % 2 == 1;
         },
         "认真复习了一天，感觉自己很有收获......\n"
         "{green}    语文水平+1\n{default}{green}    综合水平+1\n{default}"
         "{orange}不过，总有些题目整得你非常难受，你甚至有点怀疑自己了......\n"
         "    心情受挫，心情值-2\n"
         "{orange}做了一天的题目，倒是疏忽了锻炼。身体隐隐有些不太舒坦，又感到有点疲倦\n"
         "    体力值-2\n{default}",
         5, -2, -2, slot_none, 0},
        {"Final_Review, troubled above mood 50", Final_Review, [](game_data& g) { g.mood = 51; },
         {},
         [](const Draws& r) { return r[0] % 2 == 0 && r[1] % 4 == 2 && r[2] % 2 == 1 && r[3] % 2 == 0; },
         "认真复习了一天，感觉自己很有收获......\n"
         "{green}    英语水平+1\n{default}"
         "{orange}不过，总有些题目整得你非常难受，你甚至有点怀疑自己了......\n"
         "    心情焦虑，心情值+2\n"
         "{green}下午的时候还忙里偷闲下去锻炼了一会，感觉精力充沛，筋骨很舒爽\n"
         "    体力值+1\n{default}",
         4, 1, 2, slot_none, 0},
        {"Final_Review, calm at mood 50", Final_Review, nullptr, {},
         [](const Draws& r) { return r[0] % 2 == 0 && r[1] % 4 == 2 && r[2] % 2 == 0 && r[3] % 2 == 0; },
         "认真复习了一天，感觉自己很有收获......\n"
         "{green}    英语水平+1\n{default}"
         "{green}你认真地总结经验，感觉自己正在变好，内心稍感轻松......\n"
         "{green}下午的时候还忙里偷闲下去锻炼了一会，感觉精力充沛，筋骨很舒爽\n"
         "    体力值+1\n{default}",
         4, 1, 0, slot_none, 0},
        {"Final_Review, calm above mood 50", Final_Review, [](game_data& g) { g.mood = 51; }, {},
         [](const Draws& r) { return r[0] % 2 == 0 && r[1] % 4 == 2 && r[2] % 2 == 0 && r[3] % 2 == 1; },
         "认真复习了一天，感觉自己很有收获......\n"
         "{green}    英语水平+1\n{default}"
         "{green}你认真地总结经验，感觉自己正在变好，内心稍感轻松......\n"
         "    心情和缓，心情值-1\n"
         "{orange}做了一天的题目，倒是疏忽了锻炼。身体隐隐有些不太舒坦，又感到有点疲倦\n"
         "    体力值-2\n{default}",
         4, -2, -1, slot_none, 0},
        {"Final_Review, calm below mood 50", Final_Review, [](game_data& g) { g.mood = 49; }, {},
         [](const Draws& r) { return r[0] % 2 == 0 && r[1] % 4 == 2 && r[2] % 2 == 0 && r[3] % 2 == 0; },
         "认真复习了一天，感觉自己很有收获......\n"
         "{green}    英语水平+1\n{default}"
         "{green}你认真地总结经验，感觉自己正在变好，内心稍感轻松......\n"
         "    心情轻松，心情值+1\n"
         "{green}下午的时候还忙里偷闲下去锻炼了一会，感觉精力充沛，筋骨很舒爽\n"
         "    体力值+1\n{default}",
         4, 1, 1, slot_none, 0},
        {"Sports_Class", Sports_Class, nullptr, {}, any,
         "你竟没有想到，今天的体育课还能够正常进行！\n"
         "{green}你快快乐乐地活动了一节课。筋骨舒畅，体力值+1\n{default}",
         0, 1, 0, slot_sports_class, 4},
        {"No_Sports_Class", No_Sports_Class, nullptr, {}, any,
         "年级主任一纸通知，今天的体育课没了。\n"
         "{orange}    内心充满失望，心情值-1    缺少体育锻炼，体力值-1\n{default}",
         0, -1, -1, slot_no_sports_class, 10},
        {"Extra_Class, a dull day", Extra_Class, nullptr, {},
         [](const Draws& r) { return r[0] % 3 == 0 && r[1] % 4 == 0; },
         "今天是补课日，一天的课上得昏昏沉沉，你感觉自己头脑颇为混乱.......\n"
         "{orange}    语文水平-1\n{default}"
         "{orange}    心情烦闷，心情值-2    也没时间锻炼，体力值-1\n{default}",
         2, -1, -2, slot_extra_class, 5},
        {"Extra_Class, a dull day sparing a level at 0", Extra_Class,
         [](game_data& g) { g.knowledge.english = 0; }, {},
         [](const Draws& r) { return r[0] % 3 == 1 && r[1] % 4 == 2; },
         "今天是补课日，一天的课上得昏昏沉沉，你感觉自己头脑颇为混乱.......\n"
         "{orange}{default}"
         "{orange}    心情烦闷，心情值-2    也没时间锻炼，体力值-1\n{default}",
         2, -1, -2, slot_extra_class, 5},
        {"Extra_Class, fruitful with two raises at mood 50", Extra_Class, nullptr, {},
         [](const Draws& r) {
             // A remainder of 2 is the fruitful day. r[2] chooses the first subject, an odd r[3]
             // grants a second raise and r[4] chooses its subject. r[1] and r[5] are drawn too,
             // since six draws are expected, but nothing checked here depends on their values.
             // With an even r[3] the event stops after four draws.
             return r[0] % 3 == 2 && r[2] % 4 == 1 && r[3] % 2 == 1 && r[4] % 4 == 3;
         },
         "今天是补课日，虽然颇为劳顿，但学到了很多知识\n"
         "{green}    数学水平+1\n{default}{green}    综合水平+1\n{default}"
         "{green}    心情舒畅{red}    但是好累啊，体力值-1\n{default}",
         6, -1, 0, slot_extra_class, 5},
        {"Extra_Class, fruitful with one raise above mood 50", Extra_Class,
         [](game_data& g) { g.mood = 52; }, {},
         [](const Draws& r) { return r[0] % 3 == 2 && r[2] % 4 == 0 && r[3] % 2 == 0; },
         "今天是补课日，虽然颇为劳顿，但学到了很多知识\n"
         "{green}    语文水平+1\n{default}"
         "{green}    心情舒畅，心情值-1{red}    但是好累啊，体力值-1\n{default}",
         4, -1, -1, slot_extra_class, 5},
        {"Extra_Class, fruitful below mood 50", Extra_Class, [](game_data& g) { g.mood = 40; }, {},
         [](const Draws& r) { return r[0] % 3 == 2 && r[2] % 4 == 0 && r[3] % 2 == 0; },
         "今天是补课日，虽然颇为劳顿，但学到了很多知识\n"
         "{green}    语文水平+1\n{default}"
         "{green}    心情愉悦，心情值+1{red}    但是好累啊，体力值-1\n{default}",
         4, -1, 1, slot_extra_class, 5},
        {"Random_Fun", Random_Fun, nullptr, {},
         [](const Draws& r) { return r[0] % 22 == 5 && r[1] % 10 == 6; },
         "{indigo}今天又有同学没有交英语作业，那么，Who is to blame?\n{default}", 2, 0, 0, slot_random_fun, 3},
        {"Random_Fun with ASCII quotes", Random_Fun, nullptr, {},
         [](const Draws& r) { return r[0] % 22 == 13 && r[1] % 10 == 0; },
         "{turquoise}英语老师上课总喜欢说\"Weather Permitting.....\"，可你心想，明明每天天气都很好，"
         "那些主句却从没兑现过，除了加作业。\n{default}",
         2, 0, 0, slot_random_fun, 3},
        {"Random_Fun redraws a told anecdote", Random_Fun, [](game_data&) { used[3] = 1; }, {},
         [](const Draws& r) { return r[0] % 22 == 2 && r[1] % 10 == 9 && r[2] % 22 == 20; },
         "{purple}据传某班一位同学和他班主任的女儿交往甚欢，你觉得他胆子也太大了点\n{default}", 3, 0, 0,
         slot_random_fun, 3},
        {"Determined", Determined, nullptr, {}, any,
         "{gold} “问天求索，格物穷理，同舟共济 志在四方” \n{default}"
         "你在无意间听到了青穹的校歌《长空的回响》。激昂的旋律和慷慨的歌词打动了你的心\n"
         "{green}你下定决心，要考取青穹。\n{default}",
         0, 0, 0, slot_none, 0},
        {"Strengthening_Basis, yes", Strengthening_Basis, nullptr, {{5, 29}}, any,
         "强基计划开始报名啦！\n“我要圆梦！我要攀登科学的高峰！”你对自己说。\n"
         "{indigo}现在你需要做出选择：你要填报青穹的强基计划吗？\n" + std::string(kPrompt) +
             "{click 5,29}\n"
             "{green}你毅然选择了强基计划。你相信这会成为你奔赴青穹路上的有力帮助。\n{default}",
         0, 0, 0, slot_none, 0},
        {"Strengthening_Basis, no", Strengthening_Basis, nullptr, {{16, 29}}, any,
         "强基计划开始报名啦！\n“我要圆梦！我要攀登科学的高峰！”你对自己说。\n"
         "{indigo}现在你需要做出选择：你要填报青穹的强基计划吗？\n" + std::string(kPrompt) +
             "{click 16,29}\n"
             "{red}你慎重考虑，认为强基计划可能不太适合自己，不能产生盲目的名校崇拜。\n{default}",
         0, 0, 0, slot_none, 0},
        {"Study_Together, yes", Study_Together, nullptr, {{11, 29}},
         [](const Draws& r) { return r[0] % 4 == 2; },
         "有人说，和同学一起讨论才是更好的学习方法。\n"
         "{indigo}恰好有同学邀请你一同讨论问题。你没有尝试过，不太确定：是否要试试这种新方法？\n" +
             std::string(kPrompt) +
             "{click 11,29}\n"
             "{green}你决定和同学们一起讨论问题，发现效率还真不错。\n"
             "{green}    英语水平+1\n{default}{default}",
         1, 0, 0, slot_none, 0},
        {"Study_Together, no after an ignored click", Study_Together, nullptr,
         {{12, 29}, {21, 29}}, any,
         "有人说，和同学一起讨论才是更好的学习方法。\n"
         "{indigo}恰好有同学邀请你一同讨论问题。你没有尝试过，不太确定：是否要试试这种新方法？\n" +
             std::string(kPrompt) +
             "{click 12,29}{pause 100}{click 21,29}\n"
             "{red}每个人学习方法各不相同。你不太想一起讨论，就婉言谢绝\n{default}",
         0, 0, 0, slot_none, 0},
        {"Insane_Study, yes", Insane_Study, nullptr, {{12, 29}},
         [](const Draws& r) { return r[0] % 4 == 0; },
         "你和同学一起讨论了几次问题，发现他们每一个人都在疯狂地学习\n"
         "为了不被他们甩开进度，你开始纠结。\n"
         "{indigo}要不要再“压榨”一下自己，再努力一些学习呢？\n" + std::string(kPrompt) +
             "{click 12,29}\n"
             "{green}你开始更加狂热地学习，唯恐被同学们落下\n"
             "{green}    语文水平+2\n{default}"
             "{orange}但与此同时，你也暂时放弃了体育锻炼，体力值-2\n{default}",
         2, -2, 0, slot_none, 0},
        {"Insane_Study, no at mood 50", Insane_Study, nullptr, {{22, 29}}, any,
         "你和同学一起讨论了几次问题，发现他们每一个人都在疯狂地学习\n"
         "为了不被他们甩开进度，你开始纠结。\n"
         "{indigo}要不要再“压榨”一下自己，再努力一些学习呢？\n" + std::string(kPrompt) +
             "{click 22,29}\n"
             "{green}适可而止，保护自己的身心健康。学习也要记得劳逸结合！\n"
             "你又回到了往常的状态，保持锻炼，体力值+1\n"
             "你为脱离了永无止境的疯狂学习感到高兴\n{default}",
         0, 1, 0, slot_none, 0},
        {"Insane_Study, no above mood 50", Insane_Study, [](game_data& g) { g.mood = 51; },
         {{16, 29}}, any,
         "你和同学一起讨论了几次问题，发现他们每一个人都在疯狂地学习\n"
         "为了不被他们甩开进度，你开始纠结。\n"
         "{indigo}要不要再“压榨”一下自己，再努力一些学习呢？\n" + std::string(kPrompt) +
             "{click 16,29}\n"
             "{green}适可而止，保护自己的身心健康。学习也要记得劳逸结合！\n"
             "你又回到了往常的状态，保持锻炼，体力值+1\n"
             "脱离了永无止境的疯狂学习，平复心情，心情值-1\n{default}",
         0, 1, -1, slot_none, 0},
        {"Insane_Study, no below mood 50", Insane_Study, [](game_data& g) { g.mood = 49; },
         {{16, 29}}, any,
         "你和同学一起讨论了几次问题，发现他们每一个人都在疯狂地学习\n"
         "为了不被他们甩开进度，你开始纠结。\n"
         "{indigo}要不要再“压榨”一下自己，再努力一些学习呢？\n" + std::string(kPrompt) +
             "{click 16,29}\n"
             "{green}适可而止，保护自己的身心健康。学习也要记得劳逸结合！\n"
             "你又回到了往常的状态，保持锻炼，体力值+1\n"
             "脱离了永无止境的疯狂学习，心情舒畅，心情值+1\n{default}",
         0, 1, 1, slot_none, 0},
        {"Tired", Tired,
         [](game_data& g) {
             // Two levels above zero and two that are not, 0 and -1, so the text must name 语文 and
             // 英语 and pass over the other two. The levels left behind are checked in the test
             // after this one, not through this table.
             g.knowledge.chinese = 3;
             g.knowledge.maths = 0;
             g.knowledge.english = 1;
             g.knowledge.intergrate = -1;
         },
         {}, any,
         "你无法忍受疯狂的内卷竞赛了....偏激的学习方式耗尽了你的精力与热情，你的成绩也产生了下滑\n"
         "{orange}    语文水平-2\n    英语水平-2\n    心情值-2    体力值-2\n{default}",
         0, -2, -2, slot_none, 0},
        {"Excited", Excited, nullptr, {}, any,
         "卷着卷着你忽然发现周围的同学竞比不过你了，你恍然，原来自己一直很擅长卷学习成绩，只是自己"
         "还不太知道\n"
         "{green}    语文水平+2\n    数学水平+2\n    英语水平+2\n    综合水平+2\n    心情值+2\n"
         "{default}",
         0, 0, 2, slot_none, 0},
        {"Last_Day", Last_Day, nullptr, {}, any,
         "{default}今天是高考前的最后一天\n"
         "你简单地复习了一下曾经的笔记，翻了翻书，整理好考试用具。\n"
         "下午，你去考场转了一圈，心说来不来也都一样......\n"
         "{pause 1500}................\n{pause 1500}"
         "{gold}不管怎么说，明天和后天是高中生活的终章.....\n无论如何，也要打起精神来！\n"
         "{pause 1500}让我们共同，为梦想而战，为自己而战！\n"
         "{pause 1500}“我会对得起三年来，特别是这一百天里的拼搏的日子！”你这样想着，安然入梦......\n"
         "{pause 2000}{default}",
         0, 0, 0, slot_none, 0},
    };
    return table;
}
// clang-format on

TEST(Events, EachBranchShowsItsTextDrawsAndEffects) {
    // Each row goes through the same steps: clear the tables, queue the clicks, prepare the
    // record, find a fitting seed, run the event, then compare. The subject levels are not
    // compared directly; in this test a raise or loss is seen through the text that announces it.
    for (const Branch& b : branches()) {
        SCOPED_TRACE(b.name);
        // Has to come before setup: the row that redraws an anecdote marks used[3] there, and
        // clearing the tables later would wipe that mark.
        reset_tables();
        ScriptedConsole con;
        // Queued in advance, because the event asks for its answer in the middle of the call and
        // the test gets no turn in between.
        for (const coordinate& c : b.clicks) con.click(c.x, c.y);
        game_data g = student(40);
        if (b.setup) b.setup(g);
        const game_data before = g;
        const unsigned seed = seed_where(b.fit);

        // Seeded right before the event, so that the event's first draw is the r[0] the predicate
        // judged. Anything that draws between these two lines would shift all the remainders.
        qq::srand(seed);
        b.event(g);

        // First among the checks, since it reads the generator's position by drawing from it.
        EXPECT_EQ(draws_since(seed), b.draws);
        EXPECT_EQ(con.transcript(), shown(b.text));
        EXPECT_TRUE(con.default_color_in_force());
        // All the queued clicks must have been used. In the row with the ignored click this proves
        // that the event went back to waiting after the first one instead of taking it as an
        // answer.
        EXPECT_EQ(con.clicks_read(), static_cast<int>(b.clicks.size()));
        EXPECT_EQ(g.health - before.health, b.health);
        EXPECT_EQ(g.mood - before.mood, b.mood);
        EXPECT_EQ(g.day, 40);
        EXPECT_EQ(g.exam_numbers, before.exam_numbers);
        // Goes through the slots from slot_nothing to slot_sports_class, not just the row's own,
        // so a block written into the wrong slot fails as well. A row with slot_extra_class and a
        // rest of 5 expects days 41 to 45 there and an empty list for the others. A slot added
        // outside these two enumerators would not be looked at.
        for (int slot = slot_nothing; slot <= slot_sports_class; ++slot) {
            const std::vector<int> expected =
                slot == b.slot ? day_range(41, 40 + b.rest) : std::vector<int>{};
            EXPECT_EQ(blocked_days(slot), expected) << "slot " << slot;
        }
    }
}

// Tired takes 2 from a level above zero and leaves the others alone; Excited adds 2 to all four
// whatever they are. Neither makes any draws, according to the branch table, so no seed is set.
TEST(Events, TiredLowersOnlyLevelsAboveZeroAndExcitedRaisesAll) {
    struct Case {
        event_fn event;
        int before[4], after[4];  // 语文 数学 英语 综合
    };
    // A level of 1 is above zero and loses the full 2, ending at -1: the loss is not cut off at
    // zero. Nor does a raise stop at a full mark, as 150 becomes 152 and 300 becomes 302.
    const Case cases[] = {
        {Tired, {3, 0, 1, -1}, {1, 0, -1, -1}},
        {Tired, {2, 2, 0, 40}, {0, 0, 0, 38}},
        {Excited, {0, -1, 150, 300}, {2, 1, 152, 302}},
    };
    for (const Case& c : cases) {
        ScriptedConsole con;
        game_data g = student(66);
        g.knowledge.chinese = c.before[0];
        g.knowledge.maths = c.before[1];
        g.knowledge.english = c.before[2];
        g.knowledge.intergrate = c.before[3];
        c.event(g);
        const int after[4] = {g.knowledge.chinese, g.knowledge.maths, g.knowledge.english,
                              g.knowledge.intergrate};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(after[i], c.after[i]) << "subject " << i + 1;
    }
}

// ---------------------------------------------------------------------------
// Every event, on many draws and moods, hands the day back in the default colour.

TEST(Events, EveryEventEndsInTheDefaultColour) {
    // Runs 25 rows at three moods with twelve seeds each, 900 runs, and checks nothing but the
    // colour. A colour left in force by an event would tint whatever the game prints next.
    struct Row {
        const char* name;
        event_fn event;
        int day;
        coordinate answer;  // {-1, -1}: no question asked
    };
    const Row rows[] = {
        {"Nothing", Nothing, 30, {-1, -1}},
        {"Sleep_Over", Sleep_Over, 94, {-1, -1}},
        {"Study_Hard", Study_Hard, 30, {-1, -1}},
        {"Final_Review", Final_Review, 96, {-1, -1}},
        {"Sports_Class", Sports_Class, 30, {-1, -1}},
        {"No_Sports_Class", No_Sports_Class, 30, {-1, -1}},
        {"Extra_Class", Extra_Class, 30, {-1, -1}},
        {"Random_Fun", Random_Fun, 30, {-1, -1}},
        {"First_Simulation", First_Simulation, 2, {-1, -1}},
        {"Second_Simulation", Second_Simulation, 35, {-1, -1}},
        {"Third_Simulation", Third_Simulation, 72, {-1, -1}},
        {"Last_Simulation", Last_Simulation, 88, {-1, -1}},
        {"Announce", Announce, 5, {-1, -1}},
        {"Huge_Exercise", Huge_Exercise, 30, {-1, -1}},
        {"Determined", Determined, 9, {-1, -1}},
        {"Strengthening_Basis yes", Strengthening_Basis, 45, kYesClick},
        {"Strengthening_Basis no", Strengthening_Basis, 45, kNoClick},
        {"Study_Together yes", Study_Together, 53, kYesClick},
        {"Study_Together no", Study_Together, 53, kNoClick},
        {"Insane_Study yes", Insane_Study, 60, kYesClick},
        {"Insane_Study no", Insane_Study, 60, kNoClick},
        {"Tired", Tired, 66, {-1, -1}},
        {"Excited", Excited, 66, {-1, -1}},
        {"Last_Day", Last_Day, 100, {-1, -1}},
        {"final_exam", final_exam, 100, {-1, -1}},
    };
    for (const Row& row : rows) {
        // One mood below 50, one at it and one above, because the events word their mood changes
        // differently in these three cases and so take different paths through their colour marks.
        for (int mood : {44, 50, 57}) {
            for (unsigned seed = 1; seed <= 12; ++seed) {
                SCOPED_TRACE(std::string(row.name) + " mood " + std::to_string(mood) + " seed " +
                             std::to_string(seed));
                reset_tables();
                ScriptedConsole con;
                // A negative column stands for an event without a question; queuing a click for it
                // would be pointless, while a question without a queued click would have no answer
                // to read.
                if (row.answer.x >= 0) con.click(row.answer.x, row.answer.y);
                game_data g = student(row.day);
                g.mood = mood;
                // Odd seeds play a student who has applied for 强基计划 and even seeds one who has
                // not, so final_exam can meet its different endings within the twelve seeds.
                g.sbd = static_cast<int>(seed % 2);
                qq::srand(seed);
                // Announce needs a sheet to read out, so an exam is sat first on the same record.
                // It comes after srand, which makes the sheet the same on every run of a given
                // seed.
                if (row.event == Announce) First_Simulation(g);
                row.event(g);
                EXPECT_TRUE(con.default_color_in_force());
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The Yes/No prompt: which clicks answer which question.

TEST(Decisions, ClickRangesOfEachQuestion) {
    // Each probe is clicked on each of the three questions. The answer is judged from three sides:
    // how many clicks were read, what the record or calendar shows afterwards, and whether the
    // pause after an ignored click took place.
    enum Answer { yes, no, ignored };
    struct Probe {
        int x, y;
        // One expected answer for each question, because their ranges differ: columns 12 and 22
        // count as Yes and No for Strengthening_Basis and Insane_Study, while Study_Together
        // ignores both.
        Answer basis, together, insane;  // Strengthening_Basis, Study_Together, Insane_Study
    };
    // The probes sit on the ends of the ranges and one column outside them, where an off-by-one
    // would show. Row 28, just above the prompt, must not answer even in a column that is right.
    const Probe probes[] = {
        {5, 29, yes, yes, yes},
        {11, 29, yes, yes, yes},
        {12, 29, yes, ignored, yes},
        {16, 29, no, no, no},
        {21, 29, no, no, no},
        {22, 29, no, ignored, no},
        {4, 29, ignored, ignored, ignored},
        {13, 29, ignored, ignored, ignored},
        {15, 29, ignored, ignored, ignored},
        {23, 29, ignored, ignored, ignored},
        {8, 28, ignored, ignored, ignored},
        {18, 28, ignored, ignored, ignored},
        {-3, 29, ignored, ignored, ignored},
    };
    // What each answer leaves behind, read from the record and the calendar.
    struct Question {
        const char* name;
        event_fn event;
        // A pointer to a member of Probe: it picks the column of the probe table that belongs to
        // this question, so one loop serves all three.
        Answer Probe::*expected;
        bool (*said_yes)(const game_data&);
    };
    // A Yes to Strengthening_Basis leaves sbd at 1. The other two schedule a follow-up instead, 7
    // days later for Study_Together and 6 for Insane_Study, which is day 60 and day 59 for the
    // student of day 53 used here.
    const Question questions[] = {
        {"Strengthening_Basis", Strengthening_Basis, &Probe::basis,
         [](const game_data& g) { return g.sbd == 1; }},
        {"Study_Together", Study_Together, &Probe::together,
         [](const game_data& g) { return DayOccupied[g.day + 7] != 0; }},
        {"Insane_Study", Insane_Study, &Probe::insane,
         [](const game_data& g) { return DayOccupied[g.day + 6] != 0; }},
    };
    for (const Question& q : questions) {
        for (const Probe& p : probes) {
            SCOPED_TRACE(std::string(q.name) + " at " + std::to_string(p.x) + "," +
                         std::to_string(p.y));
            // Without this, a follow-up scheduled by an earlier probe would still mark its day and
            // a No would be read as a Yes.
            reset_tables();
            ScriptedConsole con;
            // After an ignored probe, a plain No settles the question.
            con.click(p.x, p.y).click(kNoClick);
            game_data g = student(53);
            qq::srand(7);
            q.event(g);
            // The member access binds tighter than .*, so this takes the member pointer out of q
            // first and then reads that column of p.
            const Answer expected = p.*q.expected;
            // A probe that answers ends the question and leaves the plain No unread. An ignored
            // one costs a pause of 100 and a second read, and the result is then the No.
            EXPECT_EQ(con.clicks_read(), expected == ignored ? 2 : 1);
            EXPECT_EQ(q.said_yes(g), expected == yes);
            const std::vector<int> pauses =
                expected == ignored ? std::vector<int>{100} : std::vector<int>{};
            EXPECT_EQ(con.pauses(), pauses);
        }
    }
}

// Column 6 is a Yes and must write 1, column 20 is a No and must write 0.
TEST(Decisions, StrengtheningBasisWritesTheAnswer) {
    struct Case {
        int column, sbd;
    };
    for (const Case c : {Case{6, 1}, Case{20, 0}}) {
        ScriptedConsole con;
        con.click(c.column, 29);
        game_data g = student(45);
        // Starts from the opposite answer, so an event that left the field untouched would fail in
        // both cases.
        g.sbd = 1 - c.sbd;
        Strengthening_Basis(g);
        EXPECT_EQ(g.sbd, c.sbd);
    }
}

// Study_Together schedules Insane_Study 7 days on, and Insane_Study schedules Excited or Tired 6
// days on: a Yes on day 55 leads to day 62, and a Yes there to day 68. A No ends the chain, with
// no draw made and nothing scheduled.
TEST(Decisions, TheStudyChainRunsOnFixedOffsets) {
    struct Case {
        const char* name;
        event_fn event;
        int day;
        bool yes;
        bool (*fit)(const Draws&);
        int follow_day;  // 0: nothing scheduled
        event_fn follow;
        int draws;
    };
    // In Insane_Study the first draw chooses the subject, so the second, r[1], decides the sequel:
    // a remainder of 2 by 3 gives Excited, 0 and 1 both give Tired. All three remainders have a
    // row.
    const Case cases[] = {
        {"together yes", Study_Together, 55, true, any, 62, Insane_Study, 1},
        {"together no", Study_Together, 51, false, any, 0, nullptr, 0},
        {"insane yes, r 2", Insane_Study, 62, true, [](const Draws& r) { return r[1] % 3 == 2; },
         68, Excited, 2},
        {"insane yes, r 0", Insane_Study, 58, true, [](const Draws& r) { return r[1] % 3 == 0; },
         64, Tired, 2},
        {"insane yes, r 1", Insane_Study, 60, true, [](const Draws& r) { return r[1] % 3 == 1; },
         66, Tired, 2},
        {"insane no", Insane_Study, 62, false, any, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_tables();
        ScriptedConsole con;
        con.click(c.yes ? kYesClick : kNoClick);
        game_data g = student(c.day);
        const unsigned seed = seed_where(c.fit);
        qq::srand(seed);
        c.event(g);
        EXPECT_EQ(draws_since(seed), c.draws);
        if (c.follow_day == 0) {
            EXPECT_EQ(occupied_days(), std::vector<int>{});
        } else {
            // The day must be marked and the function queued; the two tables are separate, and an
            // event that wrote just one of them would fail here.
            EXPECT_EQ(occupied_days(), std::vector<int>{c.follow_day});
            EXPECT_EQ(EventQueue[c.follow_day], c.follow);
        }
        for (int slot = slot_nothing; slot <= slot_sports_class; ++slot)
            EXPECT_EQ(blocked_days(slot), std::vector<int>{});
    }
}

// ---------------------------------------------------------------------------
// Mock exams, announcements and the practice paper.

TEST(MockExams, SitTheExamQueueTheResultsAndKeepPapersAway) {
    // A mock exam adds a sheet to the record, queues Announce for a later day and, except for the
    // last one, keeps practice papers away until the results are out.
    struct Case {
        const char* name;
        event_fn event;
        int day;
        bool (*fit)(const Draws&);  // the delay is the draw after the exam's five
        int delay;
        bool blocks;
        // Null where another row has already checked the same text.
        const char* text;
    };
    // For the second exam the delay follows the sixth draw, r[5]: a remainder of 0 by 3 gives 4
    // days and 2 gives 6. The first exam has a fixed delay of 3 and does not make that draw, which
    // is why its expected count is 5 and the others' is 6.
    const Case cases[] = {
        {"first", First_Simulation, 2, any, 3, true,
         "今天是一模考试的日子，你进行了考试\n有人说成绩会在3天后出来，你心里感觉有点悬\n"},
        {"second, longest wait", Second_Simulation, 35,
         [](const Draws& r) { return r[5] % 3 == 2; }, 6, true,
         "二模考试如期而至。现在，你离高考已经越来越近了。\n"
         "你暗自祈祷，希望自己能够取得一个满意的成绩\n"},
        {"second, shortest wait", Second_Simulation, 35,
         [](const Draws& r) { return r[5] % 3 == 0; }, 4, true, nullptr},
        {"third", Third_Simulation, 72, [](const Draws& r) { return r[5] % 3 == 1; }, 4, true,
         "三模。三模。你看着手头的试卷和草稿纸，清楚自己只剩下最后一个月了\n"
         "高中的学习已经接近尾声，检验自己成果的阶段即将开始......\n"},
        {"last", Last_Simulation, 88, [](const Draws& r) { return r[5] % 3 == 2; }, 5, false,
         "距离高考还有最后十来天，现在，你走进了最后一次适应性考试的考场\n"
         "呵...就快结束了...\n我...会去向何方...？\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_tables();
        ScriptedConsole con;
        game_data g = student(c.day);
        // With two exams behind the student the new sheet must land in scores[3]: the count goes
        // up by one and is the index of the latest sheet.
        g.exam_numbers = 2;
        const unsigned seed = seed_where(c.fit);
        qq::srand(seed);
        c.event(g);
        EXPECT_EQ(draws_since(seed), c.event == First_Simulation ? 5 : 6);
        if (c.text) {
            EXPECT_EQ(con.transcript(), shown(c.text));
        }
        EXPECT_EQ(g.exam_numbers, 3);
        EXPECT_EQ(g.scores[3].day, c.day);
        // A rank of 0 would make Announce leave out the total, the rank and the mood change, so an
        // exam has to fill it in.
        EXPECT_NE(g.scores[3].rank, 0);
        EXPECT_EQ(occupied_days(), std::vector<int>{c.day + c.delay});
        EXPECT_EQ(EventQueue[c.day + c.delay], Announce);
        // The slot is shut from the day after the exam up to and including the day of the results.
        // The second exam on day 35 with a delay of 6 blocks days 36 to 41.
        EXPECT_EQ(blocked_days(slot_huge_exercise),
                  c.blocks ? day_range(c.day + 1, c.day + c.delay) : std::vector<int>{});
    }
}

// The ranks lie on both sides of each step: up to 10 the mood gains 3, up to 15 it gains 1, up to
// 19 it loses 1, and from 20 on it loses 3.
TEST(MockExams, AnnouncementMovesTheMoodByRank) {
    const std::string head =
        "你的考试成绩公布了。\n"
        "{yellow}    语文成绩：101    \n{orange}    数学成绩：120    \n"
        "{indigo}    英语成绩：99    \n{purple}    综合成绩：230    \n"
        "{green}    你的总分：550";
    struct Case {
        int rank, mood;
        std::string tail;
    };
    const Case cases[] = {
        {1, 3, "{green}    成绩不错，继续努力！心情值+3"},
        {10, 3, "{green}    成绩不错，继续努力！心情值+3"},
        {11, 1, "{green}    成绩尚可，还需努力。心情值+1"},
        {15, 1, "{green}    成绩尚可，还需努力。心情值+1"},
        {16, -1, "{orange}    成绩还有提高的空间。心情值-1"},
        {19, -1, "{orange}    成绩还有提高的空间。心情值-1"},
        {20, -3, "{orange}    没有考出自己满意的成绩。心情值-3"},
        {34, -3, "{orange}    没有考出自己满意的成绩。心情值-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rank);
        ScriptedConsole con;
        game_data g = student(5);
        g.mood = 60;  // the change applies whichever side of 50 it leads to
        g.exam_numbers = 1;
        // The fields of subjects do not follow the order of the printed lines: after the rank
        // comes 数学 with 120, then 语文 with 101, 英语 with 99 and 综合 with 230. Together they make the
        // 550 in the expected text.
        g.scores[1] = subjects{c.rank, 120, 101, 99, 230, 2, 100};
        qq::srand(3);
        Announce(g);
        // Announcing makes no draws, so the next value is still the first of the sequence.
        EXPECT_EQ(draws_since(3), 0);
        EXPECT_EQ(g.mood, 60 + c.mood);
        EXPECT_EQ(con.transcript(), shown(head + "    考试排名：" + std::to_string(c.rank) +
                                          "{default}" + c.tail + "{default}\n"));
    }
}

// A mark of 0 loses its line, and a rank of 0 loses the total, the rank and the comment. Without
// the English mark the total is 101 + 120 + 230 = 451.
TEST(MockExams, AnnouncementLeavesOutWhatWasNotMarked) {
    struct Case {
        const char* name;
        subjects sheet;
        std::string text;
    };
    const Case cases[] = {
        {"blank sheet", subjects{0, 0, 0, 0, 0, 0, 0}, "你的考试成绩公布了。\n{default}\n"},
        {"no English mark", subjects{12, 120, 101, 0, 230, 2, 100},
         "你的考试成绩公布了。\n"
         "{yellow}    语文成绩：101    \n{orange}    数学成绩：120    \n"
         "{purple}    综合成绩：230    \n"
         "{green}    你的总分：451    考试排名：12{default}"
         "{green}    成绩尚可，还需努力。心情值+1{default}\n"},
        {"unranked", subjects{0, 120, 101, 99, 230, 2, 100},
         "你的考试成绩公布了。\n"
         "{yellow}    语文成绩：101    \n{orange}    数学成绩：120    \n"
         "{indigo}    英语成绩：99    \n{purple}    综合成绩：230    \n"
         "{default}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedConsole con;
        game_data g = student(5);
        g.exam_numbers = 1;
        g.scores[1] = c.sheet;
        Announce(g);
        EXPECT_EQ(con.transcript(), shown(c.text));
        // Only the sheet with rank 12 gets a comment and with it the +1; the two unranked ones
        // leave the mood at its starting 50.
        EXPECT_EQ(g.mood, c.sheet.rank == 12 ? 51 : 50);
    }
}

// The difficulty lies between 95 and 105. The cases stand on both sides of the steps: 98 still
// counts as hard, 99 to 101 as normal, and 102 as not very hard.
TEST(MockExams, PracticePaperCommentsOnItsDifficulty) {
    struct Case {
        int sub, difficulty;
        const char* colour;
        const char* line;
        const char* comment;
    };
    const Case cases[] = {
        {1, 95, "yellow", "    语文成绩：", "你听完讲评，再看看卷子，感觉这次卷子挺难的。\n"},
        {2, 98, "orange", "    数学成绩：", "你听完讲评，再看看卷子，感觉这次卷子挺难的。\n"},
        {3, 99, "indigo", "    英语成绩：", "这次的卷子难度还算正常，希望下次不要遇到阴间试卷。\n"},
        {4, 101, "purple", "    综合成绩：",
         "这次的卷子难度还算正常，希望下次不要遇到阴间试卷。\n"},
        {1, 102, "yellow", "    语文成绩：", "你琢磨琢磨，觉得这次的卷子不算很难。\n"},
        {4, 105, "purple", "    综合成绩：", "你琢磨琢磨，觉得这次的卷子不算很难。\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.difficulty);
        reset_tables();
        unsigned seed = 0;
        // Runs until a seed fits, with no upper limit. There are 4 subjects and 11 difficulties,
        // 44 pairs, and a case must ask for one of them: a difficulty of 94 or 106 could not be
        // met and the loop would go on.
        for (unsigned s = 1; seed == 0; ++s) {
            const Draws r = rand_sequence(s, 2);
            if (r[0] % 4 + 1 == c.sub && r[1] % 11 + 95 == c.difficulty) seed = s;
        }
        // The mark the paper should get, from the marking function itself.
        game_data g = student(30);
        g.exam_numbers = 1;
        g.scores[1] = subjects{9, 100, 100, 100, 200, 2, 100};
        // The event uses its first draw for the subject, so one value is thrown away to bring the
        // generator to where the marking starts. calculate_mark then sees the same draws as in the
        // event and gives the mark to expect. The sum it is handed is not used here.
        qq::srand(seed);
        qq::rand();
        int sum = 0;
        const int mark = calculate_mark(g, c.sub, sum);

        ScriptedConsole con;
        // Copied after the marking call above, so the comparison at the end covers the event
        // alone.
        const game_data before = g;
        qq::srand(seed);
        Huge_Exercise(g);
        EXPECT_EQ(draws_since(seed), 2);
        EXPECT_EQ(con.transcript(),
                  shown("大练习的日子总是不让人那么快乐。改卷子很快，你获知了成绩：\n{" +
                        std::string(c.colour) + "}" + c.line + std::to_string(mark) +
                        "    \n{default}" + c.comment));
        // Compared byte by byte: a practice paper leaves no trace in the record, neither a sheet
        // nor a change of mood or health.
        EXPECT_EQ(std::memcmp(&g, &before, sizeof g), 0);
        EXPECT_EQ(blocked_days(slot_huge_exercise), day_range(31, 34));
    }
}

// ---------------------------------------------------------------------------
// The anecdotes.

TEST(Anecdotes, TableHoldsTwentyTwoTexts) {
    // The anecdotes are numbered from 1, because a draw becomes a number by remainder plus one.
    // Entry 0 and those from 23 to 49 must be empty, and each text brings its own line break.
    EXPECT_EQ(all_fun, 22);
    EXPECT_STREQ(content[0], "");
    for (int i = 1; i <= 22; ++i) {
        SCOPED_TRACE(i);
        const std::string text = content[i];
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
    }
    for (int i = 23; i < 50; ++i) EXPECT_STREQ(content[i], "") << i;
    EXPECT_EQ(colors[0], black);
    // The colours are drawn from entries 1 to 10, and the end pointer colors + 11 is itself left
    // out. A set drops duplicates, so a size of 10 shows that they all differ; black, entry 0,
    // must not be among them, as it could not be read on a black screen.
    const std::set<int> drawn(colors + 1, colors + 11);
    EXPECT_EQ(drawn.size(), 10u);
    EXPECT_EQ(drawn.count(black), 0u);
}

// Each telling shuts the slot for three days, so the open days are 1, 5, 9 and so on, and the 22nd
// anecdote falls on day 85. There would be room for two more, on days 89 and 93: that exactly 22
// are told shows that the last one closed the slot.
TEST(Anecdotes, ACampaignTellsEachOnceThenClosesTheSlot) {
    reset_tables();
    ScriptedConsole con;
    game_data g = student(0);
    qq::srand(2024);
    std::vector<std::string> told;
    // Every day the slot is open is an anecdote day: the most a campaign can hold.
    for (int day = 1; day <= 94; ++day) {
        // Reads the table that Random_Fun itself writes, so the spacing of the anecdotes comes
        // from the event and not from this loop.
        if (EventAllow[day][slot_random_fun] != 0) continue;
        g.day = day;
        // Empties what was printed before, so that plain() below gives this day's anecdote alone.
        con.take();
        Random_Fun(g);
        told.push_back(con.plain());
        EXPECT_TRUE(con.default_color_in_force());
    }
    ASSERT_EQ(told.size(), 22u);
    const std::set<std::string> distinct(told.begin(), told.end());
    EXPECT_EQ(distinct.size(), 22u);
    // The texts are wrapped by shown before the lookup, because those in the set have already
    // passed through the console's 80 columns.
    for (int i = 1; i <= 22; ++i) EXPECT_EQ(distinct.count(shown(content[i])), 1u) << i;
    // The day of the last one: from then on the slot stays shut.
    int last = 0;
    for (int day = 1; day <= 100; ++day)
        if (EventAllow[day][slot_random_fun] == 0) last = day;
    for (int day = last + 1; day <= 100; ++day)
        EXPECT_NE(EventAllow[day][slot_random_fun], 0) << day;
}

TEST(Anecdotes, ATextIsShownAsItIsWritten) {
    // An anecdote is printed as an argument, never as a format: a '%' in one
    // stays a '%'.
    reset_tables();
    ScriptedConsole con;
    // The table is global and the other tests read it, so the original is kept and put back before
    // the check. The replacement has to fit into one entry of the table, since strcpy does not
    // look at its size.
    char saved[sizeof content[17]];
    std::memcpy(saved, content[17], sizeof saved);
    std::strcpy(content[17], "满分100%的把握，%d%s\n");
    // With the other 21 marked as told, the event redraws until it comes to 17, whatever the seed.
    for (int i = 1; i <= 22; ++i) used[i] = i != 17;
    game_data g = student(60);
    qq::srand(1);
    Random_Fun(g);
    std::memcpy(content[17], saved, sizeof saved);
    reset_tables();
    EXPECT_EQ(con.plain(), "满分100%的把握，%d%s\n");
}

// One anecdote is left and the first draw misses it. The event must redraw until it finds the one
// left, and then shut the slot for the rest of the game instead of the usual three days.
TEST(Anecdotes, TellingTheLastOneShutsTheSlotToTheEnd) {
    reset_tables();
    ScriptedConsole con;
    for (int i = 1; i <= 22; ++i) used[i] = i != 17;
    game_data g = student(60);
    // A first draw that needs redrawing.
    const unsigned seed = seed_where([](const Draws& r) { return r[0] % 22 + 1 != 17; });
    qq::srand(seed);
    Random_Fun(g);
    const int draws = draws_since(seed);
    const Draws r = rand_sequence(seed, 1000);
    // r[0] is the first choice and r[1] the colour, so the redraws begin at r[2]. If r[2] leaves
    // 16 by 22, which is number 17, hit stays 2 and three draws were made.
    int hit = 2;  // the redraw that finds the untold one
    while (r[hit] % 22 + 1 != 17) ++hit;
    EXPECT_EQ(draws, hit + 1);
    EXPECT_EQ(con.transcript(), std::string("{") + color_name(colors[r[1] % 10 + 1]) + "}" +
                                    shown(content[17]) + "{default}");
    EXPECT_EQ(blocked_days(slot_random_fun), day_range(61, 100));
}

// When all are told the event must not look for one, as no redraw could ever succeed. It still
// makes its two draws and sets and resets the colour around an empty text, and the slot is shut
// for the usual three days.
TEST(Anecdotes, WithNoneLeftTheDayPassesSilently) {
    reset_tables();
    ScriptedConsole con;
    for (int i = 1; i <= 22; ++i) used[i] = 1;
    game_data g = student(30);
    const game_data before = g;
    const unsigned seed = 5;
    qq::srand(seed);
    Random_Fun(g);
    EXPECT_EQ(draws_since(seed), 2);
    const Draws r = rand_sequence(seed, 2);
    EXPECT_EQ(con.transcript(),
              std::string("{") + color_name(colors[r[1] % 10 + 1]) + "}{default}");
    EXPECT_EQ(blocked_days(slot_random_fun), day_range(31, 33));
    EXPECT_EQ(std::memcmp(&g, &before, sizeof g), 0);
}

// ---------------------------------------------------------------------------
// The final exam.

// A student who sits the final exam on day 100 and, after srand(seed), gets a
// sheet with this raw total and difficulty.
struct Sitting {
    unsigned seed;
    // The record as it was before the exam. Seeding again and sitting the exam on a copy of it
    // gives the same sheet.
    game_data student;
};

// Tries seeds and levels until a real exam gives the wanted sheet, so that the tests never have to
// write one by hand. When nothing fits it returns false and leaves out untouched, so the caller
// has to check the result.
bool find_sitting(int total, int diff, Sitting* out) {
    for (unsigned seed = 1; seed < 200000; ++seed) {
        const Draws r = rand_sequence(seed, 4);
        // The difficulty is the mean of four values from 95 to 105, rounded down: 95 needs
        // remainders that add up to 3 at most, 100 needs a sum from 20 to 23. This is tested
        // before the levels because it depends on the seed alone and spares up to 41 * 61 = 2501
        // exams.
        if ((r[0] % 11 + r[1] % 11 + r[2] % 11 + r[3] % 11 + 380) / 4 != diff) continue;
        for (int level = 0; level <= 40; ++level) {
            for (int extra = 0; extra <= 60; ++extra) {
                game_data g = student(DayMax);
                g.knowledge.chinese = g.knowledge.maths = g.knowledge.english = level;
                g.knowledge.intergrate = level + extra;
                // Four exams are behind the student, so the final one fills scores[5], the sheet
                // read below.
                g.exam_numbers = 4;
                // The exam is sat on a copy, because g has to be handed out as a student who has
                // not sat it yet.
                game_data trial = g;
                // Seeded again for each student, so that only the levels differ between the trials
                // and the difficulty stays the one checked above.
                qq::srand(seed);
                examination(trial);
                const subjects& s = trial.scores[5];
                if (s.chinese + s.maths + s.english + s.intergrate == total) {
                    *out = Sitting{seed, g};
                    return true;
                }
            }
        }
    }
    return false;
}

// The number after `label` in `text`, or -1.
int number_after(const std::string& text, const std::string& label) {
    // Finds the first occurrence of the label; atoi then reads digits up to the first character
    // that is not one, so what follows the number does not matter.
    const size_t at = text.find(label);
    if (at == std::string::npos) return -1;
    return std::atoi(text.c_str() + at + label.size());
}

TEST(FinalExam, WorkedTotals) {
    struct Case {
        int raw, diff, sbd;
        // Takes the draw as an argument because the rank has a random part; each row gives the
        // formula for its own total.
        int (*rank)(int draw);  // the province rank for the sixth draw
        bool admitted;
    };
    // The totals 634 and 633 on difficulty 95 become 660.69 and 659.65 and are ranked as 661 and
    // 660. The ranks follow: 678 gives 341 to 440, inside even the lowest marks line of 570, while
    // 661 gives 1280 to 1439 and 660 gives 1314 to 1473, beyond the highest of 629. The second row
    // lands between 2400 and 2598, past the 强基计划 line too. Admission is therefore certain for each
    // row, whatever the later draws.
    const Case cases[] = {
        // 650 * 99 / 95 = 677.37, so ranked as 678.
        {650, 95, 0, [](int r) { return 17 * (701 - 678) - 50 + r % 100; }, true},
        // 650 * 0.99 is below 650: the raw total stands, and no route is open.
        {650, 100, 1, [](int r) { return (2500 * (960 + r % 80) + 999) / 1000; }, false},
        {634, 95, 0, [](int r) { return 34 * (701 - 661) - 80 + r % 160; }, false},
        {633, 95, 0, [](int r) { return 34 * (701 - 660) - 80 + r % 160; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.raw) + " on " + std::to_string(c.diff));
        Sitting sit{};
        ASSERT_TRUE(find_sitting(c.raw, c.diff, &sit));
        ScriptedConsole con;
        game_data g = sit.student;
        g.sbd = c.sbd;
        qq::srand(sit.seed);
        final_exam(g);
        const Draws r = rand_sequence(sit.seed, 8);
        const std::string out = con.plain();
        EXPECT_EQ(g.exam_numbers, 5);
        EXPECT_EQ(g.scores[5].day, 100);
        EXPECT_EQ(g.scores[5].diff, c.diff);
        // The total on the screen is the raw one; the adjustment for difficulty shows in the rank
        // alone.
        EXPECT_EQ(number_after(out, "你的总分："), c.raw);
        EXPECT_EQ(number_after(out, "本省排名："), c.rank(r[5]));
        EXPECT_EQ(out.find("恭喜你") != std::string::npos, c.admitted);
        EXPECT_EQ(out.find("你通过强基计划") != std::string::npos, false);
    }
}

// The expected text stops at the label of the province rank, since the rank and the ending after
// it vary with the draws. No line in it reaches column 80, so it is not passed through shown.
TEST(FinalExam, ScoreLinesAndTotalComeFromTheFifthSheet) {
    ScriptedConsole con;
    game_data g = student(DayMax);
    g.exam_numbers = 4;
    qq::srand(99);
    final_exam(g);
    const subjects& s = g.scores[5];
    auto line = [](const char* head, int mark) { return head + std::to_string(mark) + "    \n"; };
    const std::string expected =
        "---------------------------高考------------------------------\n"
        "你的考试成绩公布了。\n" +
        line("{yellow}    语文成绩：", s.chinese) + line("{orange}    数学成绩：", s.maths) +
        line("{indigo}    英语成绩：", s.english) + line("{purple}    综合成绩：", s.intergrate) +
        "{gold}    你的总分：" + std::to_string(s.chinese + s.maths + s.english + s.intergrate) +
        "    本省排名：";
    EXPECT_EQ(con.transcript().substr(0, expected.size()), expected);
}

// clang-format off
const std::string kEnding[4] = {
    "",
    "{green}恭喜你，你的成绩已经到达了青穹在本省的录取分数线。你通过本科第一批次填报进入了青穹。\n"
    "{pause 1000}从现在起，你将体会到这所“星辰为证，薪火相传”之校的身后魅力。\n"
    "{pause 1000}“让我们拿起钥匙，一起打开科学殿堂的大门吧！”\n"
    "                  ——中国物理学家，教育家，青穹书院前校长   秦望舒\n",
    "{green}很遗憾，高考的些许失误让你和青穹的大门失之交臂；\n"
    "{pause 1000}但你曾做出的选择——那张强基计划的志愿，没有辜负你。\n"
    "{pause 1000}你通过强基计划，走进了青穹的校园。\n"
    "{pause 1000}从现在起，你将体会到这所“星辰为证，薪火相传”之校的身后魅力。\n"
    "{pause 1000}“让我们拿起钥匙，一起打开科学殿堂的大门吧！”\n"
    "                                              ——中国物理学家，教育家，青穹书院前校长   秦望舒\n",
    "{silver}很遗憾，高考的些许失误让你和青穹的大门失之交臂；\n"
    "{pause 1000}但你百日的努力已经镌刻在人生历程中，熠熠生辉。\n"
    "{pause 1000}{green}相约澄心湖，永远也不晚。\n"
    "{pause 1000}请在游戏之外，继续努力。我在青穹书院等你！\n",
};
// clang-format on

TEST(FinalExam, EachEndingWithItsDraws) {
    // The endings are 1 for admission by marks, 2 through 强基计划 and 3 for neither. The eighth draw
    // is made only by a student who has applied and missed the marks line, so the draw count tells
    // the paths apart as well as the text does.
    struct Case {
        const char* name;
        int sbd, ending, draws;
    };
    const Case cases[] = {
        {"direct", 0, 1, 7},
        {"direct, the application unused", 1, 1, 7},
        {"through the application", 1, 2, 8},
        {"not admitted, no application", 0, 3, 7},
        {"not admitted despite the application", 1, 3, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Levels that put the adjusted total around 660 to 690, where every ending occurs.
        bool found = false;
        // Plays whole exams seed by seed until the wanted ending turns up, and checks that one.
        // The limit turns an ending that no longer occurs into a failure instead of an endless
        // loop.
        for (unsigned seed = 1; seed < 20000 && !found; ++seed) {
            ScriptedConsole con;
            game_data g = student(DayMax);
            g.knowledge.chinese = g.knowledge.maths = g.knowledge.english = 12;
            g.knowledge.intergrate = 14;
            g.exam_numbers = 4;
            g.sbd = c.sbd;
            qq::srand(seed);
            final_exam(g);
            const std::string out = con.transcript();
            // Twenty bytes are enough to tell the endings apart: 2 and 3 start with the same
            // words, but their colour marks, green and silver, differ. The cut may fall inside a
            // character, which does no harm in a search by bytes.
            const size_t at = out.find(kEnding[c.ending].substr(0, 20));
            if (at == std::string::npos) continue;
            found = true;

            EXPECT_EQ(draws_since(seed), c.draws);
            // Compared from the ending to the end of the transcript, so nothing may be printed
            // after the row of 61 dashes.
            EXPECT_EQ(out.substr(at), shown(kEnding[c.ending]) + "{pause 5000}{default}" +
                                          std::string(61, '-') + "\n");
            EXPECT_TRUE(con.default_color_in_force());
            const Draws r = rand_sequence(seed, 8);
            const int p = number_after(out, "本省排名：");
            // The lines worked out from the same draws the game uses: 570 to 629 for the marks and
            // 1100 to 1299 for 强基计划. The rank is inside a line when it is not greater than it.
            const int t1 = r[6] % 60 + 570, t2 = r[7] % 200 + 1100;
            EXPECT_EQ(c.ending == 1, t1 >= p);
            // The second line matters only after the first is missed and only with an application,
            // so the other cases leave r[7] unchecked.
            if (c.ending != 1 && c.sbd == 1) {
                EXPECT_EQ(c.ending == 2, t2 >= p);
            }
        }
        EXPECT_TRUE(found);
    }
}

// Plays games unseen while it lives: final exams in a search cost no layout.
class Unseen final : public console_IO::QuietBackend {
  public:
    // Installs itself for its lifetime and puts the former backend back when it goes, so a block
    // in braces is enough to limit it. The former backend is just remembered, not owned, and has
    // to outlive this object.
    Unseen() : before_(console_IO::backend()) { console_IO::set_backend(this); }
    ~Unseen() override { console_IO::set_backend(before_); }
    bool wants_text() const override { return false; }

  private:
    console_IO::Backend* before_;
};

// Each admission line is drawn after the province rank: the marks line (570
// to 629) by the seventh draw, 强基计划's (1100 to 1299) by the eighth. A
// rank on a line is inside it.
TEST(FinalExam, RanksEitherSideOfEachLine) {
    // Each case first searches for a seed and a level that put the rank exactly where it is
    // wanted, then plays that game again with the console recording. Random games would seldom
    // land on a line itself.
    enum Line { marks, qiangji };
    struct Case {
        const char* name;
        Line line;
        int past;  // the province rank minus the line
        int sbd, ending;
    };
    // 强基计划's line is at least 1100 and the marks line at most 629, so a rank near the former has
    // missed the latter by far. The ending in those rows is then decided by the application and
    // the second line alone.
    const Case cases[] = {
        {"one place inside the marks line", marks, -1, 0, 1},
        {"on the marks line", marks, 0, 0, 1},
        {"one place past the marks line", marks, 1, 0, 3},
        {"one place past the marks line, having applied", marks, 1, 1, 2},
        {"one place inside the 强基计划 line", qiangji, -1, 1, 2},
        {"on the 强基计划 line", qiangji, 0, 1, 2},
        {"one place past the 强基计划 line", qiangji, 1, 1, 3},
        {"on the 强基计划 line without having applied", qiangji, 0, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto wanted_rank = [&](unsigned seed) {
            const Draws r = rand_sequence(seed, 8);
            // With r[6] leaving 0 by 60 the marks line is 570, and a past of 1 asks for rank 571,
            // the first one outside. The wanted rank moves with the seed, because the line is
            // drawn too.
            return (c.line == marks ? r[6] % 60 + 570 : r[7] % 200 + 1100) + c.past;
        };
        // The first seed and 综合 level that rank the student there.
        game_data g = student(DayMax);
        g.knowledge.chinese = g.knowledge.maths = g.knowledge.english = 12;
        g.exam_numbers = 4;
        unsigned seed = 0;
        {
            // The inner braces end its life before the ScriptedConsole below is created, so the
            // game that is checked is not played unseen.
            Unseen unseen;
            // Seeds start at 1, so 0 can stand for nothing found yet. Setting seed ends both
            // loops, which keeps the first hit.
            for (unsigned s = 1; s < 100000 && seed == 0; ++s) {
                const int wanted = wanted_rank(s);
                for (int level = 4; level <= 24 && seed == 0; ++level) {
                    // A fresh copy for each trial: final_exam adds a sheet, and a second exam on
                    // the same record would no longer be the fifth.
                    game_data trial = g;
                    trial.knowledge.intergrate = level;
                    qq::srand(s);
                    final_exam(trial);
                    // final_exam leaves its result in this global, so the rank can be read without
                    // any text. The application is not set yet, which is no matter: the rank comes
                    // from the sixth draw, before the one that depends on it.
                    if (last_outcome.province_rank == wanted) {
                        seed = s;
                        g.knowledge.intergrate = level;
                    }
                }
            }
        }
        ASSERT_NE(seed, 0u);
        ScriptedConsole con;
        g.sbd = c.sbd;
        qq::srand(seed);
        final_exam(g);
        const std::string out = con.transcript();
        // The printed rank has to agree with the one found in the unseen search, which ties the
        // text on the screen to the outcome record.
        EXPECT_EQ(number_after(out, "本省排名："), wanted_rank(seed));
        EXPECT_NE(out.find(shown(kEnding[c.ending])), std::string::npos);
        EXPECT_EQ(last_outcome.ending, c.ending);
    }
}

}  // namespace
