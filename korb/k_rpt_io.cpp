// I/O, port and output configuration reports: parse operations and their report-table adapters.
#include "k_rpt_io.h"

#include "k_codec.h"
#include "k_rpt_fields.h"

#include <cstring>

namespace korb {
namespace {

using console::bGetDouble;
using console::bGetLong;
using console::bGetShort;
using console::bGetSingle;
using field::at;

// The six fields of the old port-configuration form, starting at data byte `first`.
void old_port_config(const KORBPKT& rpt, std::size_t first, std::uint8_t& tx_baud_index,
                     std::uint8_t& rx_baud_index, std::uint8_t& char_format_index,
                     std::uint8_t& stop_bits, std::uint8_t& tx_mode_index,
                     std::uint8_t& rx_mode_index) {
    tx_baud_index = rpt.buf[first];
    rx_baud_index = rpt.buf[first + 1];
    char_format_index = rpt.buf[first + 2];
    stop_bits = rpt.buf[first + 3] == 7 ? 1 : 2;
    tx_mode_index = rpt.buf[first + 4];
    rx_mode_index = rpt.buf[first + 5];
}

std::uint16_t get_u16(const KORBPKT& rpt, std::size_t offset) {
    return static_cast<std::uint16_t>(bGetShort(at(rpt, offset)));
}

// The fields both 0x8F-4A forms share.
void pps_characteristics(const KORBPKT& rpt, std::uint8_t& pps_enabled, std::uint8_t& pps_timebase,
                         std::uint8_t& pos_polarity, double& pps_offset,
                         float& bias_unc_threshold) {
    pps_enabled = rpt.buf[1];
    pps_timebase = rpt.buf[2];
    pos_polarity = rpt.buf[3];
    pps_offset = bGetDouble(at(rpt, 4));
    bias_unc_threshold = bGetSingle(at(rpt, 12));
}

} // namespace

std::int16_t rpt_0x3D(const KORBPKT& rpt, std::uint8_t& tx_baud_index, std::uint8_t& rx_baud_index,
                      std::uint8_t& char_format_index, std::uint8_t& stop_bits,
                      std::uint8_t& tx_mode_index, std::uint8_t& rx_mode_index) {
    if (rpt.len != 6)
        return 1;
    old_port_config(rpt, 0, tx_baud_index, rx_baud_index, char_format_index, stop_bits,
                    tx_mode_index, rx_mode_index);
    return 0;
}

std::int16_t rpt_0x8F03(const KORBPKT& rpt, std::uint8_t& tx_baud_index,
                        std::uint8_t& rx_baud_index, std::uint8_t& char_format_index,
                        std::uint8_t& stop_bits, std::uint8_t& tx_mode_index,
                        std::uint8_t& rx_mode_index) {
    if (rpt.len != 7)
        return 1;
    old_port_config(rpt, 1, tx_baud_index, rx_baud_index, char_format_index, stop_bits,
                    tx_mode_index, rx_mode_index);
    return 0;
}

std::int16_t rpt_0xBC(const KORBPKT& rpt, std::uint8_t& port_num, std::uint8_t& in_baud,
                      std::uint8_t& out_baud, std::uint8_t& data_bits, std::uint8_t& parity,
                      std::uint8_t& stop_bits, std::uint8_t& flow_control,
                      std::uint8_t& protocols_in, std::uint8_t& protocols_out,
                      std::uint8_t& reserved) {
    if (rpt.len != 10)
        return 1;
    port_num = rpt.buf[0];
    in_baud = rpt.buf[1];
    out_baud = rpt.buf[2];
    data_bits = rpt.buf[3];
    parity = rpt.buf[4];
    stop_bits = rpt.buf[5];
    flow_control = rpt.buf[6];
    protocols_in = rpt.buf[7];
    protocols_out = rpt.buf[8];
    reserved = rpt.buf[9];
    return 0;
}

std::int16_t rpt_0x55(const KORBPKT& rpt, std::uint8_t& pos_code, std::uint8_t& vel_code,
                      std::uint8_t& time_code, std::uint8_t& aux_code) {
    if (rpt.len != 4)
        return 1;
    pos_code = rpt.buf[0];
    vel_code = rpt.buf[1];
    time_code = rpt.buf[2];
    aux_code = rpt.buf[3];
    return 0;
}

std::int16_t rpt_0x7B(const KORBPKT& rpt, std::uint8_t& subcode, std::uint8_t& nmea_interval,
                      std::uint32_t& nmea_mask) {
    if (rpt.len != 6)
        return 1;
    subcode = rpt.buf[0];
    if (subcode != 0)
        return 1;
    nmea_interval = rpt.buf[1];
    // Read signed, kept as the bit pattern.
    nmea_mask = static_cast<std::uint32_t>(bGetLong(at(rpt, 2)));
    return 0;
}

std::int16_t rpt_0x7F(const KORBPKT& rpt, std::uint8_t& subcode, std::uint8_t& Flags,
                      std::uint16_t& toh_offset, std::uint16_t& AL_period, std::uint16_t& CP_period,
                      std::uint16_t& ID_period, std::uint16_t& LN_period, std::uint16_t& PV_period,
                      std::uint16_t& ST_period, std::uint16_t& TM_period, std::uint16_t& VR_period,
                      std::array<char, 4>& VehicleID) {
    if (rpt.len != 24)
        return 1;
    subcode = rpt.buf[0];
    Flags = rpt.buf[1];
    toh_offset = get_u16(rpt, 2);
    AL_period = get_u16(rpt, 4);
    CP_period = get_u16(rpt, 6);
    ID_period = get_u16(rpt, 8);
    LN_period = get_u16(rpt, 10);
    PV_period = get_u16(rpt, 12);
    ST_period = get_u16(rpt, 14);
    TM_period = get_u16(rpt, 16);
    VR_period = get_u16(rpt, 18);
    std::memcpy(VehicleID.data(), at(rpt, 20), VehicleID.size());
    return 0;
}

std::int16_t rpt_0x8F40(const KORBPKT& rpt, std::uint8_t& Flags, std::uint8_t& HeartBeatSentence,
                        std::int16_t& TopOfHourOffset, std::int16_t& Frequency,
                        std::array<char, 4>& VehicleID) {
    if (rpt.len != 11)
        return 1;
    Flags = rpt.buf[1];
    HeartBeatSentence = rpt.buf[2];
    TopOfHourOffset = bGetShort(at(rpt, 3));
    Frequency = bGetShort(at(rpt, 5));
    std::memcpy(VehicleID.data(), at(rpt, 7), VehicleID.size());
    return 0;
}

std::int16_t rpt_0x8F4A_20(const KORBPKT& rpt, std::uint8_t& pps_enabled,
                           std::uint8_t& pps_timebase, std::uint8_t& pos_polarity,
                           double& pps_offset, float& bias_unc_threshold,
                           std::int32_t& pps_frequency) {
    if (rpt.len != 20)
        return 1;
    pps_characteristics(rpt, pps_enabled, pps_timebase, pos_polarity, pps_offset,
                        bias_unc_threshold);
    pps_frequency = bGetLong(at(rpt, 16));
    return 0;
}

std::int16_t rpt_0x8F4A_16(const KORBPKT& rpt, std::uint8_t& pps_enabled,
                           std::uint8_t& pps_timebase, std::uint8_t& pos_polarity,
                           double& pps_offset, float& bias_unc_threshold) {
    if (rpt.len != 16)
        return 1;
    pps_characteristics(rpt, pps_enabled, pps_timebase, pos_polarity, pps_offset,
                        bias_unc_threshold);
    return 0;
}

std::int16_t rpt_0x8F4E(const KORBPKT& rpt, std::uint8_t& pps_output) {
    if (rpt.len != 2)
        return 1;
    pps_output = rpt.buf[1];
    return 0;
}

std::int16_t rpt_0x8FA5(const KORBPKT& rpt, std::uint8_t& mask_byte_2) {
    if (rpt.len != 5)
        return 1;
    mask_byte_2 = rpt.buf[2];
    return 0;
}

// ---- Report-table adapters ----------------------------------------------------------------

namespace rows {
namespace {

void emit_old_port_config(FieldSink& s, std::uint8_t tx_baud_index, std::uint8_t rx_baud_index,
                          std::uint8_t char_format_index, std::uint8_t stop_bits,
                          std::uint8_t tx_mode_index, std::uint8_t rx_mode_index) {
    s.integer("tx_baud_index", tx_baud_index);
    s.integer("rx_baud_index", rx_baud_index);
    s.integer("char_format_index", char_format_index);
    s.integer("stop_bits", stop_bits);
    s.integer("tx_mode_index", tx_mode_index);
    s.integer("rx_mode_index", rx_mode_index);
}

void emit_pps(FieldSink& s, std::uint8_t pps_enabled, std::uint8_t pps_timebase,
              std::uint8_t pos_polarity, double pps_offset, float bias_unc_threshold) {
    s.integer("pps_enabled", pps_enabled);
    s.integer("pps_timebase", pps_timebase);
    s.integer("pos_polarity", pos_polarity);
    s.real("pps_offset", pps_offset);
    s.single("bias_unc_threshold", bias_unc_threshold);
}

} // namespace

int decode_0x3D(const KORBPKT& pkt, FieldSink& s) {
    std::uint8_t tx, rx, fmt, stop, txm, rxm;
    if (rpt_0x3D(pkt, tx, rx, fmt, stop, txm, rxm) != 0)
        return 1;
    emit_old_port_config(s, tx, rx, fmt, stop, txm, rxm);
    return 0;
}

int decode_0x8F03(const KORBPKT& pkt, FieldSink& s) {
    std::uint8_t tx, rx, fmt, stop, txm, rxm;
    if (rpt_0x8F03(pkt, tx, rx, fmt, stop, txm, rxm) != 0)
        return 1;
    emit_old_port_config(s, tx, rx, fmt, stop, txm, rxm);
    return 0;
}

int decode_0xBC(const KORBPKT& pkt, FieldSink& s) {
    std::uint8_t port_num, in_baud, out_baud, data_bits, parity, stop_bits, flow_control,
        protocols_in, protocols_out, reserved;
    if (rpt_0xBC(pkt, port_num, in_baud, out_baud, data_bits, parity, stop_bits, flow_control,
                 protocols_in, protocols_out, reserved) != 0)
        return 1;
    s.integer("port_num", port_num);
    s.integer("in_baud", in_baud);
    s.integer("out_baud", out_baud);
    s.integer("data_bits", data_bits);
    s.integer("parity", parity);
    s.integer("stop_bits", stop_bits);
    s.integer("flow_control", flow_control);
    s.integer("protocols_in", protocols_in);
    s.integer("protocols_out", protocols_out);
    s.integer("reserved", reserved);
    return 0;
}

int decode_0x55(const KORBPKT& pkt, FieldSink& s) {
    std::uint8_t pos_code, vel_code, time_code, aux_code;
    if (rpt_0x55(pkt, pos_code, vel_code, time_code, aux_code) != 0)
        return 1;
    s.integer("pos_code", pos_code);
    s.integer("vel_code", vel_code);
    s.integer("time_code", time_code);
    s.integer("aux_code", aux_code);
    return 0;
}

int decode_0x7B(const KORBPKT& pkt, FieldSink& s) {
    std::uint8_t subcode, nmea_interval;
    std::uint32_t nmea_mask;
    if (rpt_0x7B(pkt, subcode, nmea_interval, nmea_mask) != 0)
        return 1;
    s.integer("subcode", subcode);
    s.integer("nmea_interval", nmea_interval);
    s.integer("nmea_mask", nmea_mask);
    return 0;
}

int decode_0x7F(const KORBPKT& pkt, FieldSink& s) {
    std::uint8_t subcode, Flags;
    std::uint16_t toh, al, cp, id, ln, pv, st, tm, vr;
    std::array<char, 4> VehicleID;
    if (rpt_0x7F(pkt, subcode, Flags, toh, al, cp, id, ln, pv, st, tm, vr, VehicleID) != 0)
        return 1;
    s.integer("subcode", subcode);
    s.integer("Flags", Flags);
    s.integer("toh_offset", toh);
    s.integer("AL_period", al);
    s.integer("CP_period", cp);
    s.integer("ID_period", id);
    s.integer("LN_period", ln);
    s.integer("PV_period", pv);
    s.integer("ST_period", st);
    s.integer("TM_period", tm);
    s.integer("VR_period", vr);
    field::put_chars(s, "VehicleID", VehicleID);
    return 0;
}

int decode_0x8F40(const KORBPKT& pkt, FieldSink& s) {
    std::uint8_t Flags, HeartBeatSentence;
    std::int16_t TopOfHourOffset, Frequency;
    std::array<char, 4> VehicleID;
    if (rpt_0x8F40(pkt, Flags, HeartBeatSentence, TopOfHourOffset, Frequency, VehicleID) != 0)
        return 1;
    s.integer("Flags", Flags);
    s.integer("HeartBeatSentence", HeartBeatSentence);
    s.integer("TopOfHourOffset", TopOfHourOffset);
    s.integer("Frequency", Frequency);
    field::put_chars(s, "VehicleID", VehicleID);
    return 0;
}

int decode_0x8F4A_20(const KORBPKT& pkt, FieldSink& s) {
    std::uint8_t en, tb, pol;
    double offset;
    float thr;
    std::int32_t freq;
    if (rpt_0x8F4A_20(pkt, en, tb, pol, offset, thr, freq) != 0)
        return 1;
    emit_pps(s, en, tb, pol, offset, thr);
    s.integer("pps_frequency", freq);
    return 0;
}

int decode_0x8F4A_16(const KORBPKT& pkt, FieldSink& s) {
    std::uint8_t en, tb, pol;
    double offset;
    float thr;
    if (rpt_0x8F4A_16(pkt, en, tb, pol, offset, thr) != 0)
        return 1;
    emit_pps(s, en, tb, pol, offset, thr);
    return 0;
}

int decode_0x8F4E(const KORBPKT& pkt, FieldSink& s) {
    std::uint8_t pps_output;
    if (rpt_0x8F4E(pkt, pps_output) != 0)
        return 1;
    s.integer("pps_output", pps_output);
    return 0;
}

int decode_0x8FA5(const KORBPKT& pkt, FieldSink& s) {
    std::uint8_t mask_byte_2;
    if (rpt_0x8FA5(pkt, mask_byte_2) != 0)
        return 1;
    s.integer("mask_byte_2", mask_byte_2);
    return 0;
}

} // namespace rows
} // namespace korb
