// Parse operations of the I/O, port and output configuration reports, and their rows of the report
// table.
#pragma once

#include "k_record.h"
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

// ---- Records: the outputs of each parse operation, in output order -------------------------

// 0x3D and 0x8F-03: the same outputs, the older port configuration.
struct RptOldPortConfig {
    // Zeroed because a rejected report leaves the outputs alone: a fresh record then reads as six
    // zeros, while a reused one still holds the previous report. Test the return value before
    // using the members.
    std::uint8_t tx_baud_index{};
    std::uint8_t rx_baud_index{};
    std::uint8_t char_format_index{};
    // A count after a decode, not the code from the report: code 7 gives 1 and code 3, for
    // example, gives 2.
    std::uint8_t stop_bits{};
    std::uint8_t tx_mode_index{};
    std::uint8_t rx_mode_index{};
    bool operator==(const RptOldPortConfig&) const = default;
};
// The members appear in declaration order, which is also the output order of the parse operations.
// A member added to the struct has to be added here and in both forwarding overloads below;
// operator== picks it up by itself.
KORB_FIELDS(RptOldPortConfig, tx_baud_index, rx_baud_index, char_format_index, stop_bits,
            tx_mode_index, rx_mode_index)
using Rpt3D = RptOldPortConfig;
using Rpt8F03 = RptOldPortConfig;
// Rpt3D and Rpt8F03 are one type, so a record does not tell which report filled it; only the
// function name separates the two decoders.
inline std::int16_t rpt_0x3D(const KORBPKT& rpt, Rpt3D& r) {
    // Six separate outputs select the field overload, so this is no recursion. They share one type
    // and a swapped pair would still compile; keep the order of the declaration.
    return rpt_0x3D(rpt, r.tx_baud_index, r.rx_baud_index, r.char_format_index, r.stop_bits,
                    r.tx_mode_index, r.rx_mode_index);
}
inline std::int16_t rpt_0x8F03(const KORBPKT& rpt, Rpt8F03& r) {
    // The subcode makes this report one byte longer than 0x3D but has no member, so both reports
    // fill the same six values.
    return rpt_0x8F03(rpt, r.tx_baud_index, r.rx_baud_index, r.char_format_index, r.stop_bits,
                      r.tx_mode_index, r.rx_mode_index);
}

// Ten one-byte members match the ten-byte report. The reserved byte is kept too and takes part in
// operator==, so two records that differ only there compare unequal.
struct RptBC {
    std::uint8_t port_num{};
    std::uint8_t in_baud{};
    std::uint8_t out_baud{};
    std::uint8_t data_bits{};
    std::uint8_t parity{};
    std::uint8_t stop_bits{};
    std::uint8_t flow_control{};
    std::uint8_t protocols_in{};
    std::uint8_t protocols_out{};
    std::uint8_t reserved{};
    bool operator==(const RptBC&) const = default;
};
KORB_FIELDS(RptBC, port_num, in_baud, out_baud, data_bits, parity, stop_bits, flow_control,
            protocols_in, protocols_out, reserved)
inline std::int16_t rpt_0xBC(const KORBPKT& rpt, RptBC& r) {
    // All ten arguments are std::uint8_t references, so the compiler cannot notice in_baud and
    // out_baud, or protocols_in and protocols_out, being exchanged.
    return rpt_0xBC(rpt, r.port_num, r.in_baud, r.out_baud, r.data_bits, r.parity, r.stop_bits,
                    r.flow_control, r.protocols_in, r.protocols_out, r.reserved);
}

struct Rpt55 {
    std::uint8_t pos_code{};
    std::uint8_t vel_code{};
    std::uint8_t time_code{};
    std::uint8_t aux_code{};
    bool operator==(const Rpt55&) const = default;
};
KORB_FIELDS(Rpt55, pos_code, vel_code, time_code, aux_code)
inline std::int16_t rpt_0x55(const KORBPKT& rpt, Rpt55& r) {
    return rpt_0x55(rpt, r.pos_code, r.vel_code, r.time_code, r.aux_code);
}

