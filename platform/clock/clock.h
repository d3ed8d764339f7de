// Reading and setting the system clock, behind an interface so tests can fix "now".
#pragma once

#include <cstdint>

namespace platform::clock {

// A calendar time, broken down (month 1..12, day 1..31).
struct CalendarTime {
    int year = 1980, month = 1, day = 6, hour = 0, minute = 0, second = 0, millisecond = 0;
    int weekday = 0; // 0 = Sunday
    bool operator==(const CalendarTime&) const = default;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since 1970-01-01 00:00:00 UTC.
    virtual std::int64_t now_ms() const = 0;
    // Sets the system clock; 0, or -1 with errno (EPERM without the privilege).
    virtual int set_ms(std::int64_t unix_ms) = 0;
    // Offset of local time from UTC at the given instant, seconds east of Greenwich.
    virtual long utc_offset_s(std::int64_t unix_ms) const = 0;
};

class SystemClock : public Clock {
public:
    std::int64_t now_ms() const override;
    int set_ms(std::int64_t unix_ms) override;
    long utc_offset_s(std::int64_t unix_ms) const override;
};

// Tests: a clock that stands still until told otherwise; setting it can be refused.
class FixedClock : public Clock {
public:
    explicit FixedClock(std::int64_t unix_ms = 0, long utc_offset = 0)
        : now_(unix_ms), offset_(utc_offset) {}
    std::int64_t now_ms() const override { return now_; }
    int set_ms(std::int64_t unix_ms) override;
    long utc_offset_s(std::int64_t) const override { return offset_; }
    void advance_ms(std::int64_t ms) { now_ += ms; }
    bool refuse_set = false; // set_ms fails with EPERM

private:
    std::int64_t now_;
    long offset_;
};

// Calendar conversions of Unix milliseconds (proleptic Gregorian, no leap seconds).
CalendarTime to_calendar(std::int64_t unix_ms);
std::int64_t from_calendar(const CalendarTime& t); // weekday is ignored

} // namespace platform::clock
