// Files the Windows tests leave for a child process to write, read back,
// and the wait until what the child writes is there.
#pragma once

#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>

// Whether `done` comes true within `ms` milliseconds, looked at every 20.
inline bool soon(const std::function<bool()>& done, DWORD ms) {
    for (DWORD waited = 0;; waited += 20) {
        if (done()) return true;
        if (waited >= ms) return false;
        Sleep(20);
    }
}

// A file in the temporary folder (the wine prefix's own under wine).
inline std::string temp_path(const char* name) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + name;
}

// All of a file; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
    std::string all;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            all.append(buffer, n);
        std::fclose(f);
    }
    return all;
}
