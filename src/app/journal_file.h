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
    std::string lock;         // held by the game that keeps itself there
    std::string record;       // the finished games (app/record.h)
    std::string record_lock;  // held while the record is changed
    std::string why;
};
JournalPlace journal_place();

// One game at a time keeps itself in a place: the one that holds its lock
// file (an advisory lock the system lets go of when the process ends,
// however it ends). held: this process, until it ends; busy: another game
// holds it; failed: it cannot be held here (`why`), so no other game can
// be told apart either.
enum class PlaceLock { held, busy, failed };
PlaceLock hold_place(const JournalPlace& place, std::string& why);

// Removes what a game that died while it wrote left beside the journal
// (its temporary files), for the holder of the place; how many.
int remove_stray_files(const JournalPlace& place);

// unfit: there, but it cannot be a journal (a folder, not a plain file,
// more than `most` bytes); failed: it could not be read. `why` in English
// (the system's words), and for unfit also in Chinese in `why_zh`.
enum class FileRead { ok, absent, unfit, failed };
FileRead read_small_file(const std::string& path, std::size_t most, std::string& text,
                         std::string& why, std::string* why_zh = nullptr);

// Writes `text` whole in place of `path`: into a new file beside it (made
// afresh, never opened where anything is already there), made durable,
// then renamed over it, the folder made durable too, so that `path` holds
// the old text or the new and never a part. Makes the folder (private to
// the user) if needed.
bool replace_file(const std::string& folder, const std::string& path, const std::string& text,
                  std::string& why);

// Whether anything is at `path` (a link is not followed).
bool something_at(const std::string& path);

// Gone (for good: the folder made durable), or already absent; false and
// why otherwise.
bool remove_file(const std::string& path, std::string& why);

// Renames `path` to a name beside it that no file has yet (`path` plus
// `tag` and a number), for the player to look at; the new path, or empty
// and why.
std::string put_aside(const std::string& path, const std::string& tag, std::string& why);
// The numbers a put-aside name takes, 1 to this (the page's storage too).
constexpr int kMostPutAside = 999;

// Appends `text` to `path` (made if missing, private to the user) in one
// write, so that writers at once never mix their lines; false and why.
bool append_to_file(const std::string& folder, const std::string& path, const std::string& text,
                    std::string& why);

// A lock on `path` (made if missing) held until release_file_lock: waits
// for another holder up to `wait_ms` (sleeping, never spinning), then
// gives up with why. -1 when not held.
long long take_file_lock(const std::string& folder, const std::string& path, int wait_ms,
                         std::string& why);
void release_file_lock(long long lock);
