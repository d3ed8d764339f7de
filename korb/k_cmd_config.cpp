// Builders of the configuration commands: queries and set forms of the stored settings.
#include "k_fill.h"
#include "k_format.h"

namespace korb {

using detail::Fill;

namespace {
// Turns receiver settings into command packets. Each builder starts a Fill on the caller's packet
// with the command code, directly or through a sibling builder, and chained calls add the data
// fields, so the order of the calls is the order of the bytes. Query and set forms share a code
// and differ in their data: 0x35 alone asks, 0x35 with four bytes sets. Under codes such as 0x8E
// and 0x7A the first data byte is a subcode that the builder fixes itself. Arguments are not
// range-checked here, so callers must pass values that the receiver accepts.
constexpr float kNoChange = -1.0f; // 0x2C: a float of -1 leaves that parameter as it is

// The six serial setting bytes that 0x3D and 0x8E-03 share.
void channel_settings(Fill& f, std::uint8_t baud_out, std::uint8_t baud_inp, std::uint8_t char_code,
                      std::uint8_t stopbitcode, std::uint8_t output_mode, std::uint8_t input_mode) {
    // The output rate comes before the input rate. All six arguments have the same type, so the
    // compiler will not notice a swapped pair.
    f.u8(baud_out).u8(baud_inp).u8(char_code).u8(stopbitcode).u8(output_mode).u8(input_mode);
}

} // namespace

void cmd_0x22(KORBPKT& cmd, std::uint8_t nav_mode) {
    Fill(cmd, 0x22).u8(nav_mode);
}
// This query is a set form whose four floats all say "no change"; dyn_code goes out as 0. It
// therefore carries 17 data bytes, as cmd_0x2Cs does, and not an empty body.
void cmd_0x2Cq(KORBPKT& cmd) {
    cmd_0x2Cs(cmd, 0, kNoChange, kNoChange, kNoChange, kNoChange);
}
void cmd_0x2Cs(KORBPKT& cmd, std::uint8_t dyn_code, float elev_mask, float snr, float pdop_mask,
               float pdop_switch) {
    Fill(cmd, 0x2C).u8(dyn_code).sgl(elev_mask).sgl(snr).sgl(pdop_mask).sgl(pdop_switch);
}
void cmd_0x35q(KORBPKT& cmd) {
    Fill(cmd, 0x35);
}
void cmd_0x35s(KORBPKT& cmd, std::uint8_t pos_code, std::uint8_t vel_code, std::uint8_t time_code,
               std::uint8_t opts_code) {
    Fill(cmd, 0x35).u8(pos_code).u8(vel_code).u8(time_code).u8(opts_code);
}
void cmd_0x3Dq(KORBPKT& cmd) {
    Fill(cmd, 0x3D);
}
void cmd_0x3Ds(KORBPKT& cmd, std::uint8_t baud_out, std::uint8_t baud_inp, std::uint8_t char_code,
               std::uint8_t stopbitcode, std::uint8_t output_mode, std::uint8_t input_mode) {
    // channel_settings takes a Fill&, which a temporary cannot bind to, so the Fill needs a name
    // here.
    Fill f(cmd, 0x3D);
    channel_settings(f, baud_out, baud_inp, char_code, stopbitcode, output_mode, input_mode);
}
// The 0xFF in the mode byte is what marks the query, so cmd_0x62s with dgps_mode 0xFF builds this
// same packet.
void cmd_0x62q(KORBPKT& cmd) {
    Fill(cmd, 0x62).u8(0xFF);
}
void cmd_0x62s(KORBPKT& cmd, std::uint8_t dgps_mode) {
    Fill(cmd, 0x62).u8(dgps_mode);
}
void cmd_0x69q(KORBPKT& cmd) {
    Fill(cmd, 0x69);
}
void cmd_0x69s(KORBPKT& cmd, std::uint8_t new_mode) {
    Fill(cmd, 0x69).u8(new_mode).u8(0xFF);
}
void cmd_0x6Eq(KORBPKT& cmd, std::uint8_t subcode) {
    Fill(cmd, 0x6E).u8(subcode);
}
// Has the three-byte shape of cmd_0x6Es, with 0 instead of 1 after the subcode and a zero where
// the interval would be. The query stops after the subcode.
void cmd_0x6Ed(KORBPKT& cmd, std::uint8_t subcode) {
    Fill(cmd, 0x6E).u8(subcode).u8(0).u8(0);
}
void cmd_0x6Es(KORBPKT& cmd, std::uint8_t subcode, std::uint8_t interval) {
    Fill(cmd, 0x6E).u8(subcode).u8(1).u8(interval);
}
void cmd_0x70q(KORBPKT& cmd) {
    Fill(cmd, 0x70);
}
void cmd_0x70s(KORBPKT& cmd, std::uint8_t dyn_switch, std::uint8_t static_switch,
               std::uint8_t alt_switch, std::uint8_t extra) {
    Fill(cmd, 0x70).u8(dyn_switch).u8(static_switch).u8(alt_switch).u8(extra);
}
void cmd_0x71q(KORBPKT& cmd) {
    Fill(cmd, 0x71);
}
// Only the low byte of pf is sent: 0x0102 goes out as 0x02, and -1 as 0xFF. The fields follow the
// packet layout, with four single bytes between the first float and the other four, 26 data bytes
// in all; regrouping the calls by type would change the packet.
void cmd_0x71s(KORBPKT& cmd, std::int16_t pf, const KORB_POS_FILT_PARMS& params) {
    Fill(cmd, 0x71)
        .u8(static_cast<std::uint8_t>(pf & 0xFF))
        .sgl(params.flt1)
        .u8(params.chr1)
        .u8(params.chr2)
        .u8(params.chr3)
        .u8(params.chr4)
        .sgl(params.flt2)
        .sgl(params.flt3)
        .sgl(params.flt4)
        .sgl(params.flt5)
        .u8(params.chr5);
}
void cmd_0x73q(KORBPKT& cmd) {
    Fill(cmd, 0x73);
}
void cmd_0x73s(KORBPKT& cmd, float time_constant) {
    Fill(cmd, 0x73).sgl(time_constant);
}
// Sends a time constant of 1, not the default; cmd_0x73c is the form that sends the default of 0.
void cmd_0x73d(KORBPKT& cmd) {
    cmd_0x73s(cmd, 1.0f);
}
void cmd_0x73c(KORBPKT& cmd) {
    cmd_0x73s(cmd, 0.0f); // the receiver's default
}
void cmd_0x77q(KORBPKT& cmd) {
    Fill(cmd, 0x77);
}
void cmd_0x77s(KORBPKT& cmd, std::int16_t maxage) {
    Fill(cmd, 0x77).i16(maxage);
}
void cmd_0x7A_0q(KORBPKT& cmd) {
    Fill(cmd, 0x7A).u8(0);
}
// Six data bytes: the fixed subcode 0, one interval byte and the 32-bit mask. The query sends the
// subcode alone.
void cmd_0x7A_0s(KORBPKT& cmd, std::uint8_t nmea_interval, std::uint32_t nmea_mask) {
    Fill(cmd, 0x7A).u8(0).u8(nmea_interval).u32(nmea_mask);
}
void cmd_0x7Eq(KORBPKT& cmd) {
    Fill(cmd, 0x7E);
}
// After a fixed zero byte and the flags come nine 16-bit values and the four ID characters, 24
// data bytes in all. The fixed-size span makes the caller supply exactly four characters, so a
// string literal of four letters does not fit: its terminator makes it five.
void cmd_0x7Es(KORBPKT& cmd, std::uint8_t flags, std::uint16_t toh_offset, std::uint16_t AL_period,
               std::uint16_t CP_period, std::uint16_t ID_period, std::uint16_t LN_period,
               std::uint16_t PV_period, std::uint16_t ST_period, std::uint16_t TM_period,
               std::uint16_t VR_period, std::span<const char, 4> VehicleID) {
    Fill(cmd, 0x7E)
        .u8(0)
        .u8(flags)
        .u16(toh_offset)
        .u16(AL_period)
        .u16(CP_period)
        .u16(ID_period)
        .u16(LN_period)
        .u16(PV_period)
        .u16(ST_period)
        .u16(TM_period)
        .u16(VR_period)
        .chars(VehicleID.data(), VehicleID.size());
}
void cmd_0xBBq(KORBPKT& cmd, std::uint8_t subcode) {
    Fill(cmd, 0xBB).u8(subcode);
}
// Written field by field with the zero gaps in place: the same 40 bytes as clearing first.
void cmd_0xBBs(KORBPKT& cmd, const KORB_RCVR_CFG& cfg) {
    Fill f(cmd, 0xBB);
    // The subcode picks one of two layouts that hold the shared settings at different places:
    // counting from 0, elev_mask starts at data byte 5 for subcode 0 and at 15 for subcode 3.
    if (cfg.bSubcode == 0) {
        f.u8(0).u8(cfg.operating_mode).u8(cfg.dgps_mode).u8(cfg.dyn_code).u8(0);
        f.sgl(cfg.elev_mask).sgl(cfg.cno_mask).sgl(cfg.dop_mask).sgl(cfg.dop_switch);
        // 5 leading bytes, 16 of floats, the age limit and 18 zeros make 40. A field added here
        // must take its size out of the padding.
        f.u8(cfg.dgps_age_limit).repeat(0, 18);
    } else if (cfg.bSubcode == 3) {
        // This layout also carries trackmode, at data byte 6. The parts add up as 6 + 1 + 8 + 16 +
        // 4 + 1 + 4 = 40.
        f.u8(3).u8(cfg.operating_mode).u8(cfg.dgps_mode).u8(cfg.dyn_code).repeat(0, 2);
        f.u8(cfg.trackmode).repeat(0, 8);
        f.sgl(cfg.elev_mask).sgl(cfg.cno_mask).sgl(cfg.dop_mask).sgl(cfg.dop_switch);
        f.repeat(0, 4).u8(cfg.dgps_age_limit).repeat(0, 4);
    } else {
        // The length stays 40, but the subcode is not copied: with bSubcode 1 the first data byte
        // is still 0.
        f.repeat(0, 40);
    }
}
void cmd_0xBCq(KORBPKT& cmd, std::uint8_t port_num) {
    Fill(cmd, 0xBC).u8(port_num);
}
// Here the input rate precedes the output rate, the reverse of cmd_0x3Ds and cmd_0x8E03s. Take
// care when moving arguments between them.
void cmd_0xBCs(KORBPKT& cmd, std::uint8_t port_num, std::uint8_t in_baud, std::uint8_t out_baud,
               std::uint8_t data_bits, std::uint8_t parity, std::uint8_t stop_bits,
               std::uint8_t flow_control, std::uint8_t protocols_in, std::uint8_t protocols_out,
               std::uint8_t reserved) {
    Fill(cmd, 0xBC)
        .u8(port_num)
        .u8(in_baud)
        .u8(out_baud)
        .u8(data_bits)
        .u8(parity)
        .u8(stop_bits)
        .u8(flow_control)
        .u8(protocols_in)
        .u8(protocols_out)
        .u8(reserved);
}
void cmd_0x8E03q(KORBPKT& cmd) {
    Fill(cmd, 0x8E).u8(0x03);
}
void cmd_0x8E03s(KORBPKT& cmd, std::uint8_t baud_out, std::uint8_t baud_inp, std::uint8_t char_code,
                 std::uint8_t stopbitcode, std::uint8_t output_mode, std::uint8_t input_mode) {
    Fill f(cmd, 0x8E);
    // The subcode must go in before the shared settings, giving seven data bytes where 0x3D has
    // six.
    f.u8(0x03);
    channel_settings(f, baud_out, baud_inp, char_code, stopbitcode, output_mode, input_mode);
}
void cmd_0x8E15q(KORBPKT& cmd) {
    Fill(cmd, 0x8E).u8(0x15);
}
// Selects a datum by index, with a zero byte ahead of it: index 6 gives the data bytes 15 00 06 in
// hex.
void cmd_0x8E15s(KORBPKT& cmd, std::uint8_t datum_index) {
    Fill(cmd, 0x8E).u8(0x15).u8(0).u8(datum_index);
}
// Shares subcode 0x15 with the index form but sends five doubles, so the data is 1 + 5 * 8 = 41
// bytes instead of 3.
void cmd_0x8E15s_2(KORBPKT& cmd, std::span<const double, 5> datum_coeffs) {
    Fill f(cmd, 0x8E);
    f.u8(0x15);
    for (double c : datum_coeffs)
        f.dbl(c);
}
void cmd_0x8E19q(KORBPKT& cmd) {
    Fill(cmd, 0x8E).u8(0x19);
}
// This pair switches with the letters 'E' and 'D', while the 0x20 pair below uses the numbers 1
// and 0.
void cmd_0x8E19e(KORBPKT& cmd) {
    Fill(cmd, 0x8E).u8(0x19).u8('E');
}
void cmd_0x8E19d(KORBPKT& cmd) {
    Fill(cmd, 0x8E).u8(0x19).u8('D');
}
void cmd_0x8E20q(KORBPKT& cmd) {
    Fill(cmd, 0x8E).u8(0x20);
}
void cmd_0x8E20d(KORBPKT& cmd) {
    Fill(cmd, 0x8E).u8(0x20).u8(0);
}
void cmd_0x8E20e(KORBPKT& cmd) {
    Fill(cmd, 0x8E).u8(0x20).u8(1);
}
void cmd_0x8E24q(KORBPKT& cmd) {
    Fill(cmd, 0x8E).u8(0x24);
}
void cmd_0x8E24s(KORBPKT& cmd, std::int16_t shutdown_in, std::int16_t shutdown_len) {
    Fill(cmd, 0x8E).u8(0x24).i16(shutdown_in).i16(shutdown_len);
}
void cmd_0x8E25q(KORBPKT& cmd) {
    Fill(cmd, 0x8E).u8(0x25);
}
// mode_mask is this builder's own copy: clearing bit 1 never reaches the caller.
void cmd_0x8E25s(KORBPKT& cmd, std::uint16_t mode_mask) {
    // Bit 1 cannot be set through this builder: a mask of 0x0007 is sent as 0x0005. The cast
    // narrows the result back after the arithmetic was done in unsigned int.
    mode_mask = static_cast<std::uint16_t>(mode_mask & ~0x0002u);
    Fill(cmd, 0x8E).u8(0x25).u16(mode_mask);
}
void cmd_0x8E27q(KORBPKT& cmd) {
    Fill(cmd, 0x8E).u8(0x27);
}
// The seven trailing zeros are part of the packet: 1 + 4 + 2 + 7 = 14 data bytes.
void cmd_0x8E27s(KORBPKT& cmd, std::uint32_t ST_period, std::int16_t ST_awake_time) {
    Fill(cmd, 0x8E).u8(0x27).u32(ST_period).i16(ST_awake_time).repeat(0, 7);
}
void cmd_0x8E40q(KORBPKT& cmd) {
    Fill(cmd, 0x8E).u8(0x40);
}
void cmd_0x8E40s(KORBPKT& cmd, std::uint8_t Flags, std::uint8_t HeartBeatSentence,
                 std::int16_t TopOfHourOffset, std::int16_t Frequency,
                 std::span<const char, 4> VehicleID) {
    Fill(cmd, 0x8E)
        .u8(0x40)
        .u8(Flags)
        .u8(HeartBeatSentence)
        .i16(TopOfHourOffset)
        .i16(Frequency)
        .chars(VehicleID.data(), VehicleID.size());
}
void cmd_0x8E4Aq(KORBPKT& cmd) {
    Fill(cmd, 0x8E).u8(0x4A);
}
// The offset is a double and the uncertainty a float, so the data is 4 + 8 + 4 = 16 bytes;
// changing either type moves or resizes what follows.
void cmd_0x8E4As(KORBPKT& cmd, std::uint8_t PPSOnOff, std::uint8_t TimeBase, std::uint8_t Polarity,
                 double PPSOffset, float Uncertainty) {
    Fill(cmd, 0x8E).u8(0x4A).u8(PPSOnOff).u8(TimeBase).u8(Polarity).dbl(PPSOffset).sgl(Uncertainty);
}

} // namespace korb
