// Text between our UTF-8 and Windows: UTF-16 for the console's own calls,
// the ANSI code page's encoding for a transcript, and the lines the player
// reads on standard error.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "console/backend.h"

namespace console_IO {

std::wstring widen(std::string_view utf8);
std::string narrow(const wchar_t* wide, int size);

// The system's words for an error, in UTF-8, without the closing full stop.
std::string error_text(DWORD error);

// Every byte, in as many writes as it takes; false on a failed write.
bool write_all(HANDLE handle, std::string_view bytes);

// Text for the player on a console, in UTF-16 whatever its code page;
// false when the handle is no console.
bool write_to_console(HANDLE handle, std::string_view utf8);

// Text for the player: to a console as above, else bytes in the locale's
// encoding.
void write_message(HANDLE handle, std::string_view utf8);

// A line on standard error.
void tell(std::string_view utf8);

}  // namespace console_IO