// After a report of the right length with a non-zero subcode, subcode is new but the other two
// members keep what they held: zeros in a fresh record, the last report's values in a reused one.
// Use them only after a return of 0.
struct Rpt7B {
    std::uint8_t subcode{};
    std::uint8_t nmea_interval{};
    std::uint32_t nmea_mask{};
    bool operator==(const Rpt7B&) const = default;
};
KORB_FIELDS(Rpt7B, subcode, nmea_interval, nmea_mask)
inline std::int16_t rpt_0x7B(const KORBPKT& rpt, Rpt7B& r) {
    return rpt_0x7B(rpt, r.subcode, r.nmea_interval, r.nmea_mask);
}

// The sizes add up to the report's 24 bytes: two single bytes, nine 16-bit values and four
// characters, 2 + 18 + 4.
struct Rpt7F {
    std::uint8_t subcode{};
    std::uint8_t Flags{};
    std::uint16_t toh_offset{};
    std::uint16_t AL_period{};
    std::uint16_t CP_period{};
    std::uint16_t ID_period{};
    std::uint16_t LN_period{};
    std::uint16_t PV_period{};
    std::uint16_t ST_period{};
    std::uint16_t TM_period{};
    std::uint16_t VR_period{};
    // Read it with an explicit length of 4; taken as a C string it could run past the array.
    // operator== compares all four characters.
    std::array<char, 4> VehicleID{};
    bool operator==(const Rpt7F&) const = default;
};
KORB_FIELDS(Rpt7F, subcode, Flags, toh_offset, AL_period, CP_period, ID_period, LN_period,
            PV_period, ST_period, TM_period, VR_period, VehicleID)
inline std::int16_t rpt_0x7F(const KORBPKT& rpt, Rpt7F& r) {
    // The nine 16-bit references stand in a row, so a mismatch with the declaration would put a
    // period into the wrong member without a compile error.
    return rpt_0x7F(rpt, r.subcode, r.Flags, r.toh_offset, r.AL_period, r.CP_period, r.ID_period,
                    r.LN_period, r.PV_period, r.ST_period, r.TM_period, r.VR_period, r.VehicleID);
}

// The subcode is not kept: one byte for it plus 1 + 1 + 2 + 2 + 4 gives the 11 of the report.
struct Rpt8F40 {
    std::uint8_t Flags{};
    std::uint8_t HeartBeatSentence{};
    // Signed here, while toh_offset of 0x7F is unsigned: the same 16 bits 0xFFFF mean -1 here and
    // 65535 there.
    std::int16_t TopOfHourOffset{};
    std::int16_t Frequency{};
    std::array<char, 4> VehicleID{};
    bool operator==(const Rpt8F40&) const = default;
};
KORB_FIELDS(Rpt8F40, Flags, HeartBeatSentence, TopOfHourOffset, Frequency, VehicleID)
inline std::int16_t rpt_0x8F40(const KORBPKT& rpt, Rpt8F40& r) {
    return rpt_0x8F40(rpt, r.Flags, r.HeartBeatSentence, r.TopOfHourOffset, r.Frequency,
                      r.VehicleID);
}

// Subcode, three single bytes, a double, a float and a 32-bit integer make 1 + 3 + 8 + 4 + 4 = 20.
// In memory the double usually forces padding after the three bytes, so the struct cannot be laid
// over the report buffer.
struct Rpt8F4A_20 {
    std::uint8_t pps_enabled{};
    std::uint8_t pps_timebase{};
    std::uint8_t pos_polarity{};
    double pps_offset{};
    float bias_unc_threshold{};
    // These are the four bytes that the 16-byte form lacks. Rpt8F4A_16 omits the member instead of
    // leaving it zero, so the type itself shows that no frequency was reported.
    std::int32_t pps_frequency{};
    // Floating-point members compare by value: a NaN in pps_offset or bias_unc_threshold makes a
    // record unequal even to itself.
    bool operator==(const Rpt8F4A_20&) const = default;
};
KORB_FIELDS(Rpt8F4A_20, pps_enabled, pps_timebase, pos_polarity, pps_offset, bias_unc_threshold,
            pps_frequency)
