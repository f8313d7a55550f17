#include "terminal/terminfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace console_IO {

namespace {

constexpr int legacy_magic = 0432;
constexpr int extended_number_magic = 01036;  // numbers stored in 32 bits
constexpr int header_size = 12;
constexpr int cup_index = 10;
constexpr int absent = -1;
constexpr int cancelled = -2;
// Far above any real entry; a larger file is not a terminfo entry.
constexpr size_t max_entry_size = 1 << 16;
constexpr size_t max_term_length = 128;

// The format is little-endian 16-bit signed, whatever the machine.
int short_at(std::string_view data, size_t at) {
    const auto lo = static_cast<unsigned char>(data[at]);
    const auto hi = static_cast<unsigned char>(data[at + 1]);
    const int value = lo | hi << 8;
    return value >= 0x8000 ? value - 0x10000 : value;
}

// TERM becomes part of a path: only a plain name may, so that it cannot
// reach a file outside the terminfo directories.
bool plain_name(const std::string& term) {
    if (term.empty() || term.size() > max_term_length || term[0] == '.') return false;
    for (const char c : term) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

std::vector<std::string> system_directories() {
    return {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
}

std::vector<std::string> search_directories() {
    std::vector<std::string> dirs;
    const char* terminfo = std::getenv("TERMINFO");
    if (terminfo != nullptr && terminfo[0] != '\0') dirs.emplace_back(terminfo);
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') dirs.push_back(std::string(home) + "/.terminfo");
    if (const char* list = std::getenv("TERMINFO_DIRS")) {
        const std::string_view all = list;
        size_t start = 0;
        while (start <= all.size()) {
            size_t end = all.find(':', start);
            if (end == std::string_view::npos) end = all.size();
            const std::string_view dir = all.substr(start, end - start);
            if (dir.empty()) {
                for (std::string& d : system_directories()) dirs.push_back(std::move(d));
            } else {
                dirs.emplace_back(dir);
            }
            start = end + 1;
        }
    }
    for (std::string& d : system_directories()) dirs.push_back(std::move(d));
    return dirs;
}

// Reads a regular file of plausible size. Opened without blocking and
// checked before reading, so a FIFO or a device under that name cannot
// hang the start of the game.
bool read_entry(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<size_t>(st.st_size) <= max_entry_size;
    out.clear();
    char buffer[4096];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            ok = false;
        } else {
            out.append(buffer, static_cast<size_t>(n));
            ok = out.size() <= max_entry_size;
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace

CursorAddressing terminfo_cursor_addressing(std::string_view compiled) {
    if (compiled.size() < header_size) return CursorAddressing::unknown;
    const int magic = short_at(compiled, 0);
    size_t number_size;
    if (magic == legacy_magic) {
        number_size = 2;
    } else if (magic == extended_number_magic) {
        number_size = 4;
    } else {
        return CursorAddressing::unknown;
    }
    const int names = short_at(compiled, 2);
    const int booleans = short_at(compiled, 4);
    const int numbers = short_at(compiled, 6);
    const int strings = short_at(compiled, 8);
    const int table_size = short_at(compiled, 10);
    if (names < 0 || booleans < 0 || numbers < 0 || strings < 0 || table_size < 0)
        return CursorAddressing::unknown;

    // The sections follow one another; the numbers start on an even byte.
    size_t at = header_size + static_cast<size_t>(names) + static_cast<size_t>(booleans);
    at += at % 2;
    at += static_cast<size_t>(numbers) * number_size;
    const size_t offsets_at = at;
    const size_t table_at = offsets_at + static_cast<size_t>(strings) * 2;
    if (table_at + static_cast<size_t>(table_size) > compiled.size())
        return CursorAddressing::unknown;

    if (strings <= cup_index) return CursorAddressing::no;
    const int cup = short_at(compiled, offsets_at + static_cast<size_t>(cup_index) * 2);
    if (cup == absent || cup == cancelled) return CursorAddressing::no;
    if (cup < 0 || cup >= table_size) return CursorAddressing::unknown;
    const std::string_view table = compiled.substr(table_at, static_cast<size_t>(table_size));
    if (table.find('\0', static_cast<size_t>(cup)) == std::string_view::npos)
        return CursorAddressing::unknown;
    return CursorAddressing::yes;
}

CursorAddressing lookup_cursor_addressing(const std::string& term) {
    if (!plain_name(term)) return CursorAddressing::unknown;
    static const char hex[] = "0123456789abcdef";
    const auto first = static_cast<unsigned char>(term[0]);
    // Linux keeps t/tmux; macOS, on case-insensitive file systems, 74/tmux.
    const std::string subdirectories[] = {std::string(1, term[0]),
                                          std::string{hex[first >> 4], hex[first & 0xF]}};
    std::string entry;
    for (const std::string& dir : search_directories()) {
        for (const std::string& sub : subdirectories) {
            if (!read_entry(dir + "/" + sub + "/" + term, entry)) continue;
            // Like ncurses, a broken entry does not hide a good one further on.
            const CursorAddressing found = terminfo_cursor_addressing(entry);
            if (found != CursorAddressing::unknown) return found;
        }
    }
    return CursorAddressing::unknown;
}

bool terminal_can_show_game(const char* term) {
    if (term == nullptr || term[0] == '\0') return true;
    if (std::strcmp(term, "dumb") == 0) return false;
    return lookup_cursor_addressing(term) != CursorAddressing::no;
}

}  // namespace console_IO
