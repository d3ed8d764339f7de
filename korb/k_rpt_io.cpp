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
    // Reads six bytes from first on, so the caller's exact length must be first + 6: 6 for 0x3D,
    // which starts at 0, and 7 for 0x8F-03, where the subcode takes byte 0.
    tx_baud_index = rpt.buf[first];
    rx_baud_index = rpt.buf[first + 1];
    char_format_index = rpt.buf[first + 2];
    // The report holds a code, not a count: 7 becomes 1 stop bit and every other value, 0
    // included, becomes 2, so an unexpected code is not rejected.
    stop_bits = rpt.buf[first + 3] == 7 ? 1 : 2;
    tx_mode_index = rpt.buf[first + 4];
    rx_mode_index = rpt.buf[first + 5];
}

std::uint16_t get_u16(const KORBPKT& rpt, std::size_t offset) {
    // The cast keeps the 16 bits and only changes how they are read: 0xFFFF, which bGetShort
    // returns as -1, becomes 65535. Of the field helpers only at is imported, so calls in this
    // namespace use this function and not field::get_u16.
    return static_cast<std::uint16_t>(bGetShort(at(rpt, offset)));
}

// The fields both 0x8F-4A forms share.
void pps_characteristics(const KORBPKT& rpt, std::uint8_t& pps_enabled, std::uint8_t& pps_timebase,
                         std::uint8_t& pos_polarity, double& pps_offset,
                         float& bias_unc_threshold) {
    // Starts at byte 1, after the subcode. The double fills bytes 4 to 11 and the single 12 to 15,
    // so the shared part ends where the 16-byte form does, and both callers have tested at least
    // that much.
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
    // Same six fields as 0x3D, one byte later because of the subcode.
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
    // Input comes before output in this report, while the old port form stores tx before rx. The
    // values are raw bytes: stop_bits is not converted here as old_port_config does, so the two
    // reports' stop_bits cannot be compared directly.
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
    // subcode has been written by now, so a 6-byte report with subcode 1 returns 1 with that
    // output changed and nmea_interval and nmea_mask untouched.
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
    // Two single bytes, nine 16-bit fields and a 4-character ID: 2 + 9 * 2 + 4 = 24.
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
    // Copies four raw characters and adds no terminator, so VehicleID must be used with its size
    // and not as a C string.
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
    // Signed here, while 0x7F reads its toh_offset unsigned: the bytes FF FF give -1 in this
    // report and 65535 in that one.
    TopOfHourOffset = bGetShort(at(rpt, 3));
    Frequency = bGetShort(at(rpt, 5));
    std::memcpy(VehicleID.data(), at(rpt, 7), VehicleID.size());
    return 0;
}

std::int16_t rpt_0x8F4A_20(const KORBPKT& rpt, std::uint8_t& pps_enabled,
                           std::uint8_t& pps_timebase, std::uint8_t& pos_polarity,
                           double& pps_offset, float& bias_unc_threshold,
                           std::int32_t& pps_frequency) {
    // The two 0x8F-4A forms share a subcode and differ in length. Each tests its own length even
    // after the table has chosen a row, so an 18-byte packet is rejected by whichever form gets
    // it.
    if (rpt.len != 20)
        return 1;
    pps_characteristics(rpt, pps_enabled, pps_timebase, pos_polarity, pps_offset,
                        bias_unc_threshold);
    // The one field the 16-byte form lacks; it fills bytes 16 to 19.
    pps_frequency = bGetLong(at(rpt, 16));
    return 0;
}

std::int16_t rpt_0x8F4A_16(const KORBPKT& rpt, std::uint8_t& pps_enabled,
                           std::uint8_t& pps_timebase, std::uint8_t& pos_polarity,
                           double& pps_offset, float& bias_unc_threshold) {
    if (rpt.len != 16)
        return 1;
    // Without a frequency output, a caller handling both forms has to know which one decoded the
    // packet.
    pps_characteristics(rpt, pps_enabled, pps_timebase, pos_polarity, pps_offset,
                        bias_unc_threshold);
    return 0;
}

std::int16_t rpt_0x8F4E(const KORBPKT& rpt, std::uint8_t& pps_output) {
    if (rpt.len != 2)
        return 1;
    // Byte 0 is the subcode; the value after it is passed on without a range test.
    pps_output = rpt.buf[1];
    return 0;
}

std::int16_t rpt_0x8FA5(const KORBPKT& rpt, std::uint8_t& mask_byte_2) {
    if (rpt.len != 5)
        return 1;
    // Only this byte of the five is output; the others count just toward the length.
    mask_byte_2 = rpt.buf[2];
    return 0;
}

} // namespace korb
