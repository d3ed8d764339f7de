// The PC character set (code page 437) in Unicode, so that bytes such as the degree sign
// (0xF8) show as themselves on a UTF-8 terminal.
#pragma once

#include <cstdint>

namespace platform::conio {

// Unicode code point for a byte of code page 437; control bytes map to visible symbols only
// when placed on the screen as characters (the console never sends them to the terminal raw).
char32_t cp437_to_unicode(std::uint8_t b);

// Encodes a code point as UTF-8 into out (at least 4 bytes); returns the byte count.
int utf8_encode(char32_t cp, char* out);

} // namespace platform::conio
