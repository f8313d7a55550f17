#include "app/journal_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "windows/messages.h"
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr char kFileName[] = "journal.txt";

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

#else

std::string system_error(int code) {
    return std::strerror(code);
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Each missing folder of `path` made, private to the user.
bool make_folders(const std::string& path, std::string& why) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            why = part + ": " + system_error(errno);
            return false;
        }
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = path + ": not a folder";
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
#else
    // A relative XDG_STATE_HOME is to be ignored, as the base-directory
    // convention says.
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            const struct passwd* pw = getpwuid(getuid());
            home = pw != nullptr ? pw->pw_dir : nullptr;
        }
        if (home == nullptr || home[0] != '/') {
            place.why = "no home folder (HOME is not set)";
            return place;
        }
        base = std::string(home) + "/.local/state";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    place.folder = base + "/qingqiong";
    place.file = place.folder + "/" + kFileName;
#endif
    return place;
}

FileRead read_small_file(const std::string& path, std::size_t most, std::string& text,
                         std::string& why) {
    text.clear();
#if defined(_WIN32)
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return FileRead::absent;
        // A folder cannot be opened so: it is refused as access denied.
        const DWORD attributes = GetFileAttributesW(wide(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            why = "a folder, not a file";
            return FileRead::unfit;
        }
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
        why = S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a plain file";
        close(fd);
        return FileRead::unfit;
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
    if (text.size() > most) {
        why = "larger than a journal can be";
        return FileRead::unfit;
    }
    return FileRead::ok;
}

bool replace_file(const std::string& folder, const std::string& path, const std::string& text,
                  std::string& why) {
#if defined(_WIN32)
    if (!CreateDirectoryW(wide(folder).c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
        why = folder + ": " + system_error(GetLastError());
        return false;
    }
    const std::string temporary = path + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
    const HANDLE file = CreateFileW(wide(temporary).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    const std::string temporary = path + "." + std::to_string(getpid()) + ".tmp";
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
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
    if (!ok) unlink(temporary.c_str());
    return ok;
#endif
}

bool remove_file(const std::string& path) {
#if defined(_WIN32)
    return DeleteFileW(wide(path).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
           GetLastError() == ERROR_PATH_NOT_FOUND;
#else
    return unlink(path.c_str()) == 0 || errno == ENOENT;
#endif
}

std::string put_aside(const std::string& path, const std::string& tag) {
    for (int n = 1; n < 1000; ++n) {
        std::string aside = path + "." + tag + "-" + std::to_string(n);
        if (exists(aside)) continue;
#if defined(_WIN32)
        // Without MOVEFILE_REPLACE_EXISTING a file that came meanwhile stays.
        if (MoveFileExW(wide(path).c_str(), wide(aside).c_str(), 0)) return aside;
        if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
        return std::string();
#else
        // A hard link never replaces a name: nothing put aside earlier is lost.
        if (link(path.c_str(), aside.c_str()) == 0) {
            unlink(path.c_str());
            return aside;
        }
        if (errno == EEXIST) continue;
        // A folder cannot be linked, and some file systems cannot link at all.
        if (rename(path.c_str(), aside.c_str()) == 0) return aside;
        return std::string();
#endif
    }
    return std::string();
}
