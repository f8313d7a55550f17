#include "student/exam.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include "random/random.h"

namespace {

// How a subject's base mark grows with its level and the day.
struct MarkCurve {
    double per_day, p, q, a, d;
};

// By subject code; the caps are in the subject table.
const MarkCurve kCurves[kSubjectCount + 1] = {
    {0, 0, 0, 0, 0},              // unused: subject codes start at 1
    {0.03, 0.08, 0.2, 77, 58},    // 语文
    {0.04, 0.12, 0.3, 90, 60},    // 数学
    {0.04, 0.12, 0.3, 87, 60},    // 英语
    {0.05, 0.12, 0.25, 200, 90},  // 综合
};

int base_mark(int sub, int level, int day) {
    const MarkCurve& c = kCurves[sub];
    const double k = static_cast<double>(level) + static_cast<double>(day) * c.per_day;
    // Levels never fall below -2, where the root is still real; should one
    // ever do, the paper is marked as at the lowest level instead of NaN.
    const double root = std::sqrt(std::max(0.0, c.p * k + c.q));
    return static_cast<int>(c.a * std::tanh(root) + c.d);
}

// The same, worked out once per subject, level and day: a simulator sits
// the same few papers millions of times, and tanh is most of a mark's cost.
int remembered_base_mark(int sub, int level, int day) {
    constexpr int kLowest = -8, kHighest = 63, kLastDay = 127;
    if (level < kLowest || level > kHighest || day < 0 || day > kLastDay)
        return base_mark(sub, level, day);
    // 0: not worked out yet (a base is at least the curve's d, above 50).
    static int known[kSubjectCount + 1][kLastDay + 1][kHighest - kLowest + 1];
    int& base = known[sub][day][level - kLowest];
    if (base == 0) base = base_mark(sub, level, day);
    return base;
}

}  // namespace

int calculate_mark(game_data& now, int sub, int& diff) {
    const int heal = now.health;
    const int ment = std::abs(now.mood - standard_mood);
    const SubjectInfo& subject = subject_of(sub);
    const int base = remembered_base_mark(sub, now.knowledge.*subject.field, now.day);

    const int difficulty = qq::rand() % 11 + 95;
    diff += difficulty;

    int a = 2 * difficulty;
    if (heal > 74) a += 2;
    if (heal > 54 && heal <= 74) a += 1;
    if (heal > 24 && heal <= 45) a -= 1;
    if (heal <= 24) a -= 2;
    if (ment <= 5) a += 2;
    if (ment > 5 && ment <= 10) a += 1;
    if (ment >= 20) a -= 1;
    if (ment >= 30) a -= 1;
    if (ment >= 40) a -= 1;

    const int mark = base * a / 200;
    return std::min(mark, subject.cap);
}

int calculate_rank(subjects exam, int day) {
    const int total = exam.chinese + exam.maths + exam.english + exam.intergrate;
    const int allin = static_cast<int>(day * 0.04 + 710);
    const double a1 = (1 - (day * 0.004) * (day * 0.004)) * 7.5;
    const double a2 = 0.0002;
    const int cap = qq::rand() % 3 + 32;
    const double d = static_cast<double>(allin - total);
    const int rank = static_cast<int>(std::floor(exam.diff * (((a1 * a2) * d) * d) / 100)) + 1;
    return std::min(rank, cap);
}

void examination(game_data& now) {
    const int n = now.exam_numbers + 1;
    int accumulator = 0;
    subjects& sheet = now.scores[n];
    // One draw per subject, in code order.
    for (int code = 1; code <= kSubjectCount; ++code)
        sheet.*subject_of(code).field = calculate_mark(now, code, accumulator);
    now.exam_numbers = n;
    sheet.day = now.day;
    sheet.diff = accumulator / 4;
    sheet.rank = calculate_rank(sheet, now.day);
}
