/*
 * Decodes the text one character at a time and either copies its bytes or writes each as \xNN.
 */
#include "console/outside_text.h"

#include "console/screen.h"

std::string shown(std::string_view text) {
    std::string out;
    const auto escape = [&out](std::string_view bytes) {
        static const char kHex[] = "0123456789ABCDEF";
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    };
    while (!text.empty()) {
        char32_t cp = 0;
        const auto len = static_cast<std::size_t>(console_IO::decode_utf8(text, &cp));
        const std::string_view one = text.substr(0, len);
        // U+FFFD also stands for bytes that did not decode; only its own three-byte form is a real
        // one.
        const bool broken = cp == 0xFFFD && one != "\xEF\xBF\xBD";
        // U+0085, bytes C2 85, comes out as \xC2\x85.
        if (broken || cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0))
            escape(one);
        else
            out.append(one);
        text.remove_prefix(len);
    }
    return out;
}
