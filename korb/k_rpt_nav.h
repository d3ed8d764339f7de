// Parse operations of the navigation and time reports, and their rows of the report table.
// Each returns 0 when it decoded the report and 1 when the length does not fit; on 1 no output
// is written.
#pragma once

#include "k_report_row.h"

#include <array>
#include <cstdint>

namespace korb {

std::int16_t rpt_0x41(const KORBPKT& rpt, float& time_of_week, float& UTC_offset,
                      std::int16_t& week_num);
std::int16_t rpt_0x42(const KORBPKT& rpt, std::array<float, 3>& pos_ECEF, float& time_of_fix);
std::int16_t rpt_0x43(const KORBPKT& rpt, std::array<float, 3>& ECEF_vel, float& freq_offset,
                      float& time_of_fix);
std::int16_t rpt_0x4A(const KORBPKT& rpt, float& lat, float& lon, float& alt, float& clock_bias,
                      float& time_of_fix);
std::int16_t rpt_0x4A_2(const KORBPKT& rpt, float& alt, float& dummy, std::uint8_t& alt_flag);
std::int16_t rpt_0x54(const KORBPKT& rpt, float& clock_bias, float& freq_offset,
                      float& time_of_fix);
std::int16_t rpt_0x56(const KORBPKT& rpt, std::array<float, 3>& vel_ENU, float& freq_offset,
                      float& time_of_fix);
std::int16_t rpt_0x57(const KORBPKT& rpt, std::uint8_t& source_code, std::uint8_t& diag_code,
                      std::int16_t& week_num, float& time_of_fix);
std::int16_t rpt_0x83(const KORBPKT& rpt, std::array<double, 3>& ECEF_pos, double& clock_bias,
                      float& time_of_fix);
std::int16_t rpt_0x84(const KORBPKT& rpt, double& lat, double& lon, double& alt, double& clock_bias,
                      float& time_of_fix);
std::int16_t rpt_0x8F17(const KORBPKT& rpt, std::uint8_t& UTM_grid_letter,
                        std::int16_t& UTM_grid_number, float& UTM_northing_value,
                        float& UTM_easting_value, float& UTM_altitude, float& clock_bias,
                        float& time_of_fix);
std::int16_t rpt_0x8F18(const KORBPKT& rpt, std::uint8_t& UTM_grid_letter,
                        std::int16_t& UTM_grid_number, double& UTM_northing_value,
                        double& UTM_easting_value, double& UTM_altitude, double& clock_bias,
                        float& time_of_fix);
// Converts as it decodes: velocities in m/s, time in s, angles in radians (longitude wrapped
// into -pi..pi), altitude in m, datum_index = byte - 1, 10-bit IODCs.
std::int16_t rpt_0x8F20(const KORBPKT& rpt, std::uint8_t& subpacket_id, std::uint8_t& info,
                        double& lat, double& lon, double& alt, std::array<double, 3>& vel_enu,
                        double& time_of_fix, std::int16_t& week_num, std::uint8_t& nsvs,
                        std::array<std::uint8_t, 8>& sv_prn, std::array<std::uint16_t, 8>& sv_IODC,
                        std::int16_t& datum_index);
// Raw integers except TOW, which is whole seconds.
std::int16_t rpt_0x8F23(const KORBPKT& rpt, std::uint8_t& subpacket_id, std::uint32_t& TOW,
                        std::uint16_t& week, std::uint8_t& UTC_Offset, std::uint8_t& fix_type,
                        std::int32_t& lat, std::uint32_t& lon, std::int32_t& alt,
                        std::int16_t& east, std::int16_t& north, std::int16_t& up);
std::int16_t rpt_0x8FAB(const KORBPKT& rpt, std::uint32_t& time_of_week, std::uint16_t& week_num,
                        std::int16_t& UTC_offset, std::uint8_t& timing_flag, std::uint8_t& seconds,
                        std::uint8_t& minutes, std::uint8_t& hours, std::uint8_t& day,
                        std::uint8_t& month, std::uint16_t& year);
std::int16_t rpt_0x8FAC(const KORBPKT& rpt, std::uint8_t& receiver_mode,
                        std::uint8_t& survey_progress, std::uint16_t& minor_alarms,
                        std::uint8_t& decoding_status, float& bias, float& bias_rate, double& lat,
                        double& lon, double& alt, float& quantization_error,
                        std::uint8_t& pps_generated);

namespace detail {
int decode_0x41(const KORBPKT&, FieldSink&);
int decode_0x42(const KORBPKT&, FieldSink&);
int decode_0x43(const KORBPKT&, FieldSink&);
int decode_0x4A(const KORBPKT&, FieldSink&);
int decode_0x4A_2(const KORBPKT&, FieldSink&);
int decode_0x54(const KORBPKT&, FieldSink&);
int decode_0x56(const KORBPKT&, FieldSink&);
int decode_0x57(const KORBPKT&, FieldSink&);
int decode_0x83(const KORBPKT&, FieldSink&);
int decode_0x84(const KORBPKT&, FieldSink&);
int decode_0x8F17(const KORBPKT&, FieldSink&);
int decode_0x8F18(const KORBPKT&, FieldSink&);
int decode_0x8F20(const KORBPKT&, FieldSink&);
int decode_0x8F23(const KORBPKT&, FieldSink&);
int decode_0x8FAB(const KORBPKT&, FieldSink&);
int decode_0x8FAC(const KORBPKT&, FieldSink&);
} // namespace detail

// The two forms of 0x4A are told apart by length; the 20-byte form comes first so that any
// other length is rejected by it.
inline constexpr std::array<ReportRow, 16> kNavRows{{
    {0x41, kNoSubcode, LengthRule::exact(10), detail::decode_0x41, "rpt_0x41"},
    {0x42, kNoSubcode, LengthRule::exact(16), detail::decode_0x42, "rpt_0x42"},
    {0x43, kNoSubcode, LengthRule::exact(20), detail::decode_0x43, "rpt_0x43"},
    {0x4A, kNoSubcode, LengthRule::exact(20), detail::decode_0x4A, "rpt_0x4A"},
    {0x4A, kNoSubcode, LengthRule::exact(9), detail::decode_0x4A_2, "rpt_0x4A_2"},
    {0x54, kNoSubcode, LengthRule::exact(12), detail::decode_0x54, "rpt_0x54"},
    {0x56, kNoSubcode, LengthRule::exact(20), detail::decode_0x56, "rpt_0x56"},
    {0x57, kNoSubcode, LengthRule::exact(8), detail::decode_0x57, "rpt_0x57"},
    {0x83, kNoSubcode, LengthRule::exact(36), detail::decode_0x83, "rpt_0x83"},
    {0x84, kNoSubcode, LengthRule::exact(36), detail::decode_0x84, "rpt_0x84"},
    {0x8F, 0x17, LengthRule::exact(24), detail::decode_0x8F17, "rpt_0x8F17"},
    {0x8F, 0x18, LengthRule::exact(40), detail::decode_0x8F18, "rpt_0x8F18"},
    {0x8F, 0x20, LengthRule::either(56, 64), detail::decode_0x8F20, "rpt_0x8F20"},
    {0x8F, 0x23, LengthRule::exact(29), detail::decode_0x8F23, "rpt_0x8F23"},
    {0x8F, 0xAB, LengthRule::exact(17), detail::decode_0x8FAB, "rpt_0x8FAB", true},
    {0x8F, 0xAC, LengthRule::exact(68), detail::decode_0x8FAC, "rpt_0x8FAC", true},
}};

} // namespace korb
