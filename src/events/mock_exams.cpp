// The four mock exams, their result announcements and the practice paper.
#include <cstdlib>

#include "schedule/tables.h"
#include "events/events.h"
#include "student/exam.h"
#include "student/student.h"
#include "console/console.h"
#include "random/random.h"

using console_IO::print;
using console_IO::restore_color;
using console_IO::set_color;

void print_score_line(int sub, int mark) {
    // Checked first, so that subject_of is called only with a code from 1 to kSubjectCount; any
    // other code prints nothing.
    if (sub < 1 || sub > kSubjectCount) return;
    const SubjectInfo& s = subject_of(sub);
    set_color(s.color);
    print("    %s成绩：%d    \n", s.name, mark);
}

namespace {

// Results come out `delay` days later; practice papers are kept out of the
// wait when `block_papers` is set.
void queue_results(game_data& now, int delay, bool block_papers) {
    // From day 10 with a delay of 3, Announce runs on day 13, replacing any entry there, and
    // block_papers closes days 11 to 13, the announcement day included.
    schedule_event(now.day + delay, Announce);
    if (block_papers) block_slot(now.day, slot_huge_exercise, delay);
}

}  // namespace

void First_Simulation(game_data& now) {
    print("今天是一模考试的日子，你进行了考试\n");
    print("有人说成绩会在3天后出来，你心里感觉有点悬\n");
    examination(now);
    // The fixed delay matches the three days named in the text above; the other mock exams draw
    // theirs.
    queue_results(now, 3, true);
}

void Second_Simulation(game_data& now) {
    print("二模考试如期而至。现在，你离高考已经越来越近了。\n");
    print("你暗自祈祷，希望自己能够取得一个满意的成绩\n");
    examination(now);
    // A wait of 4 to 6 days; the two later mock exams draw 3 to 5.
    queue_results(now, qq::rand() % 3 + 4, true);
}

void Third_Simulation(game_data& now) {
    print("三模。三模。你看着手头的试卷和草稿纸，清楚自己只剩下最后一个月了\n");
    print("高中的学习已经接近尾声，检验自己成果的阶段即将开始......\n");
    examination(now);
    queue_results(now, qq::rand() % 3 + 3, true);
}

void Last_Simulation(game_data& now) {
    print("距离高考还有最后十来天，现在，你走进了最后一次适应性考试的考场\n");
    print("呵...就快结束了...\n");
    print("我...会去向何方...？\n");
    examination(now);
    // Passing false leaves practice papers drawable while these results are pending.
    queue_results(now, qq::rand() % 3 + 3, false);
}

void Announce(game_data& now) {
    // Takes the newest sheet at the time it runs, so no further exam may be filed between an exam
    // and its announcement, or the later marks would be shown.
    const subjects& sheet = now.scores[now.exam_numbers];
    print("你的考试成绩公布了。\n");
    // A mark of 0 means the subject was not marked.
    for (int code = 1; code <= kSubjectCount; ++code) {
        const int mark = sheet.*subject_of(code).field;
        if (mark != 0) print_score_line(code, mark);
    }

    if (sheet.rank != 0) {
        set_color(green);
        print("    你的总分：%d", sheet.chinese + sheet.maths + sheet.english + sheet.intergrate);
        print("    考试排名：%d", sheet.rank);
    }
    // Done before the early return, so that both ways out leave the default colour.
    restore_color();
    if (sheet.rank == 0) {
        // An unranked sheet moves no mood.
        print("\n");
        return;
    }

    const int r = sheet.rank;
    // Ranks up to 10 give +3, 11 to 15 give +1, 16 to 19 give -1, and 20 or more gives -3.
    if (r <= 10) {
        set_color(green);
        print("    成绩不错，继续努力！心情值+3");
        now.mood += 3;
    } else if (r >= 20) {
        set_color(orange);
        print("    没有考出自己满意的成绩。心情值-3");
        now.mood -= 3;
    } else if (r <= 15) {
        set_color(green);
        print("    成绩尚可，还需努力。心情值+1");
        now.mood += 1;
    } else {
        set_color(orange);
        print("    成绩还有提高的空间。心情值-1");
        now.mood -= 1;
    }
    restore_color();
    print("\n");
}

void Huge_Exercise(game_data& now) {
    int difficulty = 0;
    const int sub = qq::rand() % kSubjectCount + 1;
    const int mark = calculate_mark(now, sub, difficulty);
    print("大练习的日子总是不让人那么快乐。改卷子很快，你获知了成绩：\n");
    print_score_line(sub, mark);
    restore_color();
    // A difficulty of 99 to 101 counts as normal; higher means an easier paper.
    if (difficulty >= 102) {
        print("你琢磨琢磨，觉得这次的卷子不算很难。\n");
    } else if (difficulty <= 98) {
        print("你听完讲评，再看看卷子，感觉这次卷子挺难的。\n");
    } else {
        print("这次的卷子难度还算正常，希望下次不要遇到阴间试卷。\n");
    }
    // The slot is closed for four days, so the next paper can be drawn on the fifth day at the
    // earliest.
    block_slot(now.day, slot_huge_exercise, 4);
}
