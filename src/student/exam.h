// Marking one subject, ranking a sheet, sitting a full exam.
#pragma once

#include "student/student.h"

// Mark of subject code sub (1 语文, 2 数学, 3 英语, 4 综合); adds the drawn
// difficulty factor (95..105) to diff. One rand().
int calculate_mark(game_data& now, int sub, int& diff);
// Exam rank 1..34 of a sheet sat on `day`. One rand().
int calculate_rank(subjects exam, int day);
// Files scores[exam_numbers + 1] and counts it. Five rand() calls.
void examination(game_data& now);
