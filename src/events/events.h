// Every event a day can run, and the final exam.
#pragma once

#include <cstdint>

#include "student/student.h"

// Routine school days.
void Nothing(game_data& now);
void Sleep_Over(game_data& now);
void Study_Hard(game_data& now);
void Final_Review(game_data& now);
void Sports_Class(game_data& now);
void No_Sports_Class(game_data& now);
void Extra_Class(game_data& now);

// Campus anecdotes.
extern char content[50][256];
extern int all_fun;
extern int used[50];
extern std::uint16_t colors[11];
void Random_Fun(game_data& now);

// Mock exams, their results and the practice paper.
void First_Simulation(game_data& now);
void Second_Simulation(game_data& now);
void Third_Simulation(game_data& now);
void Last_Simulation(game_data& now);
void Announce(game_data& now);
void Huge_Exercise(game_data& now);
// The score line of subject code sub (1..4), in its colour; the caller
// restores the default colour.
void print_score_line(int sub, int mark);

// Decisions and turning points.
void Determined(game_data& now);
void Strengthening_Basis(game_data& now);
void Study_Together(game_data& now);
void Insane_Study(game_data& now);
void Tired(game_data& now);
void Excited(game_data& now);

// The end of a campaign.
void Last_Day(game_data& now);
void final_exam(game_data& now);

// How the last final exam came out, kept for tools that play games without
// reading their text; the game itself never reads it.
struct FinalOutcome {
    int ending;         // 1 admitted on the marks, 2 through 强基计划, 3 not admitted
    int total;          // the raw total, as printed
    int province_rank;  // as printed
    int sbd;
    int exams;           // sheets filed: the mock exams, then the final one
    subjects sheets[8];  // sheets[k] is scores[k]; 0 is unused
};
extern FinalOutcome last_outcome;
