#include "app/journal_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string_view>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "windows/messages.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr char kFileName[] = "journal.txt";
constexpr char kLockName[] = "journal.lock";
constexpr char kRecordName[] = "record.txt";
constexpr char kRecordLockName[] = "record.lock";
// A temporary file is the journal's name, a writer's number and this.
constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr int kMostTemporaryNames = 100;

// The name of the n-th temporary file a writer may make beside `path`.
std::string temporary_name(const std::string& path, unsigned long writer, int n) {
    return path + "." + std::to_string(writer) + (n > 0 ? "-" + std::to_string(n) : "") +
           std::string(kTemporaryEnd);
}

// Whether `name` (in the journal's folder) is one of our temporary files.
bool is_temporary_name(std::string_view name) {
    const std::string_view start = std::string_view(kFileName);
    if (name.size() <= start.size() + 1 + kTemporaryEnd.size() ||
        name.substr(0, start.size()) != start || name[start.size()] != '.' ||
        name.substr(name.size() - kTemporaryEnd.size()) != kTemporaryEnd)
        return false;
    const std::string_view writer =
        name.substr(start.size() + 1, name.size() - start.size() - 1 - kTemporaryEnd.size());
    for (const char c : writer)
        if (!((c >= '0' && c <= '9') || c == '-')) return false;
    return writer.front() != '-';
}

#if defined(_WIN32)

std::string system_error(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n == 0) {
        // A system without its English messages: its own words then.
        if (text != nullptr) LocalFree(text);
        return console_IO::error_text(code);
    }
    std::string out = console_IO::narrow(text, static_cast<int>(n));
    LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.'))
        out.pop_back();
    return out;
}

std::wstring wide(const std::string& utf8) {
    return console_IO::widen(utf8);
}

bool exists(const std::string& path) {
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The game's folder (its parent is the user's own %LOCALAPPDATA%).
bool make_folders(const std::string& path, std::string& why) {
    if (CreateDirectoryW(wide(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        return true;
    why = path + ": " + system_error(GetLastError());
    return false;
}

#else

std::string system_error(int code) {
    return std::strerror(code);
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The folder's entries on disk: a rename or an unlink in it survives a
// power cut once this has returned. False only where the disk says it
// failed; a file system that cannot sync a folder has nothing to sync.
bool sync_folder(const std::string& folder, std::string& why) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    const bool ok = fsync(fd) == 0 || (errno != EIO && errno != ENOSPC);
    if (!ok) why = folder + ": " + system_error(errno);
    close(fd);
    return ok;
}

std::string parent_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Each missing folder of `path` made, private to the user, and kept: each
// new one is synced into its parent.
bool make_folders(const std::string& path, std::string& why) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) == 0) {
            if (!sync_folder(parent_of(part), why)) return false;
        } else if (errno != EEXIST) {
            why = part + ": " + system_error(errno);
            return false;
        }
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = path + ": 不是文件夹";
        return false;
    }
    return true;
}

#endif

}  // namespace

JournalPlace journal_place() {
    JournalPlace place;
#if defined(_WIN32)
    // From the process's own UTF-16 block: the C runtime's copy of a
    // program with a narrow main() went through the ANSI code page, which
    // loses a folder's Chinese name on most systems.
    std::wstring local(MAX_PATH, L'\0');
    DWORD n =
        GetEnvironmentVariableW(L"LOCALAPPDATA", local.data(), static_cast<DWORD>(local.size()));
    if (n >= local.size()) {
        local.resize(n);
        n = GetEnvironmentVariableW(L"LOCALAPPDATA", local.data(),
                                    static_cast<DWORD>(local.size()));
    }
    if (n == 0 || n >= local.size()) {
        place.why = "LOCALAPPDATA is not set";
        return place;
    }
    place.folder = console_IO::narrow(local.data(), static_cast<int>(n)) + "\\qingqiong";
    place.file = place.folder + "\\" + kFileName;
    place.lock = place.folder + "\\" + kLockName;
    place.record = place.folder + "\\" + kRecordName;
    place.record_lock = place.folder + "\\" + kRecordLockName;
#else
    // A relative XDG_STATE_HOME is to be ignored, as the base-directory
    // convention says.
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        // Not the password database: looking a user up loads the system's
        // name-service modules, which a statically linked game cannot.
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            place.why = "no home folder (HOME is not set)";
            return place;
        }
        base = std::string(home) + "/.local/state";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    place.folder = base + "/qingqiong";
    place.file = place.folder + "/" + kFileName;
    place.lock = place.folder + "/" + kLockName;
    place.record = place.folder + "/" + kRecordName;
    place.record_lock = place.folder + "/" + kRecordLockName;