inline std::int16_t rpt_0x8F4A_20(const KORBPKT& rpt, Rpt8F4A_20& r) {
    return rpt_0x8F4A_20(rpt, r.pps_enabled, r.pps_timebase, r.pos_polarity, r.pps_offset,
                         r.bias_unc_threshold, r.pps_frequency);
}

struct Rpt8F4A_16 {
    std::uint8_t pps_enabled{};
    std::uint8_t pps_timebase{};
    std::uint8_t pos_polarity{};
    double pps_offset{};
    float bias_unc_threshold{};
    bool operator==(const Rpt8F4A_16&) const = default;
};
KORB_FIELDS(Rpt8F4A_16, pps_enabled, pps_timebase, pos_polarity, pps_offset, bias_unc_threshold)
inline std::int16_t rpt_0x8F4A_16(const KORBPKT& rpt, Rpt8F4A_16& r) {
    return rpt_0x8F4A_16(rpt, r.pps_enabled, r.pps_timebase, r.pos_polarity, r.pps_offset,
                         r.bias_unc_threshold);
}

struct Rpt8F4E {
    std::uint8_t pps_output{};
    bool operator==(const Rpt8F4E&) const = default;
};
KORB_FIELDS(Rpt8F4E, pps_output)
inline std::int16_t rpt_0x8F4E(const KORBPKT& rpt, Rpt8F4E& r) {
    return rpt_0x8F4E(rpt, r.pps_output);
}

// One member for a five-byte report: the other mask bytes are dropped at the decode, so a caller
// that needs them has to read the packet.
struct Rpt8FA5 {
    std::uint8_t mask_byte_2{};
    bool operator==(const Rpt8FA5&) const = default;
};
KORB_FIELDS(Rpt8FA5, mask_byte_2)
inline std::int16_t rpt_0x8FA5(const KORBPKT& rpt, Rpt8FA5& r) {
    return rpt_0x8FA5(rpt, r.mask_byte_2);
}

// The two 0x8F-4A forms share a subcode and are told apart by their lengths.
template <typename Sink>
inline constexpr std::array<BasicReportRow<Sink>, 11> kIoRowsOf{{
    {0x3D, kNoSubcode, LengthRule::exact(6), record::decode<Rpt3D, rpt_0x3D, Sink>, "rpt_0x3D"},
    {0x55, kNoSubcode, LengthRule::exact(4), record::decode<Rpt55, rpt_0x55, Sink>, "rpt_0x55"},
    {0x7B, kNoSubcode, LengthRule::exact(6), record::decode<Rpt7B, rpt_0x7B, Sink>, "rpt_0x7B"},
    {0x7F, kNoSubcode, LengthRule::exact(24), record::decode<Rpt7F, rpt_0x7F, Sink>, "rpt_0x7F"},
    {0xBC, kNoSubcode, LengthRule::exact(10), record::decode<RptBC, rpt_0xBC, Sink>, "rpt_0xBC"},
    {0x8F, 0x03, LengthRule::exact(7), record::decode<Rpt8F03, rpt_0x8F03, Sink>, "rpt_0x8F03"},
    {0x8F, 0x40, LengthRule::exact(11), record::decode<Rpt8F40, rpt_0x8F40, Sink>, "rpt_0x8F40"},
    {0x8F, 0x4A, LengthRule::exact(20), record::decode<Rpt8F4A_20, rpt_0x8F4A_20, Sink>,
     "rpt_0x8F4A_20"},
    {0x8F, 0x4A, LengthRule::exact(16), record::decode<Rpt8F4A_16, rpt_0x8F4A_16, Sink>,
     "rpt_0x8F4A_16"},
    {0x8F, 0x4E, LengthRule::exact(2), record::decode<Rpt8F4E, rpt_0x8F4E, Sink>, "rpt_0x8F4E",
     true},
    {0x8F, 0xA5, LengthRule::exact(5), record::decode<Rpt8FA5, rpt_0x8FA5, Sink>, "rpt_0x8FA5",
     true},
}};
inline constexpr auto& kIoRows = kIoRowsOf<FieldSink>;

} // namespace korb
