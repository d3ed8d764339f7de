// Encoders of the system data reports and the receiver's own almanac, health, ionosphere,
// UTC and ephemeris blocks.
#include "sim_encode.h"

#include "korb/k_codec.h"

#include <cmath>
#include <cstring>

namespace sim {

namespace {

using korb::monitor::bPutDouble;
using korb::monitor::bPutFloat;
using korb::monitor::bPutShort;

// Block writer with the same offset discipline as Pkt.
struct BlockWriter {
    // A reference, so passing the writer by value still fills the caller's array. The offset plus
    // the width of a field must stay within its 255 bytes.
    std::array<std::uint8_t, 255>& b;
    BlockWriter& u8(std::size_t off, unsigned v) {
        b[off] = static_cast<std::uint8_t>(v);
        return *this;
    }
    // A negative value goes out as two's complement through the unsigned cast: -1 is written as
    // 0xFFFF.
    BlockWriter& i16(std::size_t off, int v) {
        bPutShort(static_cast<std::uint16_t>(v), &b[off]);
        return *this;
    }
    BlockWriter& f32(std::size_t off, double v) {
        bPutFloat(static_cast<float>(v), &b[off]);
        return *this;
    }
    BlockWriter& f64(std::size_t off, double v) {
        bPutDouble(v, &b[off]);
        return *this;
    }
};

constexpr std::array<double, 8> kIono{1.118e-8, 7.451e-9, -5.961e-8, -5.961e-8,
                                      90112.0,  0.0,      -196608.0, -65536.0};
// Shared by block type 5 and report 0x4F, so both give the same clock terms; each sends the first
// as a double and the second as a float.
constexpr double kA0 = -9.313225746e-10, kA1 = -1.154631946e-14;

// Kepler's third law: the root of mu over a cubed, in radians per second. The orbit stores the
// root of the semi-major axis, so it is squared first.
double mean_motion(const Orbit& o) {
    const double a = o.sqrt_a * o.sqrt_a;
    return std::sqrt(kMu / (a * a * a));
}

// Writes the stored elements unchanged up to offset 41, then values derived from them, so a client
// can check its own arithmetic against the block. The return value is the last offset plus its
// width, 64 + 2.
std::size_t almanac_block(const Receiver& rx, const Orbit& o, BlockWriter w) {
    // The reference time in units of 4096 s: 299008 s gives 73. A whole week stays below 148
    // units, so one byte is enough.
    w.u8(0, static_cast<unsigned>(o.toa / 4096.0));
    w.u8(1, 0);
    w.f32(2, o.ecc).f32(6, o.toa);
    w.f32(10, o.incl).f32(14, o.omega_dot).f32(18, o.sqrt_a).f32(22, o.omega0);
    w.f32(26, o.arg_perigee).f32(30, o.m0).f32(34, o.af0).f32(38, o.af1);
    w.f32(42, o.sqrt_a * o.sqrt_a).f32(46, mean_motion(o));
    // Takes out the Earth's turn since the start of the week, which gives the node and its rate in
    // the rotating Earth-fixed frame.
    w.f32(50, o.omega0 - kEarthRate * o.toa).f32(54, o.omega_dot - kEarthRate);
    w.f32(58, o.toa - 3600.0);
    w.i16(62, wire_week(rx, o.week)).i16(64, wire_week(rx, o.week));
    return 66;
}

std::size_t ephemeris_block(const Receiver& rx, int prn, const Orbit& o, BlockWriter w) {
    const double tow = gps_tow(rx);
    // Centre of the current two-hour window: any time from 302400 up to 309600 gives 306000. The
    // time is thus never more than an hour from it, and the last window of a week gives 601200,
    // still inside that week.
    const double toe = std::floor(tow / 7200.0) * 7200.0 + 3600.0;
    const std::uint16_t iodc = iodc_of(rx, prn);
    // Mean anomaly carried to the ephemeris reference time.
    const double dt = (static_cast<double>(gps_week(rx)) - o.week) * 604800.0 + toe - o.toa;
    // Whole weeks between almanac and ephemeris count in dt, so the product can span many
    // revolutions; the remainder folds it into -pi to pi.
    const double m0 = std::remainder(o.m0 + mean_motion(o) * dt, 2.0 * kPi);
    // The time at offset 1 is the window's start plus 18 s, 302418 for a toe of 306000.
    w.u8(0, static_cast<unsigned>(prn)).f32(1, toe - 3600.0 + 18.0);
    w.i16(5, wire_week(rx, gps_week(rx))).u8(7, 1).u8(8, 0).u8(9, 0).u8(10, 0);
    w.i16(11, iodc).f32(13, -1.1e-8).f32(17, toe).f32(21, 0.0).f32(25, o.af1).f32(29, o.af0);
    w.f32(33, 2.0);
    // Offset 37 repeats the low eight bits of the issue number at offset 11, so the two agree
    // whenever the ephemeris changes.
    w.u8(37, iodc & 0xFFu).u8(38, 0).f32(39, 20.5).f32(43, 4.5e-9).f64(47, m0);
    w.f32(55, 1.2e-6).f64(59, o.ecc).f32(67, 8.1e-6).f64(71, o.sqrt_a).f32(79, toe);
    w.f32(83, -5.6e-8).f64(87, o.omega0).f32(95, 1.3e-7).f64(99, o.incl).f32(107, 220.0);
    w.f64(111, o.arg_perigee).f32(119, o.omega_dot).f32(123, 1.1e-10);
    w.f64(127, o.sqrt_a * o.sqrt_a).f64(135, mean_motion(o));
    w.f64(143, std::sqrt(1.0 - o.ecc * o.ecc));
    // Same correction as in the almanac block, but taken at toe, since that is this block's
    // reference time.
    w.f64(151, o.omega0 - kEarthRate * toe).f64(159, o.omega_dot - kEarthRate);
    return 167;
}

} // namespace

// The result is the number of valid bytes in out. Types 3, 4 and 5 ignore prn; an unknown type or
// an absent satellite gives 0.
std::size_t make_block(const Receiver& rx, std::uint8_t type, int prn,
                       std::array<std::uint8_t, 255>& out) {
    // Type 4 starts writing at offset 8 and type 5 at 13; the bytes before them are sent as the
    // zeros set here.
    out.fill(0);
    BlockWriter w{out};
    const bool one_sat = type == 1 || type == 2 || type == 6;
    // The range test must come first, because prn - 1 is used as an index right after it.
    if (one_sat && (prn < 1 || prn > kMaxSats || !rx.sky.sats[prn - 1u].present))
        return 0;
    // Blocks that belong to no single satellite take their week and reference time from the first
    // entry.
    const Orbit& o = rx.sky.sats[one_sat ? prn - 1u : 0u].orbit;
    switch (type) {
    case 1: { // subframe words as broadcast, 8 words of 24 bits
        // Scaled by 2 to the 21st and truncated: an eccentricity of 0.01 becomes 20971.
        const auto e = static_cast<std::uint32_t>(o.ecc * 2097152.0);
        const auto sa = static_cast<std::uint32_t>(o.sqrt_a * 2048.0);
        const std::array<std::uint32_t, 8> words{
            (static_cast<std::uint32_t>(prn) << 16) | (e & 0xFFFF),
            static_cast<std::uint32_t>(o.toa / 4096.0) << 16,
            sa & 0xFFFFFF,
            static_cast<std::uint32_t>(o.omega0 * 1e6) & 0xFFFFFF,
            static_cast<std::uint32_t>(o.arg_perigee * 1e6) & 0xFFFFFF,
            static_cast<std::uint32_t>(o.m0 * 1e6) & 0xFFFFFF,
            static_cast<std::uint32_t>(o.af0 * 1e9) & 0xFFFFFF,
            0};
        // High byte first: the word 0x123456 goes out as 12 34 56.
        for (std::size_t k = 0; k < words.size(); ++k)
            for (std::size_t j = 0; j < 3; ++j)
                out[3 * k + j] = static_cast<std::uint8_t>(words[k] >> (16 - 8 * j));
        return 24;
    }
    case 2: return almanac_block(rx, o, w);
    case 3:
        w.u8(0, wire_week(rx, o.week) & 0xFFu);
        // PRN k + 1 sits at offset 1 + k. The codes must match those of enc_49, which reports the
        // same health.
        for (unsigned k = 0; k < 32; ++k)
            w.u8(1 + k, rx.sky.sats[k].present ? 0x00 : 0x3F);
        w.u8(33, static_cast<unsigned>(o.toa / 4096.0));
        w.u8(34, static_cast<unsigned>(o.toa / 4096.0));
        w.i16(35, wire_week(rx, o.week));
        return 37;
    case 4:
        for (unsigned k = 0; k < 8; ++k)
            w.f32(8 + 4 * k, kIono[k]);
        return 40;
    case 5: {
        const LeapFields l = leap_fields(rx);
        w.f64(13, kA0).f32(21, kA1).i16(25, l.dt_ls).f32(27, 405504.0);
        // Both weeks pass through wire_week, so they are shortened alike on a receiver that sends
        // 10-bit weeks.
        w.i16(31, wire_week(rx, o.week))
            .i16(33, wire_week(rx, static_cast<std::uint16_t>(l.wn_lsf)));
        w.i16(35, l.dn).i16(37, l.dt_lsf);
        return 39;
    }
    case 6: return ephemeris_block(rx, prn, o, w);
    default: return 0;
    }
}

// The caller must have checked prn, since it indexes the satellite table directly.
Pkt enc_40(const Receiver& rx, int prn) {
    const Orbit& o = rx.sky.sats[static_cast<std::size_t>(prn - 1)].orbit;
    Pkt p(0x40);
    p.u8(0, static_cast<unsigned>(prn)).f32(1, o.toa - 3600.0).i16(5, wire_week(rx, o.week));
    p.f32(7, o.ecc).f32(11, o.toa).f32(15, o.incl).f32(19, o.omega_dot).f32(23, o.sqrt_a);
    p.f32(27, o.omega0).f32(31, o.arg_perigee).f32(35, o.m0);
    return p;
}

Pkt enc_48(const Receiver& rx) {
    static constexpr char kMsg[] = "ZORVAN GPS NOMINAL    ";
    // The text is 22 characters padded with blanks, plus the terminator, which is not sent. A
    // message of another length stops the build.
    static_assert(sizeof kMsg == 23);
    Pkt p(0x48);
    p.bytes(0, {reinterpret_cast<const std::uint8_t*>(kMsg), 22});
    (void)rx;
    return p;
}

Pkt enc_49(const Receiver& rx) {
    Pkt p(0x49);
    for (unsigned k = 0; k < 32; ++k)
        p.u8(k, rx.sky.sats[k].present ? 0x00 : 0x3F);
    return p;
}

// Carries the values of block type 5, packed from offset 0; a change to one belongs in the other
// too.
Pkt enc_4F(const Receiver& rx) {
    const Orbit& o = rx.sky.sats[0].orbit;
    Pkt p(0x4F);
    const LeapFields l = leap_fields(rx);
    p.f64(0, kA0).f32(8, kA1).i16(12, l.dt_ls).f32(14, 405504.0);
    p.i16(18, wire_week(rx, o.week)).i16(20, wire_week(rx, static_cast<std::uint16_t>(l.wn_lsf)));
    p.i16(22, l.dn).i16(24, l.dt_lsf);
    return p;
}

// The length travels in one byte, so a block may hold at most 255 bytes.
Pkt enc_58_data(std::uint8_t type, std::uint8_t prn, std::span<const std::uint8_t> block) {
    Pkt p(0x58);
    p.u8(0, 2).u8(1, type).u8(2, prn).u8(3, static_cast<unsigned>(block.size()));
    p.bytes(4, block);
    return p;
}

Pkt enc_58_op(std::uint8_t op, std::uint8_t type, std::uint8_t prn) {
    Pkt p(0x58);
    p.u8(0, op).u8(1, type).u8(2, prn);
    return p;
}

} // namespace sim
