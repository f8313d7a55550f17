# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads),
# linked fully static so the exe needs no DLL beside it; tests run in wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QQ_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QQ_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QQ_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${QQ_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QQ_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
