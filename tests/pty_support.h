// Pseudo-terminals for the terminal backend's tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

// A fresh pseudo-terminal of the given size; aborts when there is none.
struct PtyPair {
    int master = -1;
    int slave = -1;
};

inline PtyPair open_pty(int columns = 80, int rows = 30) {
    PtyPair p;
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    if (openpty(&p.master, &p.slave, nullptr, nullptr, &ws) != 0) std::abort();
    return p;
}

inline void close_pty(PtyPair& p) {
    if (p.master >= 0) close(p.master);
    if (p.slave >= 0) close(p.slave);
    p.master = p.slave = -1;
}

// Everything readable from fd within `ms` of quiet.
inline std::string drain(int fd, int ms = 50) {
    std::string got;
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return got;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return got;
        got.append(buf, static_cast<std::size_t>(n));
    }
}

// Reads from fd until `wanted` has come, or `ms` have passed without it.
inline std::string read_until(int fd, const std::string& wanted, int ms = 3000) {
    std::string got;
    for (int waited = 0; got.find(wanted) == std::string::npos && waited < ms; waited += 20)
        got += drain(fd, 20);
    return got;
}

inline bool write_all(int fd, const std::string& s) {
    return write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
}

inline std::string sgr_click(int x, int y, char final) {
    return "\x1b[<0;" + std::to_string(x + 1) + ";" + std::to_string(y + 1) + final;
}

// The settings a player would notice, compared field by field.
inline bool same_settings(const struct termios& a, const struct termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Bytes typed on the terminal that nobody has read: what a shell would get.
// Counted in non-canonical mode, where every queued byte is readable.
inline int typed_bytes_left(int slave) {
    struct termios now {};
    tcgetattr(slave, &now);
    struct termios raw = now;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    tcsetattr(slave, TCSANOW, &raw);
    int n = 0;
    ioctl(slave, FIONREAD, &n);
    tcsetattr(slave, TCSANOW, &now);
    return n;
}
