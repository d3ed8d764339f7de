// Encoders of the receiver configuration reports.
#include "sim_encode.h"

namespace sim {

// The fields are packed with no padding: the code byte pushes the four floats to offsets 1, 5, 9
// and 13. Inserting a field means renumbering all that follow it.
Pkt enc_4C(const Receiver& rx) {
    const Settings& s = rx.cur;
    Pkt p(0x4C);
    p.u8(0, s.dyn_code).f32(1, s.elev_mask).f32(5, s.cno_mask).f32(9, s.dop_mask);
    p.f32(13, s.dop_switch);
    return p;
}

// Code type 3 selects the disabled list; any other value selects health_ignored, yet byte 0 echoes
// the caller's value unchanged.
Pkt enc_59(const Receiver& rx, std::uint8_t code_type) {
    const std::uint32_t list = code_type == 3 ? rx.cur.disabled : rx.cur.health_ignored;
    Pkt p(0x59);
    p.u8(0, code_type);
    // Bit k of the list becomes byte 1 + k, so a list of 0x5 puts ones in bytes 1 and 3 and zeros
    // in the other 30.
    for (unsigned k = 0; k < 32; ++k)
        p.u8(1 + k, (list >> k) & 1u);
    return p;
}

Pkt enc_6E(const Receiver& rx, std::uint8_t subcode) {
    Pkt p(0x6E);
    // Only subcode 1 carries the settings. Any other subcode is echoed with two zero bytes, so the
    // reply keeps its length.
    const bool ours = subcode == 1;
    p.u8(0, subcode).u8(1, ours ? rx.cur.meas_enable : 0).u8(2, ours ? rx.cur.meas_interval : 0);
    return p;
}

Pkt enc_70(const Receiver& rx) {
    const Settings& s = rx.cur;
    Pkt p(0x70);
    p.u8(0, s.dyn_filter).u8(1, s.static_filter).u8(2, s.alt_filter).u8(3, s.filter_extra);
    return p;
}

Pkt enc_72(const Receiver& rx) {
    const auto& f = rx.cur.pos_filt;
    Pkt p(0x72);
    // The enable word comes from pos_filter, the rest from pos_filt. The chr values go out as
    // 16-bit integers and sit between the floats, so offsets step by 2 or 4.
    p.i16(0, rx.cur.pos_filter).f32(2, f.flt1);
    p.i16(6, f.chr1).i16(8, f.chr2).i16(10, f.chr3).i16(12, f.chr4);
    p.f32(14, f.flt2).f32(18, f.flt3).f32(22, f.flt4).f32(26, f.flt5).i16(30, f.chr5);
    return p;
}

Pkt enc_74(const Receiver& rx) {
    Pkt p(0x74);
    p.f32(0, rx.cur.alt_filter_parm);
    return p;
}

Pkt enc_78(const Receiver& rx) {
    Pkt p(0x78);
    p.i16(0, rx.cur.dgps_max_age);
    return p;
}

Pkt enc_89(const Receiver& rx) {
    Pkt p(0x89);
    p.u8(0, rx.cur.sens_mode).u8(1, rx.cur.sens_after_reset);
    return p;
}

Pkt enc_BB(const Receiver& rx, std::uint8_t subcode) {
    const Settings& s = rx.cur;
    // The age has one byte here, while enc_78 sends it as 16 bits. Clamping stops it wrapping: 300
    // is sent as 255 and -1 as 0.
    const unsigned age = s.dgps_max_age < 0 ? 0 : (s.dgps_max_age > 255 ? 255 : s.dgps_max_age);
    Pkt p(0xBB);
    p.size(40).u8(0, subcode).u8(1, s.operating_mode).u8(2, s.dgps_mode).u8(3, s.dyn_code);
    // Both layouts share bytes 0 to 3 and the 40-byte size. Subcode 0 packs the rest from byte 4,
    // the others spread the same values from byte 6, so a new setting needs an offset in each
    // branch.
    if (subcode == 0) {
        p.u8(4, s.trackmode).f32(5, s.elev_mask).f32(9, s.cno_mask).f32(13, s.dop_mask);
        p.f32(17, s.dop_switch).u8(21, age);
    } else {
        p.u8(6, s.trackmode).f32(15, s.elev_mask).f32(19, s.cno_mask).f32(23, s.dop_mask);
        p.f32(27, s.dop_switch).u8(35, age);
    }
    return p;
}

Pkt enc_8F15(const Receiver& rx) {
    Pkt p(0x8F);
    p.u8(0, 0x15).i16(1, rx.cur.datum_index);
    // Five doubles follow the 16-bit index, at offsets 3, 11, 19, 27 and 35.
    for (unsigned k = 0; k < 5; ++k)
        p.f64(3 + 8 * k, rx.cur.datum_coeffs[k]);
    return p;
}

Pkt enc_8F19(const Receiver& rx) {
    Pkt p(0x8F);
    p.u8(0, 0x19).u8(1, 0).u8(2, rx.cur.utm ? 'E' : 'D');
    return p;
}

Pkt enc_8F24(const Receiver& rx) {
    Pkt p(0x8F);
    p.u8(0, 0x24).i16(1, rx.cur.shutdown_in).i16(3, rx.cur.shutdown_len);
    return p;
}

Pkt enc_8F25(const Receiver& rx) {
    Pkt p(0x8F);
    p.u8(0, 0x25).u16(1, rx.cur.lp_mode_mask);
    return p;
}

Pkt enc_8F26(std::int32_t result) {
    Pkt p(0x8F);
    p.u8(0, 0x26).i32(1, result);
    return p;
}

Pkt enc_8F27(const Receiver& rx) {
    Pkt p(0x8F);
    // The size is set explicitly because the last field written ends at byte 6, short of the 14
    // bytes sent.
    p.size(14).u8(0, 0x27).u32(1, rx.cur.st_period).i16(5, rx.cur.st_awake);
    return p;
}

Pkt enc_8FA9(const Receiver& rx) {
    const Settings& s = rx.cur;
    Pkt p(0x8F);
    p.u8(0, 0xA9).u8(1, s.survey_enable).u8(2, s.survey_save);
    p.i32(3, static_cast<std::int32_t>(s.survey_limit)).u32(7, 0);
    return p;
}

} // namespace sim
