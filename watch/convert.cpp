// Text-to-number conversions of the monitor's edit fields.
#include "watch/convert.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace watch {

namespace {

// Reads numbers from edit fields and builds the messages for texts that are not numbers. Both
// parsers take the same path: trim the blanks, take off one sign, insist on a leading digit (or a
// point for reals), convert, and require that the whole text was used. They write the result only
// on success, so a failed call leaves the caller's value as it was.
bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The sign, taken off the front; from_chars takes neither '+' nor a sign before "inf".
bool take_sign(std::string_view& s) {
    if (s.empty() || (s.front() != '+' && s.front() != '-'))
        return false;
    const bool negative = s.front() == '-';
    s.remove_prefix(1);
    return negative;
}

std::string quoted(const char* format_tail, std::string_view text) {
    std::string s = "'";
    s += text;
    s += "' ";
    s += format_tail;
    return s;
}

} // namespace

bool text_to_float(std::string_view text, double& out) {
    std::string_view s = trimmed(text);
    const bool negative = take_sign(s);
    // Refuses "inf", "nan" and a second sign as in "+-5", which from_chars could otherwise accept
    // in part.
    if (s.empty() || !(s.front() == '.' || (s.front() >= '0' && s.front() <= '9')))
        return false;
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // Leftover characters fail the text: "12abc" stops at the a, and "0x10" at the x.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        return false;
    out = negative ? -v : v;
    return true;
}

bool text_to_int(std::string_view text, std::int32_t& out) {
    std::string_view s = trimmed(text);
    const bool negative = take_sign(s);
    if (s.empty() || s.front() < '0' || s.front() > '9')
        return false;
    // Held in 64 bits because the sign is applied later: "-2147483648" passes through 2147483648,
    // which 32 bits cannot hold.
    std::int64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        return false;
    v = negative ? -v : v;
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

ui::MessageRequest float_error(std::string_view text, std::string_view caption) {
    return {quoted("is not a valid floating point value", text), std::string(caption),
            ui::MsgButtons::OK, ui::MsgIcon::Error, 1};
}

ui::MessageRequest int_error(std::string_view text, std::string_view caption) {
    return {quoted("is not a valid integer value", text), std::string(caption), ui::MsgButtons::OK,
            ui::MsgIcon::Error, 1};
}

std::uint16_t low16_of_truncated(double v) {
    if (!std::isfinite(v))
        return 0;
    // The remainder keeps the sign of v, so a negative one moves up by 65536: -1.5 gives -1, then
    // 65535, while 70000.9 gives 4464.
    double r = std::fmod(std::trunc(v), 65536.0); // exact for every double
    if (r < 0)
        r += 65536.0;
    return static_cast<std::uint16_t>(r);
}

} // namespace watch
