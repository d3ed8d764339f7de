// Edit-field numbers.
#include "watch/number_text.h"

#include <charconv>
#include <cmath>

namespace watch {

bool text_to_float(std::string_view text, double& out) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return false;
    // Digits are required: from_chars alone would take "inf", "nan" and hexadecimal forms.
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+'))
            return false;
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

std::string not_a_float_message(std::string_view text) {
    return "'" + std::string(text) + "' is not a valid floating point value";
}

} // namespace watch
