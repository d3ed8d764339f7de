// Encoders of the I/O, port and output configuration reports.
#include "sim_encode.h"

#include "sim_ports.h"

namespace sim {

namespace {

// Translates the port settings to the old codes once, then writes them as six bytes from off. The
// offset lets enc_3D start at 0 and enc_8F03 at 1, after its subcode.
Pkt& put_old_port(Pkt& p, std::size_t off, const PortConfig& c) {
    const OldPortCodes o = to_old_codes(c);
    return p.u8(off, o.tx_baud)
        .u8(off + 1, o.rx_baud)
        .u8(off + 2, o.char_code)
        .u8(off + 3, o.stop_code)
        .u8(off + 4, o.tx_mode)
        .u8(off + 5, o.rx_mode);
}

} // namespace

Pkt enc_3D(const Receiver& rx) {
    Pkt p(0x3D);
    // The helper returns a reference to the local p; returning Pkt by value copies it before p is
    // destroyed.
    return put_old_port(p, 0, rx.cur.port[0]);
}

Pkt enc_8F03(const Receiver& rx) {
    Pkt p(0x8F);
    p.u8(0, 0x03);
    return put_old_port(p, 1, rx.cur.port[1]);
}

Pkt enc_BC(const Receiver& rx, std::uint8_t port) {
    // Ports above 1 select port 0. Byte 0 applies the same rule, so a request for port 5 yields a
    // reply that names port 0 and holds its settings.
    const PortConfig& c = rx.cur.port[port > 1 ? 0 : port];
    Pkt p(0xBC);
    p.u8(0, port > 1 ? 0 : port).u8(1, c.in_baud).u8(2, c.out_baud).u8(3, c.data_bits);
    p.u8(4, c.parity).u8(5, c.stop_bits).u8(6, c.flow_control).u8(7, c.protocols_in);
    p.u8(8, c.protocols_out).u8(9, c.reserved);
    return p;
}

Pkt enc_55(const Receiver& rx) {
    const Settings& s = rx.cur;
    Pkt p(0x55);
    p.u8(0, s.pos_code).u8(1, s.vel_code).u8(2, s.time_code).u8(3, s.aux_code);
    return p;
}

Pkt enc_7B(const Receiver& rx) {
    Pkt p(0x7B);
    p.u8(0, 0).u8(1, rx.cur.nmea_interval).u32(2, rx.cur.nmea_mask);
    return p;
}

Pkt enc_7F(const Receiver& rx) {
    const Settings& s = rx.cur;
    Pkt p(0x7F);
    p.u8(0, 0).u8(1, s.lexo_flags).u16(2, s.toh_offset);
    // Eight 16-bit periods fill offsets 4 to 19, which is why vehicle_id starts at 20.
    for (unsigned k = 0; k < 8; ++k)
        p.u16(4 + 2 * k, s.lexo_periods[k]);
    p.bytes(20, s.vehicle_id);
    return p;
}

// Flags, toh_offset and vehicle_id are the same stored settings that enc_7F reports, so a change
// to them shows in both packets.
Pkt enc_8F40(const Receiver& rx) {
    const Settings& s = rx.cur;
    Pkt p(0x8F);
    p.u8(0, 0x40).u8(1, s.lexo_flags).u8(2, s.heartbeat).i16(3, static_cast<int>(s.toh_offset));
    p.i16(5, s.heartbeat_freq).bytes(7, s.vehicle_id);
    return p;
}

Pkt enc_8F4A(const Receiver& rx) {
    const Settings& s = rx.cur;
    Pkt p(0x8F);
    p.u8(0, 0x4A).u8(1, s.pps_enabled).u8(2, s.pps_timebase).u8(3, s.pps_polarity);
    // The double ends at byte 11 and the float at byte 15, so the optional frequency can follow at
    // 16 without moving any earlier field.
    p.f64(4, s.pps_offset).f32(12, s.bias_unc_threshold);
    // The navigation firmware adds the PPS frequency; the timing firmware sends the short form.
    if (rx.cfg.personality == Personality::Nav)
        p.i32(16, s.pps_frequency);
    return p;
}

Pkt enc_8F4E(const Receiver& rx) {
    Pkt p(0x8F);
    p.u8(0, 0x4E).u8(1, rx.cur.pps_output);
    return p;
}

Pkt enc_8FA5(const Receiver& rx) {
    Pkt p(0x8F);
    p.u8(0, 0xA5).u16(1, rx.cur.bcast_mask1).u16(3, rx.cur.bcast_mask2);
    return p;
}

} // namespace sim
