// GPS time texts: time of week and calendar date.
#include "watch/Track_time.h"

#include "korb/k_gps_time.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace watch {

namespace {

// Turns GPS seconds into the captions the windows show, either a time of week or a calendar date.
// Each show function only puts the text of its matching text function on a control, so formatting
// and range checks sit in one place. Input that cannot be shown comes back as a bracketed message
// instead of an error.
constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 13> kMonthNames = {
    "???", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace gt = korb::gps_time;

constexpr double kWeek = static_cast<double>(gt::kWeekSeconds);

// Dates are shown up to the end of 3279, far past any week a 16-bit week number can name.
constexpr double kDaysShown =
    static_cast<double>(gt::days_from_civil(3280, 1, 1) - gt::kGpsEpochUnixDays);

} // namespace

const char* month_name(long month) {
    return month >= 1 && month <= 12 ? kMonthNames[static_cast<std::size_t>(month)] : "???";
}

std::string time_of_week_text(double t, bool day_names) {
    // Tested before the wrap below, which would otherwise turn -1 into Saturday 23:59:59.
    if (t == -1.0)
        return "<No time yet>";
    // A time just before the week's start counts back from its end: -3600 becomes 601200, Saturday
    // 23:00:00.
    if (t < 0)
        t += kWeek;
    // Must come before the casts, since day indexes the seven names.
    if (!gt::tow_valid(t))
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
    // Written as a negated comparison so that NaN is refused too.
    if (!(gps_seconds >= 0))
        return "<Bad time>";
    const double whole_days = std::floor(gps_seconds / 86400.0);
    // Checked while still a double, so infinity or a huge value never reaches the integer cast.
    if (!(whole_days < kDaysShown))
        return "<Bad time>";
    const gt::CivilDate d =
        gt::civil_from_days(gt::kGpsEpochUnixDays + static_cast<std::int64_t>(whole_days));
    char text[48];
    std::snprintf(text, sizeof text, " %s %d, %d", month_name(d.month), d.day, d.year);
    return text;
}

void show_gps_date(double gps_seconds, ui::Control& c) {
    c.set_caption(gps_date_text(gps_seconds));
}

} // namespace watch
