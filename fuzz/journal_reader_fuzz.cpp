// libFuzzer target for the journal reader: a file on disk can hold any
// bytes (a crash mid-write on another program's part, a hand edit, a disk
// gone bad), and the reader must take them as data. Beyond not crashing:
// what it accepts is exactly what the game writes and lies inside every
// range, and what it says about the rest is one line that shows nothing of
// the file but a checked version.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/journal.h"

namespace {

constexpr char kVersion[] = "1.0.0";

[[noreturn]] void broken(const char* what, std::string_view input) {
    std::fprintf(stderr, "journal reader: %s\n--- input (%zu bytes) ---\n%.*s\n", what,
                 input.size(), static_cast<int>(input.size()), input.data());
    std::abort();
}

bool one_clean_line(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const JournalReading r = read_journal(input, kVersion);
    if (r.result == JournalReading::Result::ok) {
        const Journal& j = r.journal;
        // The format has one spelling for each journal: what is read back
        // is what the game would write for it.
        if (format_journal(j) != input) broken("accepted a text the game does not write", input);
        int total = 0;
        for (const int level : j.allocation) {
            if (level < 0 || level > 10) broken("a level out of range", input);
            total += level;
        }
        if (total != 20) broken("levels that do not add up to 20", input);
        if (j.answers.size() > static_cast<std::size_t>(Journal::kMostAnswers))
            broken("too many answers", input);
        for (const char c : j.answers)
            if (c != 'y' && c != 'n') broken("an answer other than y or n", input);
        if (j.days < 0 || j.days > 100) broken("days out of range", input);
        if (j.version != kVersion) broken("another version accepted", input);
        if (!r.why_zh.empty() || !r.why_en.empty())
            broken("a reason given for a good journal", input);
        return 0;
    }
    if (!one_clean_line(r.why_zh) || !one_clean_line(r.why_en))
        broken("a reason that is not one clean line", input);
    // A reason may name the version the file claims (checked to be a plain
    // version), never other text of the file.
    if (r.why_en.size() > 120) broken("a reason that echoes the file", input);
    return 0;
}
