/*
 * Hands each record operation to the shared file helpers, using paths from a JournalPlace held by
 * reference, which must outlive this object.
 */
#include "app/record_file.h"

bool FileRecord::lock(std::string& why) {
    if (place_.record.empty()) {
        why = place_.why;
        return false;
    }
    // Another game holds it for the moment it takes to add a line.
    lock_ = take_file_lock(place_.folder, place_.record_lock, 20000, why);
    return lock_ >= 0;
}

void FileRecord::unlock() {
    release_file_lock(lock_);
    // Back to -1, not held; lock() counts 0 and up as held.
    lock_ = -1;
}

FileRead FileRecord::read(std::string& text, std::string& why) {
    // Checked here too, since listing the record reads without lock().
    if (place_.record.empty()) {
        why = place_.why;
        return FileRead::failed;
    }
    return read_small_file(place_.record, kRecordMostBytes, text, why);
}

bool FileRecord::append(const std::string& line, std::string& why) {
    // No check for an empty path: lock() refuses one, so take it first.
    return append_to_file(place_.folder, place_.record, line, why);
}

bool FileRecord::replace(const std::string& text, std::string& why) {
    return replace_file(place_.folder, place_.record, text, why);
}
