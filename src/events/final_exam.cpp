// The last school day, the 高考 and the three endings.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "events/events.h"
#include "student/exam.h"
#include "student/student.h"
#include "console/console.h"
#include "random/random.h"

using console_IO::pause;
using console_IO::print;
using console_IO::restore_color;
using console_IO::set_color;

void Last_Day(game_data&) {
    restore_color();
    print("今天是高考前的最后一天\n");
    print("你简单地复习了一下曾经的笔记，翻了翻书，整理好考试用具。\n");
    print("下午，你去考场转了一圈，心说来不来也都一样......\n");
    pause(1500);
    print("................\n");
    pause(1500);
    set_color(gold);
    print("不管怎么说，明天和后天是高中生活的终章.....\n");
    print("无论如何，也要打起精神来！\n");
    pause(1500);
    print("让我们共同，为梦想而战，为自己而战！\n");
    pause(1500);
    print("“我会对得起三年来，特别是这一百天里的拼搏的日子！”你这样想着，安然入梦......\n");
    pause(2000);
    restore_color();
}

namespace {

// Province rank for an adjusted total; exactly one draw on every branch.
int province_rank(int t) {
    // A total of 690 gives rank 100 to 119, 670 gives 477 to 576, and 669 already gives 1008 to
    // 1167. The limits in final_exam depend on these steps: from 671 up the rank is always within
    // the direct limit, from 669 down it never is.
    if (t >= 700) return qq::rand() % 10;
    if (t >= 690) return 10 * (700 - t) + qq::rand() % 20;
    if (t >= 680) return 13 * (701 - t) - 20 + qq::rand() % 40;
    if (t >= 670) return 17 * (701 - t) - 50 + qq::rand() % 100;
    if (t >= 660) return 34 * (701 - t) - 80 + qq::rand() % 160;
    // Below 660 the rank grows with the square of the gap to 700, times 0.960 to 1.039: a total of
    // 600 gives 9600 to 10390.
    const double gap = 700 - t;
    return static_cast<int>(std::ceil(gap * gap * (960 + qq::rand() % 80) / 1000));
}

// Like the other two endings, it only prints and leaves its colour set; final_exam restores the
// default afterwards.
void admitted_directly() {
    set_color(green);
    print("恭喜你，你的成绩已经到达了青穹在本省的录取分数线。你通过本科第一批次填报进入了青穹。\n");
    pause(1000);
    print("从现在起，你将体会到这所“星辰为证，薪火相传”之校的身后魅力。\n");
    pause(1000);
    print("“让我们拿起钥匙，一起打开科学殿堂的大门吧！”\n");
    print("                  ——中国物理学家，教育家，青穹书院前校长   秦望舒\n");
}

void admitted_by_application() {
    set_color(green);
    print("很遗憾，高考的些许失误让你和青穹的大门失之交臂；\n");
    pause(1000);
    print("但你曾做出的选择——那张强基计划的志愿，没有辜负你。\n");
    pause(1000);
    print("你通过强基计划，走进了青穹的校园。\n");
    pause(1000);
    print("从现在起，你将体会到这所“星辰为证，薪火相传”之校的身后魅力。\n");
    pause(1000);
    print("“让我们拿起钥匙，一起打开科学殿堂的大门吧！”\n");
    // clang-format off
    print("                                              ——中国物理学家，教育家，青穹书院前校长   秦望舒\n");
    // clang-format on
}

void not_admitted() {
    set_color(silver);
    print("很遗憾，高考的些许失误让你和青穹的大门失之交臂；\n");
    pause(1000);
    print("但你百日的努力已经镌刻在人生历程中，熠熠生辉。\n");
    pause(1000);
    set_color(green);
    print("相约澄心湖，永远也不晚。\n");
    pause(1000);
    print("请在游戏之外，继续努力。我在青穹书院等你！\n");
}

}  // namespace

// Zero-initialised as a global, so ending stays 0 until a final exam has finished.
FinalOutcome last_outcome;

void final_exam(game_data& now) {
    print("---------------------------高考------------------------------\n");
    examination(now);
    // Must come after examination, so that exam_numbers points at the sheet of this exam.
    const subjects& sheet = now.scores[now.exam_numbers];

    print("你的考试成绩公布了。\n");
    for (int code = 1; code <= kSubjectCount; ++code)
        print_score_line(code, sheet.*subject_of(code).field);

    const int printed_total = sheet.chinese + sheet.maths + sheet.english + sheet.intergrate;
    set_color(gold);
    print("    你的总分：%d", printed_total);

    // A hard paper is scaled up for ranking; an easy one is not scaled down.
    const int scaled =
        static_cast<int>(std::ceil(static_cast<double>(printed_total) * 99 / sheet.diff));
    // With diff 96 a total of 660 counts as ceil(680.6) = 681. With diff 102 it would shrink to
    // 641, so 660 stands.
    const int total = std::max(printed_total, scaled);

    const int p = province_rank(total);
    print("    本省排名：%d\n", p);

    int ending;
    // The direct limit is drawn from 570 to 629. Only when the rank misses it and sbd is 1 is a
    // second limit drawn, from 1100 to 1299; that can still admit totals from 661 to 669, while
    // 660 starts at rank 1314.
    if (qq::rand() % 60 + 570 >= p) {
        ending = 1;
        admitted_directly();
    } else if (now.sbd == 1 && qq::rand() % 200 + 1100 >= p) {
        ending = 2;
        admitted_by_application();
    } else {
        ending = 3;
        not_admitted();
    }
    last_outcome.ending = ending;
    last_outcome.total = printed_total;
    last_outcome.province_rank = p;
    last_outcome.sbd = now.sbd;
    // sheets has 8 entries with entry 0 unused, so 7 exams fit. Entries past exams keep what an
    // earlier game left there.
    last_outcome.exams = std::min(now.exam_numbers, 7);
    for (int k = 1; k <= last_outcome.exams; ++k) last_outcome.sheets[k] = now.scores[k];
    pause(5000);
    restore_color();
    print("-------------------------------------------------------------\n");
}
