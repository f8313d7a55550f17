// Holds wine's desktop for a whole test run. Wine starts its desktop
// process from the first process that needs one (one that starts another
// from a console, as a death test does, or asks user32 about keys), and the
// desktop process keeps that process's standard error open: a test's,
// whose pipe ctest then waits on for as long as any test keeps the desktop
// in use, a minute or more. Started first, with nothing to inherit, this
// one needs the desktop and never lets it go; the test command ends it.
#include <windows.h>

#include <cstdio>

int main() {
    MapVirtualKeyW(VK_RETURN, MAPVK_VK_TO_VSC);  // the desktop is there once this returns
    std::puts("ready");
    std::fflush(stdout);
    Sleep(INFINITE);
}
