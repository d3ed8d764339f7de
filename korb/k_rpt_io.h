// Parse operations of the I/O, port and output configuration reports, and their rows of the report
// table.
#pragma once

#include "k_report_row.h"
#include "k_struct.h"

#include <array>
#include <cstdint>

namespace korb {

// Each operation returns 0 when the report was decoded, 1 when it was rejected; a rejected
// report writes no output unless its comment says otherwise.

// 0x3D channel A configuration (old form), 6 bytes; stop_bits is 1 for code 7, else 2.
std::int16_t rpt_0x3D(const KORBPKT& rpt, std::uint8_t& tx_baud_index, std::uint8_t& rx_baud_index,
                      std::uint8_t& char_format_index, std::uint8_t& stop_bits,
                      std::uint8_t& tx_mode_index, std::uint8_t& rx_mode_index);
// 0x8F-03 channel B configuration (old form), 7 bytes; as 0x3D after the subcode.
std::int16_t rpt_0x8F03(const KORBPKT& rpt, std::uint8_t& tx_baud_index,
                        std::uint8_t& rx_baud_index, std::uint8_t& char_format_index,
                        std::uint8_t& stop_bits, std::uint8_t& tx_mode_index,
                        std::uint8_t& rx_mode_index);
// 0xBC receiver serial port configuration, 10 bytes.
std::int16_t rpt_0xBC(const KORBPKT& rpt, std::uint8_t& port_num, std::uint8_t& in_baud,
                      std::uint8_t& out_baud, std::uint8_t& data_bits, std::uint8_t& parity,
                      std::uint8_t& stop_bits, std::uint8_t& flow_control,
                      std::uint8_t& protocols_in, std::uint8_t& protocols_out,
                      std::uint8_t& reserved);
// 0x55 I/O options, 4 bytes.
std::int16_t rpt_0x55(const KORBPKT& rpt, std::uint8_t& pos_code, std::uint8_t& vel_code,
                      std::uint8_t& time_code, std::uint8_t& aux_code);
// 0x7B NMEA parameters, 6 bytes. With the right length and a non-zero subcode only subcode is
// written.
std::int16_t rpt_0x7B(const KORBPKT& rpt, std::uint8_t& subcode, std::uint8_t& nmea_interval,
                      std::uint32_t& nmea_mask);
// 0x7F LEXO parameters, 24 bytes; VehicleID is four characters, not terminated.
std::int16_t rpt_0x7F(const KORBPKT& rpt, std::uint8_t& subcode, std::uint8_t& Flags,
                      std::uint16_t& toh_offset, std::uint16_t& AL_period, std::uint16_t& CP_period,
                      std::uint16_t& ID_period, std::uint16_t& LN_period, std::uint16_t& PV_period,
                      std::uint16_t& ST_period, std::uint16_t& TM_period, std::uint16_t& VR_period,
                      std::array<char, 4>& VehicleID);
// 0x8F-40 LEXO configuration (extended form), 11 bytes.
std::int16_t rpt_0x8F40(const KORBPKT& rpt, std::uint8_t& Flags, std::uint8_t& HeartBeatSentence,
                        std::int16_t& TopOfHourOffset, std::int16_t& Frequency,
                        std::array<char, 4>& VehicleID);
// 0x8F-4A PPS characteristics, 20-byte form (with the PPS frequency).
std::int16_t rpt_0x8F4A_20(const KORBPKT& rpt, std::uint8_t& pps_enabled,
                           std::uint8_t& pps_timebase, std::uint8_t& pos_polarity,
                           double& pps_offset, float& bias_unc_threshold,
                           std::int32_t& pps_frequency);
// 0x8F-4A PPS characteristics, 16-byte form.
std::int16_t rpt_0x8F4A_16(const KORBPKT& rpt, std::uint8_t& pps_enabled,
                           std::uint8_t& pps_timebase, std::uint8_t& pos_polarity,
                           double& pps_offset, float& bias_unc_threshold);
// 0x8F-4E PPS output condition, 2 bytes.
std::int16_t rpt_0x8F4E(const KORBPKT& rpt, std::uint8_t& pps_output);
// 0x8F-A5 packet broadcast masks, 5 bytes: only the second mask byte is read.
std::int16_t rpt_0x8FA5(const KORBPKT& rpt, std::uint8_t& mask_byte_2);

namespace rows {
int decode_0x3D(const KORBPKT&, FieldSink&);
int decode_0x55(const KORBPKT&, FieldSink&);
int decode_0x7B(const KORBPKT&, FieldSink&);
int decode_0x7F(const KORBPKT&, FieldSink&);
int decode_0xBC(const KORBPKT&, FieldSink&);
int decode_0x8F03(const KORBPKT&, FieldSink&);
int decode_0x8F40(const KORBPKT&, FieldSink&);
int decode_0x8F4A_20(const KORBPKT&, FieldSink&);
int decode_0x8F4A_16(const KORBPKT&, FieldSink&);
int decode_0x8F4E(const KORBPKT&, FieldSink&);
int decode_0x8FA5(const KORBPKT&, FieldSink&);
} // namespace rows

// The two 0x8F-4A forms share a subcode and are told apart by their lengths.
inline constexpr std::array<ReportRow, 11> kIoRows{{
    {0x3D, kNoSubcode, LengthRule::exact(6), rows::decode_0x3D, "rpt_0x3D"},
    {0x55, kNoSubcode, LengthRule::exact(4), rows::decode_0x55, "rpt_0x55"},
    {0x7B, kNoSubcode, LengthRule::exact(6), rows::decode_0x7B, "rpt_0x7B"},
    {0x7F, kNoSubcode, LengthRule::exact(24), rows::decode_0x7F, "rpt_0x7F"},
    {0xBC, kNoSubcode, LengthRule::exact(10), rows::decode_0xBC, "rpt_0xBC"},
    {0x8F, 0x03, LengthRule::exact(7), rows::decode_0x8F03, "rpt_0x8F03"},
    {0x8F, 0x40, LengthRule::exact(11), rows::decode_0x8F40, "rpt_0x8F40"},
    {0x8F, 0x4A, LengthRule::exact(20), rows::decode_0x8F4A_20, "rpt_0x8F4A_20"},
    {0x8F, 0x4A, LengthRule::exact(16), rows::decode_0x8F4A_16, "rpt_0x8F4A_16"},
    {0x8F, 0x4E, LengthRule::exact(2), rows::decode_0x8F4E, "rpt_0x8F4E", true},
    {0x8F, 0xA5, LengthRule::exact(5), rows::decode_0x8FA5, "rpt_0x8FA5", true},
}};

} // namespace korb
