// The value of one hexadecimal digit, for the programs that read typed packet bytes. Both
// programs read digits alike; how digits group into bytes is each program's own rule (the
// console takes fields of one or two digits, the monitor takes signed tokens with a prefix).
#pragma once

namespace korb {

// 0..15, or -1 when c is no hexadecimal digit.
constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static_assert(hex_digit('0') == 0 && hex_digit('9') == 9 && hex_digit('a') == 10 &&
              hex_digit('F') == 15 && hex_digit('g') == -1 && hex_digit('/') == -1 &&
              hex_digit(':') == -1 && hex_digit('@') == -1 && hex_digit('G') == -1 &&
              hex_digit('`') == -1 && hex_digit('\0') == -1);

} // namespace korb
