// Bounded lookup into the code tables that displays and printers share.
#pragma once

#include <cstddef>
#include <span>

namespace korb {

// The text for code, or fallback when the code lies outside the table (never reads past it).
inline const char* text_at(std::span<const char* const> table, long code,
                           const char* fallback = "") {
    if (code < 0 || static_cast<std::size_t>(code) >= table.size() || table[code] == nullptr)
        return fallback;
    return table[static_cast<std::size_t>(code)];
}

// Day names of the GPS week, Sunday first, and the bounded lookup of a day number.
inline constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
inline const char* day_name(long day) {
    return text_at(kDayNames, day, "???");
}

} // namespace korb
