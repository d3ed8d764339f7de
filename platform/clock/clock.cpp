// System clock and calendar arithmetic on Unix milliseconds.
#include "clock.h"

#include "korb/k_gps_time.h"

#include <cerrno>
#include <ctime>

namespace platform::clock {
namespace {

// Converts Unix milliseconds to and from the system clock's seconds and nanoseconds and calendar
// fields. Splitting goes through floor_div, which rounds down where C++ division rounds toward
// zero, so instants before 1970 also leave a remainder that isn't negative: -1 ms is second -1
// plus 999 ms.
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
    // clock_settime rejects negative nanoseconds; -1 ms becomes tv_sec -1 and tv_nsec 999000000.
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
    // A refused set leaves now_ untouched.
    if (refuse_set) {
        errno = EPERM;
        return -1;
    }
    now_ = unix_ms;
    return 0;
}

CalendarTime to_calendar(std::int64_t unix_ms) {
    const std::int64_t days = floor_div(unix_ms, 86400000);
    // Stays within 0..86399999, so -1 ms falls on day -1 at 23:59:59.999.
    const std::int64_t ms_of_day = unix_ms - days * 86400000;
    CalendarTime t;
    const korb::gps_time::CivilDate date = korb::gps_time::civil_from_days(days);
    t.year = date.year;
    t.month = date.month;
    t.day = date.day;
    t.hour = static_cast<int>(ms_of_day / 3600000);
    t.minute = static_cast<int>(ms_of_day / 60000 % 60);
    t.second = static_cast<int>(ms_of_day / 1000 % 60);
    t.millisecond = static_cast<int>(ms_of_day % 1000);
    t.weekday = korb::gps_time::weekday_from_days(days);
    return t;
}

std::int64_t from_calendar(const CalendarTime& t) {
    const std::int64_t days = korb::gps_time::days_from_civil(t.year, t.month, t.day);
    // Time fields aren't range-checked but simply add up: minute 60 counts as the next hour.
    return ((days * 24 + t.hour) * 60 + t.minute) * 60000 + t.second * 1000 + t.millisecond;
}

} // namespace platform::clock
