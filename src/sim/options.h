// The simulator's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/play.h"

namespace sim {

struct Options {
    bool all = false;   // every legal allocation instead of one
    bool race = false;  // --all in rounds, dropping the allocations clearly behind
    Allocation allocation{5, 5, 5, 5};
    Answers answers{Answer::random, Answer::random, Answer::random};
    std::uint32_t games = 10000;
    std::uint32_t seed = 1;
    unsigned jobs = 1;
    unsigned top = 20;  // rows of the ranking shown by --all; 0 shows all
    enum class Format { table, csv, json } format = Format::table;
    std::string svg_path;
    std::optional<std::uint32_t> replay;
    bool progress = true;  // a bar on stderr when stderr is a terminal
};

// Either options to run with, or what to print and the exit status.
struct ParsedOptions {
    Options options;
    bool done = false;  // --help: print `message` on stdout and exit `status`
    int status = 0;
    std::string message;  // one line for stderr when status is 2
};

ParsedOptions parse_options(int argc, const char* const* argv, unsigned cores);

// "5,5,5,5": four levels 0..10 that sum to 20. Empty string: fine.
std::string parse_allocation(const std::string& text, Allocation& out);
// "yes", "no", "random", or per question "qiangji=yes,together=no,harder=random"
// (questions left out are answered "random"). Empty string: fine.
std::string parse_answers(const std::string& text, Answers& out);

// A value as a one-line message shows it: in quotes, control characters
// escaped, a long one cut.
std::string quoted(const std::string& text);

std::string allocation_text(const Allocation& allocation);
std::string answers_text(const Answers& answers);

}  // namespace sim
