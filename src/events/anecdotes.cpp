// Campus anecdotes: slot_random_fun tells one of them, each at most once a game.
#include <cstdint>
#include <cstdlib>

#include "schedule/tables.h"
#include "events/events.h"
#include "student/student.h"
#include "console/console.h"
#include "random/random.h"

// Entry 0 stays empty so that anecdote numbers start at 1. The entries are
// sized for the UTF-8 texts (the longest needs 215 bytes with its zero); a
// text too long for its entry is a compile error.
// clang-format off
char content[50][256] = {
    "",
    "老陶总是在课堂上把“米唐”写成“米广”，班上同学总是会笑。\n可是，还剩下多少天，能听到这样的欢声笑语呢......\n",
    "练习册上出现了“电磁阻尼摆”，于是某银牌同学“愤怒地”将练习册扔在地上踩了两脚\n",
    "班主任在台上看着电影，你在台下写着课堂练习......\n",
    "好消息是每两周还有一节音乐课，坏消息是音乐课总是如此短暂而又让人流连...\n",
    "某个好哥们又整了个物理竞赛题来试图对你钓鱼，但被训练有素的你一秒识破\n......啊....忽然好怀念曾经和这些题目战斗的日子......\n",
    "今天又有同学没有交英语作业，那么，Who is to blame?\n",
    "“你们这些题目，要做（zù）诶！不做（zù）不行哎！哪（lǎ）个同（tǔn）学平时不做（zù）自己上了考场都搞得出来呢？”\n",
    "“早上多睡五分钟，我让你罚站五十分钟！”\n班主任再一次提前了到校时间，并如是说道。\n",
    "数学老师第N次在课堂上表扬“这个同（tǔn）学，那可是我们数（sòu）学小班的领军（zhūn）人物（wū）”，引起同学们纷纷膜拜\n",
    "某无良数学老师总是打着“离黑板越近智商越高”的旗号喊同学上台做题。\n",
    "为什么每次数学老师都喊那几个同学去做题呢？还经常做不出来，时间就这么过去，这不是水课么？你陷入了沉思。\n",
    "你在走廊上碰到了年级部主任，他对你的学习颇为关心；然而你发现他好像完全不知道你的名字，也不认识你....？\n",
    "年级部主任质问你的好哥们为什么在统一练习英语听力时做其他事，得到的答复是“我英语听力从没错过，为什么要练？”\n",
    "英语老师上课总喜欢说\"Weather Permitting.....\"，可你心想，明明每天天气都很好，那些主句却从没兑现过，除了加作业。\n",
    "老陶晚自习时候在班级巡视，看到你的生物练习题......\n“唉，这个题目，你就错（cù）掉了（liǎo）！”\n",
    "“你作业天天就这么写的啊？我给你卷子你就这么糟蹋那你下次别写了。滚一边去！”教室里再次传来班主任的怒吼。你心下不怪，毕竟见了多少次了都\n",
    "某位同学为了和好哥们打赌一顿饭，在一次理综大练习中将选择题答题卡留空不填。\n于是这个蠢货被班主任训了一顿之后至今还是没吃到那顿饭。\n",
    "教育部宣布学生不得带手机入校。你心下思忖：“带到学校的手机铃声叮当一响，手机和他主人的灵魂就立刻直升天堂......”\n",
    "学校禁止同学们扒在栏杆上，然而收效甚微。班主任一怒之下宣称“谁再扒栏杆我把他从五楼踢下去。”\n......\n然而仍未禁止。\n",
    "“对待最简单的题目，也要用最虔诚的态度.......”班主任在讲台上夸夸其谈。\n你心下认为这话有理，随即又想起班主任自己解题时“显然”“猜得”满天飞.......\n",
    "据传某班一位同学和他班主任的女儿交往甚欢，你觉得他胆子也太大了点\n",
    "有骗子骗你的家长说交钱上课保送某某大学。你一看连上200堂课，直呼受不了。\n",
};
// clang-format on

int all_fun = 22;
int used[50];

// Index 0 is never drawn: black text would not show.
std::uint16_t colors[11] = {black, turquoise, red,    orange, gold,  silver,
                            green, indigo,    yellow, blue,   purple};

void Random_Fun(game_data& now) {
    int p = qq::rand() % all_fun + 1;
    const int c = qq::rand() % 10 + 1;
    console_IO::set_color(colors[c]);

    int untold = 0;
    for (int i = 1; i <= all_fun; ++i) untold += used[i] == 0;

    // With every anecdote told the redraw below could never end; the day
    // then passes silently.
    if (untold > 0) {
        while (used[p] == 1) p = qq::rand() % all_fun + 1;
        used[p] = 1;
        console_IO::print("%s", content[p]);
    }
    console_IO::restore_color();
    block_slot(now.day, slot_random_fun, 3);

    // That was the last one: keep anecdote days away for the rest of the game.
    if (untold == 1) block_slot(now.day, slot_random_fun, DayMax - now.day);
}
