// Our sources are UTF-8; a terminal gets UTF-8 or GBK.
#pragma once

#include <string>
#include <string_view>

#include "console/backend.h"

namespace console_IO {

// Appends `utf8` in `encoding` to `out`. A character GBK lacks becomes '?';
// returns false when that happened.
bool encode(std::string_view utf8, Encoding encoding, std::string& out);

// The encoding the game's text is written in where it is not a console's
// own wide characters: the current LC_CTYPE locale's (GBK for the GBK
// family), the ANSI code page's on Windows (GBK for 936), UTF-8 in a
// browser. Chosen here, for every backend and message alike.
Encoding locale_encoding();
// The text encoding for a locale's codeset name (nl_langinfo(CODESET)).
Encoding encoding_for_codeset(const char* codeset);
// The text encoding a locale's name says ("zh_CN.GBK@cjk": GBK); UTF-8
// for a name without a codeset.
Encoding encoding_for_locale_name(const char* name);

// The encoding the game's output leaves in: the installed backend's (which
// set_backend says here; a backend is made with locale_encoding()), the
// locale's while none is. The console's text and log, and what a backend
// writes of its own (title, notices, repaints), are encoded by for_output
// alone, so that live text and repaints cannot differ.
Encoding output_encoding();
// By set_backend; nullptr for "the locale's".
void set_output_encoding(const Encoding* encoding);
// `utf8` as it leaves: itself where the output is UTF-8, else encoded into
// `buffer` (a character GBK lacks becomes '?').
std::string_view for_output(std::string_view utf8, std::string& buffer);
std::string for_output(std::string_view utf8);

}  // namespace console_IO