#endif
    return place;
}

FileRead read_small_file(const std::string& path, std::size_t most, std::string& text,
                         std::string& why, std::string* why_zh) {
    text.clear();
    const auto unfit = [&](const char* en, const char* zh) {
        why = en;
        if (why_zh != nullptr) *why_zh = zh;
        return FileRead::unfit;
    };
#if defined(_WIN32)
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return FileRead::absent;
        // A folder cannot be opened so: it is refused as access denied.
        const DWORD attributes = GetFileAttributesW(wide(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return unfit("a folder, not a file", "是一个文件夹，不是文件");
        why = system_error(error);
        return FileRead::failed;
    }
    char buffer[4096];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0) {
        text.append(buffer, got);
        if (text.size() > most) break;
    }
    if (!ok) why = system_error(GetLastError());
    CloseHandle(file);
    if (!ok) return FileRead::failed;
#else
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return FileRead::absent;
        why = system_error(errno);
        return FileRead::failed;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        why = system_error(errno);
        close(fd);
        return FileRead::failed;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return S_ISDIR(st.st_mode) ? unfit("a folder, not a file", "是一个文件夹，不是文件")
                                   : unfit("not a plain file", "不是普通文件");
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = system_error(errno);
            close(fd);
            return FileRead::failed;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > most) break;
    }
    close(fd);
#endif
    if (text.size() > most) return unfit("larger than a journal can be", "太大，不可能是游戏记录");
    return FileRead::ok;
}

