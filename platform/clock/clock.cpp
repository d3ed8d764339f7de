// System clock and calendar arithmetic on Unix milliseconds.
#include "clock.h"

#include <cerrno>
#include <ctime>

namespace platform::clock {
namespace {

// Days since 1970-01-01 of a civil date, and back (Gregorian, valid for any year).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

} // namespace

std::int64_t SystemClock::now_ms() const {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int SystemClock::set_ms(std::int64_t unix_ms) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(floor_div(unix_ms, 1000));
    ts.tv_nsec = static_cast<long>((unix_ms - floor_div(unix_ms, 1000) * 1000) * 1000000);
    return ::clock_settime(CLOCK_REALTIME, &ts) == 0 ? 0 : -1;
}

long SystemClock::utc_offset_s(std::int64_t unix_ms) const {
    const time_t t = static_cast<time_t>(floor_div(unix_ms, 1000));
    std::tm local{};
    ::localtime_r(&t, &local);
    return local.tm_gmtoff;
}

int FixedClock::set_ms(std::int64_t unix_ms) {
    if (refuse_set) {
        errno = EPERM;
        return -1;
    }
    now_ = unix_ms;
    return 0;
}

CalendarTime to_calendar(std::int64_t unix_ms) {
    const std::int64_t days = floor_div(unix_ms, 86400000);
    const std::int64_t ms_of_day = unix_ms - days * 86400000;
    CalendarTime t;
    civil_from_days(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(ms_of_day / 3600000);
    t.minute = static_cast<int>(ms_of_day / 60000 % 60);
    t.second = static_cast<int>(ms_of_day / 1000 % 60);
    t.millisecond = static_cast<int>(ms_of_day % 1000);
    t.weekday = static_cast<int>((days % 7 + 11) % 7); // 1970-01-01 was a Thursday
    return t;
}

std::int64_t from_calendar(const CalendarTime& t) {
    const std::int64_t days = days_from_civil(t.year, t.month, t.day);
    return ((days * 24 + t.hour) * 60 + t.minute) * 60000 + t.second * 1000 + t.millisecond;
}

} // namespace platform::clock
