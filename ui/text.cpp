// Latin-1 to UTF-8 for receiver texts.
#include "text.h"

namespace ui {

// Turns Latin-1 bytes into printable UTF-8. ASCII stays one byte and 0xA0 upwards becomes two:
// 0xB0 gives 0xC0 | 2 = 0xC2, then 0x80 | 0x30 = 0xB0.
std::string latin1_to_utf8(std::span<const std::uint8_t> bytes) {
    std::string s;
    s.reserve(bytes.size());
    for (std::uint8_t b : bytes) {
        if (b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0)) {
            s.push_back('.');
        } else if (b < 0x80) {
            s.push_back(static_cast<char>(b));
        } else {
            s.push_back(static_cast<char>(0xC0 | (b >> 6)));
            s.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return s;
}

} // namespace ui
