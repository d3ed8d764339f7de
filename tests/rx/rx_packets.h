// Test packets for the receiver state: the simulator's encoders and hand-built layouts, as the
// completed packet records the state is fed.
#pragma once

#include "sim/sim_out.h"

#include "korb/k_struct.h"

namespace rxtest {

// Builds receiver reports field by field at fixed byte offsets, counted from the first byte after
// the packet code. record() then turns a finished one into a KORBPKT whose length and
// ParseComplete status are already set, so a test can skip framing and parsing.
inline korb::KORBPKT record(const sim::Pkt& p) {
    korb::KORBPKT k;
    k.code = p.code;
    k.len = static_cast<std::int16_t>(p.len);
    k.buf = p.buf;
    k.status = korb::ParseComplete;
    return k;
}

inline sim::Pkt gps_time(double tow, int week, double utc_offset) {
    sim::Pkt p(0x41);
    p.f32(0, tow).i16(4, week).f32(6, utc_offset);
    return p;
}

inline sim::Pkt health(unsigned status, unsigned error = 0) {
    sim::Pkt p(0x46);
    p.u8(0, status).u8(1, error);
    return p;
}

// 0x84: radians, metres.
inline sim::Pkt lla_double(double lat, double lon, double alt, double bias_m, double tof) {
    sim::Pkt p(0x84);
    p.f64(0, lat).f64(8, lon).f64(16, alt).f64(24, bias_m).f32(32, tof);
    return p;
}

inline sim::Pkt timing_ab(std::uint32_t tow, unsigned week, int utc_offset) {
    sim::Pkt p(0x8F);
    // The last field ends at 15 + 2 = 17, the given size; bytes 9 to 14 get no value here.
    p.size(17).u8(0, 0xAB).u32(1, tow).u16(5, week).i16(7, utc_offset).u16(15, 2026);
    return p;
}

inline sim::Pkt timing_ac(unsigned status, unsigned alarms, double bias_ns = 12.5) {
    sim::Pkt p(0x8F);
    // The last field written ends at byte 65, so size() is what makes the packet 68 bytes long.
    p.size(68).u8(0, 0xAC).u8(1, 7).u8(3, 100).u16(10, alarms).u8(12, status);
    p.f32(16, bias_ns).f32(20, -0.25).f64(36, 0.8).f64(44, 0.15).f64(52, 400.0);
    p.f32(60, -3.5).u8(64, 1);
    return p;
}

inline sim::Pkt utc_params(int dt_ls, int wn_lsf, int dn, int dt_lsf, int wn_t) {
    sim::Pkt p(0x4F);
    p.f64(0, 1e-9).f32(8, 0).i16(12, dt_ls).f32(14, 405504.0);
    // wn_t is the last argument but sits at offset 18, before wn_lsf.
    p.i16(18, wn_t).i16(20, wn_lsf).i16(22, dn).i16(24, dt_lsf);
    return p;
}

} // namespace rxtest
