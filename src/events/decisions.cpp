// The turning points: the school song, the 强基计划 application and the
// study-together chain with its two outcomes.
#include <cstdint>
#include <cstdlib>

#include "console/click_layout.h"
#include "console/click_wait.h"
#include "console/console.h"
#include "events/events.h"
#include "events/mood.h"
#include "random/random.h"
#include "schedule/progress.h"
#include "schedule/tables.h"
#include "student/student.h"

using console_IO::print;
using console_IO::restore_color;
using console_IO::set_color;

namespace {

using click_layout::kNarrowAnswers;
using click_layout::kWideAnswers;

// Asks `question` with the Yes/No prompt on the bottom row and waits for a
// click on one of the answers; other clicks are ignored.
bool ask_yes_no(const char* question, const click_layout::Answers& answers) {
    // The colour stays indigo on return; each caller sets the outcome's colour next and restores
    // the default at its end.
    set_color(indigo);
    print("%s", question);
    print("%s", click_layout::kPrompt);
    // Reported before the question is answered, so a listener sees only the earlier answers.
    progress_waiting();
    console_IO::set_click_wait(console_IO::ClickWait::question);
    for (;;) {
        const coordinate click = console_IO::read_mouse();
        // A click counts only on the prompt's row and within the columns of one answer; any other
        // falls through to the pause and the next read.
        if (click.y == click_layout::kPromptRow) {
            const bool yes = answers.yes.holds(click.x);
            const bool no = answers.no.holds(click.x);
            if (yes || no) {
                console_IO::set_click_wait(console_IO::ClickWait::none);
                // Ends the prompt line so the prompt stays above the outcome.
                print("\n");
                // Answers are stored in the order the questions are asked, so this must run
                // exactly once per question, after the wait has ended.
                progress_answered(yes);
                return yes;
            }
        }
        console_IO::pause(100);
    }
}

}  // namespace

void Determined(game_data&) {
    set_color(gold);
    print(" “问天求索，格物穷理，同舟共济 志在四方” \n");
    restore_color();
    print("你在无意间听到了青穹的校歌《长空的回响》。激昂的旋律和慷慨的歌词打动了你的心\n");
    set_color(green);
    print("你下定决心，要考取青穹。\n");
    restore_color();
}

// Changes nothing but now.sbd, which is set on both branches so that a No also overwrites an
// earlier value.
void Strengthening_Basis(game_data& now) {
    print("强基计划开始报名啦！\n");
    print("“我要圆梦！我要攀登科学的高峰！”你对自己说。\n");
    if (ask_yes_no("现在你需要做出选择：你要填报青穹的强基计划吗？\n", kWideAnswers)) {
        set_color(green);
        print("你毅然选择了强基计划。你相信这会成为你奔赴青穹路上的有力帮助。\n");
        now.sbd = 1;
    } else {
        set_color(red);
        print("你慎重考虑，认为强基计划可能不太适合自己，不能产生盲目的名校崇拜。\n");
        now.sbd = 0;
    }
    restore_color();
}

// First link of the chain: a Yes on day 40 puts Insane_Study on day 47, and a Yes there puts
// Excited or Tired on day 53. A No at either question schedules nothing further.
void Study_Together(game_data& now) {
    print("有人说，和同学一起讨论才是更好的学习方法。\n");
    if (ask_yes_no("恰好有同学邀请你一同讨论问题。你没有尝试过，不太确定：是否要试试这种新方法？\n",
                   kNarrowAnswers)) {
        set_color(green);
        print("你决定和同学们一起讨论问题，发现效率还真不错。\n");
        buff(now, 1);
        // Replaces whatever entry that day already had.
        schedule_event(now.day + 7, Insane_Study);
    } else {
        set_color(red);
        print("每个人学习方法各不相同。你不太想一起讨论，就婉言谢绝\n");
    }
    restore_color();
}

void Insane_Study(game_data& now) {
    print("你和同学一起讨论了几次问题，发现他们每一个人都在疯狂地学习\n");
    print("为了不被他们甩开进度，你开始纠结。\n");
    if (ask_yes_no("要不要再“压榨”一下自己，再努力一些学习呢？\n", kWideAnswers)) {
        set_color(green);
        print("你开始更加狂热地学习，唯恐被同学们落下\n");
        buff(now, 2);
        set_color(orange);
        print("但与此同时，你也暂时放弃了体育锻炼，体力值-2\n");
        now.health -= 2;
        // One chance in three that the grind pays off.
        schedule_event(now.day + 6, qq::rand() % 3 == 2 ? Excited : Tired);
    } else {
        set_color(green);
        print("适可而止，保护自己的身心健康。学习也要记得劳逸结合！\n");
        print("你又回到了往常的状态，保持锻炼，体力值+1\n");
        now.health += 1;
        // The text for a mood above standard_mood comes first, then the one for below; swapped,
        // the printed sign would contradict the change.
        ease_mood(now, "脱离了永无止境的疯狂学习，平复心情，心情值-1\n",
                  "脱离了永无止境的疯狂学习，心情舒畅，心情值+1\n",
                  "你为脱离了永无止境的疯狂学习感到高兴\n");
    }
    restore_color();
}

void Tired(game_data& now) {
    print(
        "你无法忍受疯狂的内卷竞赛了....偏激的学习方式耗尽了你的精力与热情，你的成绩也产生了下滑\n");
    set_color(orange);
    // Only a level above 0 drops, so none ends below -1.
    for (const SubjectInfo& s : kSubjectTable) {
        // A reference into now.knowledge, so the subtraction below changes the game's own level.
        std::int32_t& level = now.knowledge.*s.field;
        // A level of 1 becomes -1, while a level of 0 or less is left alone and prints no line.
        if (level > 0) {
            print("    %s水平-%d\n", s.name, 2);
            level -= 2;
        }
    }
    // No newline here: the health loss continues on the same row.
    print("    心情值-2");
    now.mood -= 2;
    print("    体力值-2\n");
    now.health -= 2;
    restore_color();
}

// The counterpart of Tired, but every subject gains whatever its level, and health is untouched.
void Excited(game_data& now) {
    // clang-format off
    print("卷着卷着你忽然发现周围的同学竞比不过你了，你恍然，原来自己一直很擅长卷学习成绩，只是自己还不太知道\n");
    // clang-format on
    set_color(green);
    for (const SubjectInfo& s : kSubjectTable) {
        print("    %s水平+%d\n", s.name, 2);
        now.knowledge.*s.field += 2;
    }
    print("    心情值+2\n");
    now.mood += 2;
    restore_color();
}
