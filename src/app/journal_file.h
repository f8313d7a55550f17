// Where the unfinished game is kept on this machine, and how it is read,
// replaced and put aside: $XDG_STATE_HOME/qingqiong/journal.txt (by default
// ~/.local/state/qingqiong/) on Linux and macOS, journal.txt in
// %LOCALAPPDATA%/qingqiong on Windows. Paths are never taken from the
// journal itself.
#pragma once

#include <string>

// UTF-8 paths; on Windows the file calls take them as UTF-16.
struct JournalPlace {
    std::string folder;  // empty: there is no place (no home folder); `why` says so
    std::string file;
    std::string why;
};
JournalPlace journal_place();

// unfit: there, but it cannot be a journal (a folder, not a plain file,
// more than `most` bytes); failed: it could not be read.
enum class FileRead { ok, absent, unfit, failed };
FileRead read_small_file(const std::string& path, std::size_t most, std::string& text,
                         std::string& why);

// Writes `text` whole in place of `path`: into a new file beside it, made
// durable, then renamed over it, so that `path` holds the old text or the
// new and never a part. Makes the folder (private to the user) if needed.
bool replace_file(const std::string& folder, const std::string& path, const std::string& text,
                  std::string& why);

// Gone, or already absent.
bool remove_file(const std::string& path);

// Renames `path` to a name beside it that no file has yet (`path` plus
// `tag` and a number), for the player to look at; the new path, or empty.
std::string put_aside(const std::string& path, const std::string& tag);
