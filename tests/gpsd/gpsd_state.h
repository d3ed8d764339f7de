// A receiver state as the tests need it: a navigating receiver with every item fresh, set
// field by field so each test sees exactly what the reports are built from.
#pragma once

#include "rx/receiver_state.h"

#include <chrono>

namespace gpsd_test {

inline const rx::MonoTime kNow = rx::MonoTime{} + std::chrono::hours(1);

inline rx::Stamp fresh(double tow = 302400.25) {
    return rx::Stamp{true, true, kNow, tow};
}

inline rx::Satellite sat(int prn, double az, double el, float level, bool used) {
    rx::Satellite s;
    s.prn = prn;
    s.az_deg = az;
    s.el_deg = el;
    s.has_position = true;
    s.level = level;
    s.has_level = true;
    s.used = used;
    s.host = kNow;
    return s;
}

// Week 2345, 302400.25 s GPS (2024-12-18T11:59:42.250Z with 18 leap seconds), 3D fix at
// 47.5 N 8.25 E 430 m, moving 5 m/s north-east-ish and sinking, three satellites.
inline rx::ReceiverState navigating() {
    rx::ReceiverState s;
    s.time.stamp = fresh();
    s.time.week = 2345;
    s.time.tow = 302400.25;
    s.time.utc_offset = 18;
    s.time.utc_offset_valid = true;
    s.position.stamp = fresh();
    s.position.lat_deg = 47.5;
    s.position.lon_deg = 8.25;
    s.position.alt_m = 430.0;
    s.position.altitude = rx::AltitudeReference::Ellipsoid;
    s.position.ecef_m = rx::lla_to_ecef(47.5, 8.25, 430.0);
    s.position.time_of_fix = 302400.25;
    s.velocity.stamp = fresh();
    s.velocity.enu_mps = {3.0, 4.0, -0.5};
    s.velocity.ecef_mps = rx::enu_to_ecef_velocity(s.velocity.enu_mps, 47.5, 8.25);
    s.velocity.has_enu = s.velocity.has_ecef = true;
    s.dops.stamp = fresh();
    s.dops.pdop = 2.0f;
    s.dops.hdop = 1.5f;
    s.dops.vdop = 1.25f;
    s.dops.tdop = 1.0f;
    s.fix.stamp = fresh();
    s.fix.mode = rx::FixMode::Fix3D;
    s.satellites.stamp = fresh();
    s.satellites.list = {sat(5, 120.0, 45.0, 42.5f, true), sat(12, 300.5, 10.25, 30.0f, true),
                         sat(25, 0, 0, 0, false)};
    s.satellites.list[2].has_position = false;
    s.satellites.list[2].has_level = false;
    return s;
}

} // namespace gpsd_test
