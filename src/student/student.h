// The student record, one exam sheet, the four subjects, and the random
// level changes.
#pragma once

#include <cstdint>

#include "console/palette.h"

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

// The four subjects by code (1 语文, 2 数学, 3 英语, 4 综合): which member of
// `subjects` holds each, its name, its colour on screen and its mark cap.
// Every list of the four, on screen and in a sitting, goes in code order.
struct SubjectInfo {
    std::int32_t subjects::*field;  // its level in game_data::knowledge, its mark on a sheet
    const char* name;
    std::uint16_t color;
    int cap;  // the highest mark of a paper
};

inline constexpr int kSubjectCount = 4;
inline constexpr SubjectInfo kSubjectTable[kSubjectCount] = {
    {&subjects::chinese, "语文", yellow, chinese_max},
    {&subjects::maths, "数学", orange, maths_max},
    {&subjects::english, "英语", indigo, english_max},
    {&subjects::intergrate, "综合", purple, intergrate_max},
};

// The subject of code 1..kSubjectCount.
constexpr const SubjectInfo& subject_of(int code) {
    return kSubjectTable[code - 1];
}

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
