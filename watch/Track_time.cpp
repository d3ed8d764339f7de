// GPS time texts: time of week and calendar date.
#include "watch/Track_time.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace watch {

namespace {

constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 13> kMonthNames = {
    "???", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr bool leap_year(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Days of each year from the epoch on (1980 from 6 January), by the Gregorian rule, far past
// any week a 16-bit week number can name.
constexpr int kFirstYear = 1980;
constexpr std::size_t kYears = 1300;
constexpr auto kYearDays = [] {
    std::array<std::uint16_t, kYears> t{};
    for (std::size_t i = 0; i < kYears; ++i)
        t[i] = leap_year(kFirstYear + static_cast<int>(i)) ? 366 : 365;
    t[0] = 361;
    return t;
}();

} // namespace

const char* month_name(long month) {
    return month >= 1 && month <= 12 ? kMonthNames[static_cast<std::size_t>(month)] : "???";
}

std::string time_of_week_text(double t, bool day_names) {
    if (t == -1.0)
        return "<No time yet>";
    if (t < 0)
        t += 604800.0;
    if (!(t >= 0 && t < 604800.0))
        return "<Bad time>";
    const int day = static_cast<int>(t / 86400.0);
    const int hour = static_cast<int>(t / 3600.0) % 24;
    const int minute = static_cast<int>(t / 60.0) % 60;
    const double second = std::fmod(t, 60.0);
    char text[48];
    if (day_names)
        std::snprintf(text, sizeof text, " %s %02d:%02d:%05.2f", kDayNames[day], hour, minute,
                      second);
    else
        std::snprintf(text, sizeof text, " %d %02d:%02d:%02.0f", day, hour, minute, second);
    return text;
}

void show_time_of_week(double t, ui::Control& c, bool day_names) {
    c.set_caption(time_of_week_text(t, day_names));
}

std::string gps_date_text(double gps_seconds) {
    if (!(gps_seconds >= 0))
        return "<Bad time>";
    double whole_days = std::floor(gps_seconds / 86400.0);
    std::size_t y = 0;
    while (y < kYears && whole_days >= kYearDays[y])
        whole_days -= kYearDays[y++];
    if (y == kYears)
        return "<Bad time>";
    const int year = kFirstYear + static_cast<int>(y);
    int days = static_cast<int>(whole_days) + (y == 0 ? 5 : 0); // 1980 counts from 6 January
    int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (leap_year(year))
        month_days[1] = 29;
    int month = 0;
    while (month < 11 && days >= month_days[month])
        days -= month_days[month++];
    char text[48];
    std::snprintf(text, sizeof text, " %s %d, %d", month_name(month + 1), days + 1, year);
    return text;
}

void show_gps_date(double gps_seconds, ui::Control& c) {
    c.set_caption(gps_date_text(gps_seconds));
}

} // namespace watch