bool replace_file(const std::string& folder, const std::string& path, const std::string& text,
                  std::string& why) {
#if defined(_WIN32)
    if (!make_folders(folder, why)) return false;
    // Made afresh: whatever is already at a name (a file left, a link) is
    // never written through.
    std::string temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int n = 0; n < kMostTemporaryNames && file == INVALID_HANDLE_VALUE; ++n) {
        temporary = temporary_name(path, GetCurrentProcessId(), n);
        file = CreateFileW(wide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        why = temporary + ": " + system_error(GetLastError());
        return false;
    }
    DWORD written = 0;
    bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
              written == text.size() && FlushFileBuffers(file);
    if (!ok) why = temporary + ": " + system_error(GetLastError());
    CloseHandle(file);
    // A file open elsewhere (a virus scanner, an indexer, a player's editor)
    // cannot be replaced for as long: a little later it can.
    for (int tries = 1; ok; ++tries) {
        if (MoveFileExW(wide(temporary).c_str(), wide(path).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            break;
        const DWORD error = GetLastError();
        if ((error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) && tries < 20) {
            Sleep(10);
            continue;
        }
        why = path + ": " + system_error(error);
        ok = false;
    }
    if (!ok) DeleteFileW(wide(temporary).c_str());
    return ok;
#else
    if (!make_folders(folder, why)) return false;
    // Made afresh: whatever is already at a name (a file left, a hard or a
    // symbolic link, a FIFO) is never opened, let alone written through.
    std::string temporary;
    int fd = -1;
    for (int n = 0; n < kMostTemporaryNames && fd < 0; ++n) {
        temporary = temporary_name(path, static_cast<unsigned long>(getpid()), n);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        why = temporary + ": " + system_error(errno);
        return false;
    }
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    // On disk before it takes the old one's name: a crash then leaves one
    // or the other whole.
    if (ok && fsync(fd) != 0) ok = false;
    if (!ok) why = temporary + ": " + system_error(errno != 0 ? errno : EIO);
    if (close(fd) != 0 && ok) {
        why = temporary + ": " + system_error(errno);
        ok = false;
    }
    if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
        why = path + ": " + system_error(errno);
        ok = false;
    }
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    // The rename itself on disk: else a power cut may bring the old back.
    return sync_folder(folder, why);
#endif
}

bool something_at(const std::string& path) {
    return exists(path);
}

bool remove_file(const std::string& path, std::string& why) {
#if defined(_WIN32)
    if (DeleteFileW(wide(path).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
        GetLastError() == ERROR_PATH_NOT_FOUND)
        return true;
    why = path + ": " + system_error(GetLastError());
    return false;
#else
    if (unlink(path.c_str()) != 0) {
        if (errno == ENOENT) return true;
        why = path + ": " + system_error(errno);
        return false;
    }
    return sync_folder(parent_of(path), why);
#endif
}

PlaceLock hold_place(const JournalPlace& place, std::string& why) {
    if (place.lock.empty()) {
        why = place.why;
        return PlaceLock::failed;
    }
#if defined(_WIN32)
    if (!make_folders(place.folder, why)) return PlaceLock::failed;
    // Open with no sharing for as long as the process lives: a second open
    // is refused, and the system closes it however the process ends.
    const HANDLE lock = CreateFileW(wide(place.lock).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock != INVALID_HANDLE_VALUE) return PlaceLock::held;
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return PlaceLock::busy;
    why = place.lock + ": " + system_error(error);
    return PlaceLock::failed;
#else
    if (!make_folders(place.folder, why)) return PlaceLock::failed;
    // Never closed: the lock lasts as long as the process, whose end (even
    // by SIGKILL) lets go of it. Nothing but a plain file is kept open.
    const int fd = open(place.lock.c_str(),
                        O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        why = place.lock + ": " + system_error(errno);
        return PlaceLock::failed;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = place.lock + ": 不是普通文件";
        close(fd);
        return PlaceLock::failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return PlaceLock::held;
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) return PlaceLock::busy;
    why = place.lock + ": " + system_error(error);
    return PlaceLock::failed;
#endif
}

int remove_stray_files(const JournalPlace& place) {
    int removed = 0;
    if (place.folder.empty()) return 0;
#if defined(_WIN32)
    WIN32_FIND_DATAW found;
    const HANDLE search =
        FindFirstFileW(wide(place.file + ".*" + std::string(kTemporaryEnd)).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    do {
        const std::string name =
            console_IO::narrow(found.cFileName, static_cast<int>(wcslen(found.cFileName)));
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !is_temporary_name(name))
            continue;
        if (DeleteFileW(wide(place.folder + "\\" + name).c_str())) ++removed;
    } while (FindNextFileW(search, &found));
    FindClose(search);
#else
    DIR* dir = opendir(place.folder.c_str());
    if (dir == nullptr) return 0;
    while (const struct dirent* entry = readdir(dir)) {
        if (!is_temporary_name(entry->d_name)) continue;
        const std::string path = place.folder + "/" + entry->d_name;
        // Only what this game's writers make: a plain file (a link is
        // removed as a link, never followed).
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (unlink(path.c_str()) == 0) ++removed;
    }
    closedir(dir);
    std::string why;
    if (removed > 0) sync_folder(place.folder, why);
#endif
    return removed;
}

std::string put_aside(const std::string& path, const std::string& tag, std::string& why) {
    for (int n = 1; n <= kMostPutAside; ++n) {
        std::string aside = path + "." + tag + "-" + std::to_string(n);
        if (exists(aside)) continue;
#if defined(_WIN32)
        // Without MOVEFILE_REPLACE_EXISTING a file that came meanwhile stays.
        if (MoveFileExW(wide(path).c_str(), wide(aside).c_str(), MOVEFILE_WRITE_THROUGH))
            return aside;
        if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
        why = system_error(GetLastError());
        return std::string();
#else
        // A hard link never replaces a name: nothing put aside earlier is lost.
        if (link(path.c_str(), aside.c_str()) == 0) {
            if (unlink(path.c_str()) != 0) {
                // Both names would hold it: the new one goes again.
                why = system_error(errno);
                unlink(aside.c_str());
                return std::string();
            }
            sync_folder(parent_of(path), why);
            return aside;
        }
        if (errno == EEXIST) continue;
        // A folder cannot be linked, and some file systems cannot link at all.
        if (rename(path.c_str(), aside.c_str()) == 0) {
            sync_folder(parent_of(path), why);
            return aside;
        }
        why = system_error(errno);
        return std::string();
#endif
    }
    why = std::to_string(kMostPutAside) + " names taken";
    return std::string();
}

bool append_to_file(const std::string& folder, const std::string& path, const std::string& text,
                    std::string& why) {
#if defined(_WIN32)
    if (!make_folders(folder, why)) return false;
    // FILE_APPEND_DATA alone: every write goes to the end, as O_APPEND.
    const HANDLE file = CreateFileW(wide(path).c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = path + ": " + system_error(GetLastError());
        return false;
    }
    DWORD written = 0;
    const BOOL ok =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    const DWORD error = GetLastError();
    const BOOL flushed = ok && FlushFileBuffers(file);
    CloseHandle(file);
    if (!ok || written != text.size() || !flushed) {
        why = path + ": " + system_error(ok ? ERROR_DISK_FULL : error);
        return false;
    }
    return true;
#else
    if (!make_folders(folder, why)) return false;
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        why = path + ": " + system_error(errno);
        return false;
    }
    const ssize_t n = write(fd, text.data(), text.size());
    const int error = errno;
    const bool synced = n == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    close(fd);
    if (n != static_cast<ssize_t>(text.size())) {
        why = path + ": " + (n < 0 ? system_error(error) : std::string("写不完整"));
        // A part written (a full disk) leaves a line without its end: readers skip it.
        return false;
    }
    if (!synced) {
        why = path + ": " + system_error(errno);
        return false;
    }
    return true;
#endif
}

long long take_file_lock(const std::string& folder, const std::string& path, int wait_ms,
                         std::string& why) {
    constexpr int kStepMs = 20;
#if defined(_WIN32)
    if (!make_folders(folder, why)) return -1;
    for (int waited = 0;; waited += kStepMs) {
        // No sharing: a second open is refused while this one lasts.
        const HANDLE lock = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (lock != INVALID_HANDLE_VALUE) return reinterpret_cast<long long>(lock);
        const DWORD error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) ||
            waited >= wait_ms) {
            why = path + ": " + system_error(error);
            return -1;
        }
        Sleep(kStepMs);
    }
#else
    if (!make_folders(folder, why)) return -1;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) {
        why = path + ": " + system_error(errno);
        return -1;
    }
    for (int waited = 0;; waited += kStepMs) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
        const int error = errno;
        if (error != EWOULDBLOCK || waited >= wait_ms) {
            why = path + ": " +
                  (error == EWOULDBLOCK ? std::string("另一局一直占着它") : system_error(error));
            close(fd);
            return -1;
        }
        usleep(kStepMs * 1000);
    }
#endif
}

void release_file_lock(long long lock) {
    if (lock < 0) return;
#if defined(_WIN32)
    CloseHandle(reinterpret_cast<HANDLE>(lock));
#else
    close(static_cast<int>(lock));
#endif
}
