// Encoders of the status, health and satellite reports.
#include "sim_encode.h"

#include <array>
#include <cmath>

namespace sim {

namespace {

// PRNs start at 1 and the array at 0. There is no range check, and PRN 0 would wrap to a huge
// index, so callers must rule it out first.
const Satellite& sat(const Receiver& rx, int prn) {
    return rx.sky.sats[static_cast<std::size_t>(prn - 1)];
}

// A satellite on a channel counts as having an ephemeris even if none was loaded for it.
bool has_ephemeris(const Receiver& rx, int prn) {
    return sat(rx, prn).channel >= 0 || rx.eph_loaded[static_cast<std::size_t>(prn - 1)].present;
}

} // namespace

Pkt enc_45(const Receiver& rx) {
    // Application and navigation firmware: major, minor, day, month, year - 2000.
    static constexpr std::array<std::uint8_t, 10> kNav{3, 7, 21, 11, 23, 1, 16, 2, 6, 23};
    static constexpr std::array<std::uint8_t, 10> kTiming{1, 12, 14, 3, 24, 2, 20, 9, 1, 24};
    Pkt p(0x45);
    p.bytes(0, rx.cfg.personality == Personality::Timing ? kTiming : kNav);
    return p;
}

Pkt enc_46(const Receiver& rx) {
    Pkt p(0x46);
    p.u8(0, rx.fix.status).u8(1, rx.health_bits);
    return p;
}

Pkt enc_47(const Receiver& rx) {
    Pkt p(0x47);
    unsigned n = 0;
    for (std::uint8_t prn : rx.sky.chan_prn) {
        // Zero marks an idle channel. Counting with n instead of the channel number keeps the
        // 5-byte entries adjacent, and the count in byte 0 can be written only after the loop.
        if (prn == 0)
            continue;
        p.u8(1 + 5 * n, prn).f32(2 + 5 * n, output_level(rx, sat(rx, prn).level));
        ++n;
    }
    p.u8(0, n);
    return p;
}

Pkt enc_4B(const Receiver& rx) {
    Pkt p(0x4B);
    unsigned status1 = 0;
    if (rx.health_bits & 0x01)
        status1 |= 0x02; // no RTC time at power-up after memory was erased
    // The same condition raises alarm bit 11 in enc_8FAC, so the two reports agree.
    if (!rx.have_time || rx.cfg.faults.no_almanac != 0)
        status1 |= 0x08;
    p.u8(0, rx.cfg.personality == Personality::Timing ? 0x5B : 0x5A).u8(1, status1).u8(2, 0x01);
    return p;
}

Pkt enc_4D(const Receiver& rx) {
    Pkt p(0x4D);
    p.f32(0, rx.osc_offset_hz);
    return p;
}

Pkt enc_4E(bool accepted) {
    Pkt p(0x4E);
    p.u8(0, accepted ? 'Y' : 'N');
    return p;
}

Pkt enc_5A(const Receiver& rx, int prn) {
    const Satellite& s = sat(rx, prn);
    // Length of one C/A code chip in metres, about 293.05.
    const double chip = kLightSpeed / 1.023e6;
    Pkt p(0x5A);
    p.u8(0, static_cast<unsigned>(prn)).f32(1, 1000.0).f32(5, output_level(rx, s.level));
    // The code repeats every 1023 chips, so only the remainder of the biased range matters. It is
    // sent in sixteenths of a chip: 2930.5 m is about 10 chips, or 160.
    p.f32(9, std::fmod(s.range + rx.fix.bias_m, 1023.0 * chip) / chip * 16.0);
    // The sign is flipped because a shrinking range raises the frequency: -1000 m/s gives about
    // +5255 Hz.
    p.f32(13, -s.range_rate * kL1Hz / kLightSpeed);
    p.f64(17, gps_tow(rx));
    return p;
}

Pkt enc_5B(const Receiver& rx, int prn) {
    const double tow = gps_tow(rx);
    // Places the reference time in the middle of the current two-hour block. At 10000 s the block
    // starts at 7200, so toe is 10800 and the collection time below is 7218.
    const double toe = std::floor(tow / 7200.0) * 7200.0 + 3600.0;
    Pkt p(0x5B);
    p.u8(0, static_cast<unsigned>(prn)).f32(1, toe - 3600.0 + 18.0);
    p.u8(5, 0).u8(6, iodc_of(rx, prn) & 0xFFu).f32(7, toe).u8(11, 0).f32(12, 2.0);
    return p;
}

Pkt enc_5C(const Receiver& rx, int prn) {
    Pkt p(0x5C);
    p.size(24);
    // PRN 0 gets a full-length packet with no fields written. The return must come before sat(),
    // which cannot take 0.
    if (prn == 0)
        return p;
    const Satellite& s = sat(rx, prn);
    // An untracked satellite has a negative channel, which is sent as 0. The channel sits in the
    // upper bits of its byte, so channel 3 becomes 24.
    const unsigned chan = s.channel < 0 ? 0u : static_cast<unsigned>(s.channel);
    p.u8(0, static_cast<unsigned>(prn)).u8(1, chan << 3).u8(2, s.acq);
    p.u8(3, has_ephemeris(rx, prn) ? 1 : 0).f32(4, output_level(rx, s.level));
    p.f32(8, rx.have_time ? std::floor(gps_tow(rx)) : -1.0).f32(12, s.el).f32(16, s.az);
    p.u8(20, 0).u8(21, 1).u8(22, 0).u8(23, 0);
    return p;
}

// Lists the satellites used in the fix first, then those on a channel but unused, told apart by
// sign. The first loop must finish before the second, which skips the PRNs already listed.
Pkt enc_6D(const Receiver& rx) {
    Pkt p(0x6D);
    unsigned n = 0;
    for (unsigned k = 0; k < rx.fix.nsvs; ++k)
        p.u8(17 + n++, rx.fix.prns[k]);
    for (std::uint8_t prn : rx.sky.chan_prn) {
        if (prn == 0 || n >= 12)
            continue;
        bool used = false;
        for (unsigned k = 0; k < rx.fix.nsvs; ++k)
            used = used || rx.fix.prns[k] == prn;
        // Unused satellites go out as a negative signed byte: PRN 5 becomes 251.
        if (!used)
            p.u8(17 + n++, static_cast<unsigned>(-static_cast<int>(prn)) & 0xFFu);
    }
    const unsigned dim = rx.fix.valid ? 4 : 0;
    // The count shares its byte with the fix dimension: 7 satellites and a valid fix give 0x74.
    // Only four bits are left for the count, which the limit of 12 respects.
    p.u8(0, (n << 4) | dim).f32(1, rx.fix.pdop).f32(5, rx.fix.hdop).f32(9, rx.fix.vdop);
    p.f32(13, rx.fix.tdop);
    p.size(17 + n);
    return p;
}

// Blocks are written first, because the length and count in the header depend on how many there
// are. The checksum comes last.
Pkt enc_6F01(const Receiver& rx) {
    // A packet holds 8 satellite blocks at most: 21 + 8 * 27 + 3 bytes.
    constexpr unsigned kMaxBlocks = 8;
    Pkt p(0x6F);
    unsigned n = 0;
    for (std::uint8_t prn : rx.sky.chan_prn) {
        if (prn == 0 || n >= kMaxBlocks)
            continue;
        const Satellite& s = sat(rx, prn);
        const std::size_t b = 21 + 27 * n;
        p.u8(b, prn).u8(b + 1, 0x0F).u8(b + 2, 0);
        // Elevation is rounded to whole degrees and kept as a signed byte, so -5 is sent as 251.
        p.u8(b + 3,
             static_cast<unsigned>(static_cast<int>(std::lround(s.el * 180.0 / kPi))) & 0xFFu);
        p.i16(b + 4, static_cast<int>(std::lround(s.az * 180.0 / kPi)));
        p.u8(b + 6, static_cast<unsigned>(std::lround(output_level(rx, s.level) * 4.0)) & 0xFFu);
        // Adding the receiver clock bias to the geometric range makes a pseudorange; the next
        // field is the same distance in L1 cycles.
        p.f64(b + 7, s.range + rx.fix.bias_m);
        p.f64(b + 15, (s.range + rx.fix.bias_m) * kL1Hz / kLightSpeed);
        p.f32(b + 23, -s.range_rate * kL1Hz / kLightSpeed);
        ++n;
    }
    // Header, blocks and 3 trailing bytes: 8 satellites make 240. The length field holds one less,
    // 239.
    const std::size_t len = 21 + 27 * n + 3;
    p.size(len).u8(0, 1).u8(1, 0x02).u16(2, static_cast<unsigned>(len - 1));
    p.f64(4, gps_tow(rx) * 1000.0).f64(12, rx.fix.bias_m / kLightSpeed * 1000.0);
    p.u8(20, n);
    unsigned sum = 0;
    // Adds up everything before the checksum itself, so each field must be in place by now. Even
    // 237 bytes of 255 make 60435, which fits 16 bits.
    for (std::size_t i = 0; i < len - 3; ++i)
        sum += p.buf[i];
    p.u16(len - 3, sum & 0xFFFFu).u8(len - 1, 0x03);
    return p;
}

Pkt enc_82(const Receiver& rx) {
    Pkt p(0x82);
    p.u8(0, rx.cur.dgps_mode >= 2 ? 2 : 0); // no correction source: never corrected
    return p;
}

Pkt enc_85(const Receiver& rx, int prn) {
    Pkt p(0x85);
    p.size(22).u8(0, static_cast<unsigned>(prn)).u8(1, 3).u8(2, 0).u8(3, 0);
    // Both bytes repeat the issue number that enc_5B reports at offset 6, so the correction
    // matches the ephemeris; the correction values themselves are zero.
    p.u8(4, iodc_of(rx, prn) & 0xFFu).u8(5, iodc_of(rx, prn) & 0xFFu);
    p.f32(6, 0.0).f32(10, 0.0).f32(14, 0.0).f32(18, 0.0);
    return p;
}

} // namespace sim
