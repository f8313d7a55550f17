// The student record, one exam sheet, and the random level changes.
#pragma once

#include <cstdint>

#define chinese_max 150
#define maths_max 150
#define english_max 150
#define intergrate_max 300
#define DayMax 100
#define standard_mood 50

// One exam sheet, or the set of subject levels (then rank, day, diff stay 0).
struct subjects {
    std::int32_t rank;
    std::int32_t maths;
    std::int32_t chinese;
    std::int32_t english;
    std::int32_t intergrate;
    std::int32_t day;
    std::int32_t diff;

    void ini();
};

struct game_data {
    std::int32_t sbd;  // 1 once the student applied for the 强基计划
    std::int32_t day;
    std::int32_t health;
    std::int32_t mood;
    std::int32_t exam_numbers;
    subjects scores[200];  // scores[k] is the k-th full exam; 0 is unused
    subjects knowledge;

    void ini();
};

// Raise / lower one subject level drawn at random (one rand() each) and print
// the change; debuff leaves a level that is not above 0 alone.
void buff(game_data& now, int num);
void debuff(game_data& now, int num);
