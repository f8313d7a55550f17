// Everyday school days: the random events of every slot but the practice
// paper and the anecdotes.
#include <cstdlib>

#include "schedule/tables.h"
#include "events/events.h"
#include "events/mood.h"
#include "student/student.h"
#include "console/console.h"
#include "random/random.h"

using console_IO::print;
using console_IO::restore_color;
using console_IO::set_color;

void Nothing(game_data& now) {
    print("平淡的一天，无事发生\n");
    set_color(green);
    ease_mood(now, "    心情和缓了，心情值-1", "    心情轻松了，心情值+1", "    心情愉悦");
    print("\n");
    restore_color();
    // Closes this slot for 1 to 7 days, so quiet days do not follow each other directly.
    block_slot(now.day, slot_nothing, qq::rand() % 7 + 1);
}

void Sleep_Over(game_data& now) {
    print("你在中午美美地睡了一觉，身心舒畅，但随后你发现你迟到了\n");
    set_color(green);
    print("    体力值+1");
    now.health += 1;
    set_color(orange);
    print("    心情值-2");
    now.mood -= 2;
    restore_color();
    print("\n");
    // The longest cool-down among the routine events: from day 10 the slot reopens on day 41.
    block_slot(now.day, slot_sleep_over, 30);
}

void Study_Hard(game_data& now) {
    print("今天晚自习的时候，你认真学习，学会了一些积累下来的疑难知识点\n");
    buff(now, 1);
    // One evening in six costs a point of health.
    if (qq::rand() % 6 == 3) {
        set_color(orange);
        print("但是今天没有找到合适的时间锻炼身体，身体不快，体力值-1\n");
        now.health -= 1;
    }
    restore_color();
    // No cool-down: slot_study must stay drawable every day.
}

void Final_Review(game_data& now) {
    print("认真复习了一天，感觉自己很有收获......\n");
    // One or two raises, each through its own buff call. This event shares slot_study with
    // Study_Hard and likewise sets no cool-down.
    const int raises = qq::rand() % 2 + 1;
    for (int i = 0; i < raises; ++i) buff(now, 1);

    if (qq::rand() % 2 == 1) {
        // A bad day pushes the mood further from balance; exactly 50 counts as low.
        set_color(orange);
        print("不过，总有些题目整得你非常难受，你甚至有点怀疑自己了......\n");
        // A mood of 50 falls to 48, while 51 rises to 53.
        if (now.mood <= standard_mood) {
            print("    心情受挫，心情值-2\n");
            now.mood -= 2;
        } else {
            print("    心情焦虑，心情值+2\n");
            now.mood += 2;
        }
    } else {
        set_color(green);
        print("你认真地总结经验，感觉自己正在变好，内心稍感轻松......\n");
        // Passes null for the balanced text because the line above has already described the mood.
        ease_mood(now, "    心情和缓，心情值-1\n", "    心情轻松，心情值+1\n", nullptr);
    }

    // A separate draw from the one for the mood, so a calm day can still cost health. A seed
    // replays the same game only while the number and order of draws stay unchanged.
    if (qq::rand() % 2 == 1) {
        set_color(orange);
        print("做了一天的题目，倒是疏忽了锻炼。身体隐隐有些不太舒坦，又感到有点疲倦\n");
        print("    体力值-2\n");
        now.health -= 2;
    } else {
        set_color(green);
        print("下午的时候还忙里偷闲下去锻炼了一会，感觉精力充沛，筋骨很舒爽\n");
        print("    体力值+1\n");
        now.health += 1;
    }
    restore_color();
}

void Sports_Class(game_data& now) {
    print("你竟没有想到，今天的体育课还能够正常进行！\n");
    set_color(green);
    print("你快快乐乐地活动了一节课。筋骨舒畅，体力值+1\n");
    now.health += 1;
    restore_color();
    // Closes only its own slot; No_Sports_Class can still be drawn the next day.
    block_slot(now.day, slot_sports_class, 4);
}

void No_Sports_Class(game_data& now) {
    print("年级主任一纸通知，今天的体育课没了。\n");
    set_color(orange);
    print("    内心充满失望，心情值-1");
    print("    缺少体育锻炼，体力值-1\n");
    now.mood -= 1;
    now.health -= 1;
    restore_color();
    block_slot(now.day, slot_no_sports_class, 10);
}

void Extra_Class(game_data& now) {
    // Results 0 and 1, two chances in three, make it a bad day.
    if (qq::rand() % 3 != 2) {
        print("今天是补课日，一天的课上得昏昏沉沉，你感觉自己头脑颇为混乱.......\n");
        debuff(now, 1);
        set_color(orange);
        print("    心情烦闷，心情值-2");
        print("    也没时间锻炼，体力值-1\n");
        now.mood -= 2;
        now.health -= 1;
    } else {
        // In the loop below the first test passes whatever is drawn, the second needs a 2, and the
        // third cannot pass but still uses up a draw.
        print("今天是补课日，虽然颇为劳顿，但学到了很多知识\n");
        // One raise for sure, a second on a lucky draw; a failed draw ends it.
        for (int i = 1; qq::rand() % 2 + 1 >= i; ++i) buff(now, 1);
        set_color(green);
        ease_mood(now, "    心情舒畅，心情值-1", "    心情愉悦，心情值+1", "    心情舒畅");
        set_color(red);
        print("    但是好累啊，体力值-1\n");
        now.health -= 1;
    }
    // Outside the branches, so good and bad days have the same cool-down.
    block_slot(now.day, slot_extra_class, 5);
    restore_color();
}
