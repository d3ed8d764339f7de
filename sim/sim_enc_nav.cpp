// Encoders of the navigation and time reports, and the unit choices they share.
#include "sim_encode.h"

#include "sim_geo.h"
#include "sim_random.h"
#include "sim_time.h"

#include <cmath>

namespace sim {

// Shortens the week only for sending: with week_mod_1024 set, week 2300 goes out as 252. Calendar
// arithmetic must use the full week, as enc_8FAB does.
std::uint16_t wire_week(const Receiver& rx, std::uint16_t week) {
    return rx.cfg.week_mod_1024 ? static_cast<std::uint16_t>(week % 1024) : week;
}

// Gives the time of the fix, not of the current clock, in GPS time or, with bit 0 of time_code
// set, in UTC. -1 marks that no time is known; enc_8F20 and enc_8F23 test for it because their
// fields are unsigned.
double time_tag(const Receiver& rx) {
    if (!rx.have_time || rx.fix.tow < 0)
        return -1.0;
    double t = rx.fix.tow;
    if (rx.cur.time_code & 0x01) {
        // Early in the week the subtraction can go below zero: 5 s less an offset of 18 s is -13,
        // which wraps to 604787. Without the wrap it would be taken for the no-time marker.
        t -= utc_offset(rx);
        if (t < 0)
            t += 604800.0;
    }
    return t;
}

// Bit 2 of pos_code selects height above the geoid. With a fix altitude of 100 m and a geoid
// height of -30 m, the result is 130 m.
double output_alt(const Receiver& rx) {
    return (rx.cur.pos_code & 0x04) ? rx.fix.alt - geoid_height(rx.fix.lat, rx.fix.lon)
                                    : rx.fix.alt;
}

double output_level(const Receiver& rx, float amu) {
    // Zero and negative levels are passed through as they are, since the logarithm is not defined
    // for them. A level of 10 converts to 45 dB-Hz.
    if ((rx.cur.aux_code & 0x08) == 0 || amu <= 0)
        return amu;
    return 20.0 * std::log10(amu) + 25.0; // dB-Hz
}

// Derives a 10-bit issue number from time and PRN, so that all reports agree without stored state.
// The variable hours counts two-hour steps, so the low byte changes every 7200 s. At 14400 s, PRN
// 5 gives 2 + 35 = 37 in the low byte and 5 % 4 = 1 above it, or 0x125.
std::uint16_t iodc_of(const Receiver& rx, int prn) {
    const auto hours = static_cast<std::uint32_t>(gps_tow(rx) / 7200.0);
    return static_cast<std::uint16_t>(((hours + static_cast<std::uint32_t>(prn) * 7u) & 0xFFu) |
                                      ((static_cast<std::uint32_t>(prn) % 4u) << 8));
}

Pkt enc_41(const Receiver& rx) {
    Pkt p(0x41);
    // Without time, the seconds become -1 and the UTC offset 0, but the week is still sent.
    p.f32(0, rx.have_time ? gps_tow(rx) : -1.0);
    p.i16(4, wire_week(rx, gps_week(rx)));
    p.f32(6, rx.have_time ? utc_offset(rx) : 0.0);
    return p;
}

Pkt enc_42(const Receiver& rx) {
    Pkt p(0x42);
    p.f32(0, rx.fix.ecef[0]).f32(4, rx.fix.ecef[1]).f32(8, rx.fix.ecef[2]);
    p.f32(12, time_tag(rx));
    return p;
}

Pkt enc_43(const Receiver& rx) {
    Pkt p(0x43);
    p.f32(0, rx.fix.vel_ecef[0]).f32(4, rx.fix.vel_ecef[1]).f32(8, rx.fix.vel_ecef[2]);
    p.f32(12, rx.fix.drift_mps).f32(16, time_tag(rx));
    return p;
}

Pkt enc_4A(const Receiver& rx) {
    Pkt p(0x4A);
    p.f32(0, rx.fix.lat).f32(4, rx.fix.lon).f32(8, output_alt(rx));
    p.f32(12, rx.fix.bias_m).f32(16, time_tag(rx));
    return p;
}

// Shares its packet ID with enc_4A but has another layout: the fields end at byte 8 instead of 19.
Pkt enc_4A_ref_alt(const Receiver& rx) {
    Pkt p(0x4A);
    p.f32(0, rx.cur.ref_alt).f32(4, 0.0).u8(8, rx.cur.ref_alt_on);
    return p;
}

Pkt enc_54(const Receiver& rx) {
    Pkt p(0x54);
    p.f32(0, rx.fix.bias_m).f32(4, rx.fix.drift_mps).f32(8, time_tag(rx));
    return p;
}

Pkt enc_56(const Receiver& rx) {
    Pkt p(0x56);
    p.f32(0, rx.fix.vel_enu[0]).f32(4, rx.fix.vel_enu[1]).f32(8, rx.fix.vel_enu[2]);
    p.f32(12, rx.fix.drift_mps).f32(16, time_tag(rx));
    return p;
}

Pkt enc_57(const Receiver& rx) {
    Pkt p(0x57);
    p.u8(0, rx.fix.valid ? 1 : 0).u8(1, rx.health_bits);
    p.f32(2, time_tag(rx)).i16(6, wire_week(rx, rx.fix.week));
    return p;
}

Pkt enc_83(const Receiver& rx) {
    Pkt p(0x83);
    p.f64(0, rx.fix.ecef[0]).f64(8, rx.fix.ecef[1]).f64(16, rx.fix.ecef[2]);
    p.f64(24, rx.fix.bias_m).f32(32, time_tag(rx));
    return p;
}

Pkt enc_84(const Receiver& rx) {
    Pkt p(0x84);
    p.f64(0, rx.fix.lat).f64(8, rx.fix.lon).f64(16, output_alt(rx));
    p.f64(24, rx.fix.bias_m).f32(32, time_tag(rx));
    return p;
}

Pkt enc_8F17(const Receiver& rx) {
    const Utm u = to_utm(rx.fix.lat, rx.fix.lon);
    Pkt p(0x8F);
    p.u8(0, 0x17).u8(1, static_cast<std::uint8_t>(u.band)).i16(2, u.zone);
    p.f32(4, u.northing).f32(8, u.easting).f32(12, output_alt(rx));
    p.f32(16, rx.fix.bias_m).f32(20, time_tag(rx));
    return p;
}

Pkt enc_8F18(const Receiver& rx) {
    const Utm u = to_utm(rx.fix.lat, rx.fix.lon);
    Pkt p(0x8F);
    p.u8(0, 0x18).u8(1, static_cast<std::uint8_t>(u.band)).i16(2, u.zone);
    p.f64(4, u.northing).f64(12, u.easting).f64(20, output_alt(rx));
    p.f64(28, rx.fix.bias_m).f32(36, time_tag(rx));
    return p;
}

namespace {

// The field is unsigned, so western longitudes are first moved up by a full turn: -pi/2 becomes 3
// pi/2. Dividing by kSemicircle, the radians per count, gives the integer.
std::uint32_t lon_counts(double lon) {
    if (lon < 0)
        lon += 2.0 * kPi;
    return static_cast<std::uint32_t>(std::llround(lon / kSemicircle));
}

// Fix flags shared by 0x8F-20 and 0x8F-23: 3-D, filtered when the filter is on.
std::uint8_t fix_flags(const Receiver& rx) {
    return rx.cur.dyn_filter ? 0x10 : 0x00;
}

// Tests each component, not the total speed, because each is sent as its own 16-bit count. At
// 0.005 per count that field ends at 163.835, so switching to the coarse scale above 160 leaves a
// margin.
bool fast(const Receiver& rx) {
    for (double v : rx.fix.vel_enu)
        if (std::fabs(v) > 160.0)
            return true;
    return false;
}

// Limits the count to the 16-bit range before the cast. At scale 0.02, a velocity of 700 would be
// 35000 counts and is sent as 32767.
std::int16_t vel_counts(double v, double scale) {
    const double c = std::round(v / scale);
    return static_cast<std::int16_t>(c > 32767 ? 32767 : (c < -32768 ? -32768 : c));
}

} // namespace

Pkt enc_8F20(const Receiver& rx) {
    // One decision drives both the velocity scale and the flag in byte 24. They must stay paired,
    // or the receiver of the packet would read velocities wrong by a factor of four.
    const bool hi = fast(rx);
    const double scale = hi ? 0.02 : 0.005;
    const double t = time_tag(rx);
    Pkt p(0x8F);
    p.size(56).u8(0, 0x20);
    p.i16(2, vel_counts(rx.fix.vel_enu[0], scale));
    p.i16(4, vel_counts(rx.fix.vel_enu[1], scale));
    p.i16(6, vel_counts(rx.fix.vel_enu[2], scale));
    // Time goes out in milliseconds. The no-time value of -1 is sent as 0, which looks the same as
    // the start of the week.
    p.u32(8, t < 0 ? 0u : static_cast<std::uint32_t>(std::llround(t * 1000.0)));
    p.i32(12, static_cast<std::int32_t>(std::llround(rx.fix.lat / kSemicircle)));
    p.u32(16, lon_counts(rx.fix.lon));
    p.i32(20, static_cast<std::int32_t>(std::llround(output_alt(rx) * 1000.0)));
    p.u8(24, hi ? 1 : 0);
    // The index is sent one higher, so 0 goes out as 1 and -1 as 0.
    p.u8(26, static_cast<unsigned>(rx.cur.datum_index + 1));
    p.u8(27, fix_flags(rx));
    // At most 8 satellites are listed, and byte 28 holds this capped count rather than the number
    // used in the fix.
    const unsigned n = rx.fix.nsvs < 8 ? rx.fix.nsvs : 8;
    p.u8(28, n).u8(29, static_cast<unsigned>(utc_offset(rx))).i16(30, wire_week(rx, rx.fix.week));
    for (unsigned k = 0; k < n; ++k) {
        const int prn = rx.fix.prns[k];
        const std::uint16_t iodc = iodc_of(rx, prn);
        // The PRN takes the low six bits, and bits 8 and 9 of the issue number move down to bits 6
        // and 7. PRN 5 with 0x125 gives 0x45 here and 0x25 in the next byte.
        p.u8(32 + 2 * k, static_cast<unsigned>(prn & 0x3F) | ((iodc >> 2) & 0xC0u));
        p.u8(33 + 2 * k, iodc & 0xFFu);
    }
    return p;
}

// Uses the same scaling helpers as enc_8F20 in a shorter layout without satellites. The
// coarse-scale flag is bit 5 of the fix flags here, not a byte of its own.
Pkt enc_8F23(const Receiver& rx) {
    const bool hi = fast(rx);
    const double scale = hi ? 0.02 : 0.005;
    const double t = time_tag(rx);
    Pkt p(0x8F);
    p.size(29).u8(0, 0x23);
    p.u32(1, t < 0 ? 0u : static_cast<std::uint32_t>(std::llround(t * 1000.0)));
    p.u16(5, wire_week(rx, rx.fix.week)).u8(7, static_cast<unsigned>(utc_offset(rx)));
    p.u8(8, static_cast<unsigned>(fix_flags(rx) | (hi ? 0x20 : 0x00)));
    p.i32(9, static_cast<std::int32_t>(std::llround(rx.fix.lat / kSemicircle)));
    p.u32(13, lon_counts(rx.fix.lon));
    p.i32(17, static_cast<std::int32_t>(std::llround(output_alt(rx) * 1000.0)));
    p.i16(21, vel_counts(rx.fix.vel_enu[0], scale));
    p.i16(23, vel_counts(rx.fix.vel_enu[1], scale));
    p.i16(25, vel_counts(rx.fix.vel_enu[2], scale));
    return p;
}

Pkt enc_8FAB(const Receiver& rx) {
    // The timebase changes only the calendar fields and the flag in byte 9; week and seconds of
    // week stay in GPS time.
    const bool utc = rx.cur.pps_timebase == 1;
    const auto week = gps_week(rx);
    const auto tow = static_cast<std::uint32_t>(gps_tow(rx));
    // The sum is 64-bit because seconds since the GPS epoch pass the signed 32-bit limit during
    // week 3550.
    const std::int64_t secs = static_cast<std::int64_t>(week) * 604800 + tow;
    const Civil c = utc ? utc_civil(secs, rx.cfg.leap_seconds, rx.cfg.leap) : civil_from_gps(secs);
    Pkt p(0x8F);
    p.u8(0, 0xAB).u32(1, tow).u16(5, wire_week(rx, week)).i16(7, utc_offset(rx));
    p.u8(9, utc ? 0x01 : 0x00);
    p.u8(10, static_cast<unsigned>(c.second)).u8(11, static_cast<unsigned>(c.minute));
    p.u8(12, static_cast<unsigned>(c.hour)).u8(13, static_cast<unsigned>(c.day));
    p.u8(14, static_cast<unsigned>(c.month)).u16(15, static_cast<unsigned>(c.year));
    return p;
}

Pkt enc_8FAC(const Receiver& rx) {
    const Settings& s = rx.cur;
    const bool surveying = s.survey_enable && !rx.stored_position && rx.fix.valid;
    unsigned mode = rx.stored_position ? 7 : 0;
    unsigned progress = 0;
    // A stored position counts as complete. Otherwise the share of fixes is used: 500 of 2000
    // gives 25. A limit of zero leaves 0 and avoids the division, and 100ull keeps the product
    // from overflowing 32 bits.
    if (rx.stored_position)
        progress = 100;
    else if (s.survey_limit > 0)
        progress = static_cast<unsigned>(100ull * rx.survey_fixes / s.survey_limit);
    // The conditions are independent and their bits add up. With no satellites, stored position,
    // valid fix or time, and no leap second pending, bits 3, 6, 9 and 11 give 0xA48.
    std::uint16_t alarms = 0;
    if (rx.fix.nsvs == 0)
        alarms |= 1u << 3;
    if (surveying)
        alarms |= 1u << 5;
    if (!rx.stored_position)
        alarms |= 1u << 6;
    if (leap_pending(rx))
        alarms |= 1u << 7;
    if (!rx.fix.valid)
        alarms |= 1u << 9;
    if (rx.cfg.faults.no_almanac != 0 || !rx.have_time)
        alarms |= 1u << 11;
    Pkt p(0x8F);
    p.size(68).u8(0, 0xAC).u8(1, mode).u8(3, progress > 100 ? 100 : progress);
    p.u16(10, alarms).u8(12, rx.fix.status);
    // Dividing metres by the speed of light and scaling by 1e9 gives nanoseconds: a bias of 299.79
    // m is about 1000 ns. The drift becomes nanoseconds per second in the same way.
    p.f32(16, rx.fix.bias_m / kLightSpeed * 1e9);
    p.f32(20, rx.fix.drift_mps / kLightSpeed * 1e9);
    p.f64(36, rx.fix.lat).f64(44, rx.fix.lon).f64(52, output_alt(rx));
    // A made-up ripple computed from the time of week alone, so it stays within plus or minus 6
    // and repeats for the same time.
    p.f32(60, 4.0 * std::sin(gps_tow(rx) * 0.7) + 2.0 * std::cos(gps_tow(rx) * 1.9));
    p.u8(64, rx.fix.valid && s.pps_enabled ? 1 : 0);
    return p;
}

} // namespace sim
