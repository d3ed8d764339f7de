// Parse operations of the receiver status, health and satellite reports, and their rows of the
// report table. Each returns 0 when it decoded the report and 1 when it rejected it; on 1 no
// output is written except where a declaration says so.
#pragma once

#include "k_report_row.h"

#include <array>
#include <cstdint>

namespace korb {

// Entries of 0x47 that fit in a 256-byte packet: 5 x 51 + 1.
inline constexpr std::size_t kMaxSnrEntries = 51;
// Satellites a 0x6D or 0x6F-01 can list.
inline constexpr std::size_t kMaxSelectedSvs = 12;

struct cph1_datablock_struct {
    std::uint8_t prn = 0;
    std::uint8_t flagbyte = 0;
    std::uint8_t reserved = 0;
    std::int8_t elev = 0;
    std::int16_t azim = 0;
    std::uint8_t signal_strength = 0; // units of 0.25
    double pseudorange = 0;
    double carrier_phase = 0;
    float Doppler = 0;
    bool operator==(const cph1_datablock_struct&) const = default;
};

struct cph1_msg_struct {
    std::uint8_t subcode = 0;
    std::uint8_t preamble = 0;
    std::uint16_t length = 0; // data bytes after the subcode byte
    double receive_time = 0;  // milliseconds of the week
    double clock_offset = 0;  // milliseconds
    std::uint8_t numsvs = 0;
    std::array<cph1_datablock_struct, kMaxSelectedSvs> db{};
    std::uint16_t checksum = 0; // copied, not verified
    std::uint8_t postamble = 0;
    bool operator==(const cph1_msg_struct&) const = default;
};

std::int16_t rpt_0x45(const KORBPKT& rpt, std::uint8_t& major_nav_version,
                      std::uint8_t& minor_nav_version, std::uint8_t& nav_day,
                      std::uint8_t& nav_month, std::uint8_t& nav_year,
                      std::uint8_t& major_dsp_version, std::uint8_t& minor_dsp_version,
                      std::uint8_t& dsp_day, std::uint8_t& dsp_month, std::uint8_t& dsp_year);
std::int16_t rpt_0x46(const KORBPKT& rpt, std::uint8_t& status_code, std::uint8_t& error_code);
// Rejects unless len = 5 x nsvs + 1; fills nsvs entries.
std::int16_t rpt_0x47(const KORBPKT& rpt, std::uint8_t& nsvs,
                      std::array<std::uint8_t, kMaxSnrEntries>& sv_prn,
                      std::array<float, kMaxSnrEntries>& snr);
std::int16_t rpt_0x4B(const KORBPKT& rpt, std::uint8_t& machine_id, std::uint8_t& status_1,
                      std::uint8_t& status_2);
std::int16_t rpt_0x4D(const KORBPKT& rpt, float& osc_offset);
std::int16_t rpt_0x4E(const KORBPKT& rpt, std::uint8_t& response);
std::int16_t rpt_0x5A(const KORBPKT& rpt, std::uint8_t& sv_prn, float& sample_length,
                      float& signal_level, float& code_phase, float& Doppler, double& time_of_fix);
std::int16_t rpt_0x5B(const KORBPKT& rpt, std::uint8_t& sv_prn, std::uint8_t& sv_health,
                      std::uint8_t& sv_iode, std::uint8_t& fit_interval_flag,
                      float& time_of_collection, float& time_of_eph, float& sv_accy);
// slot and chan count from 1; channel bits equal to 16 give chan 2.
std::int16_t rpt_0x5C(const KORBPKT& rpt, std::uint8_t& sv_prn, std::uint8_t& slot,
                      std::uint8_t& chan, std::uint8_t& acq_flag, std::uint8_t& eph_flag,
                      float& signal_level, float& time_of_last_msmt, float& elev, float& azim,
                      std::uint8_t& old_msmt_flag, std::uint8_t& integer_msec_flag,
                      std::uint8_t& bad_data_flag, std::uint8_t& data_collect_flag);
// Writes nsvs (bits 7-4 of the mode byte) before its tests, whenever the mode byte is present;
// rejects nsvs above 12 and len other than 17 + nsvs.
std::int16_t rpt_0x6D(const KORBPKT& rpt, std::uint8_t& manual_mode, std::uint8_t& nsvs,
                      std::uint8_t& ndim, std::array<std::int8_t, kMaxSelectedSvs>& sv_prn,
                      float& pdop, float& hdop, float& vdop, float& tdop);
// Rejects a packet shorter than the fixed part (24 bytes) untouched; otherwise writes `length`
// first, then rejects len other than length + 1, numsvs above 12, or blocks that would run
// into the three trailing bytes. Blocks beyond numsvs are left as they were.
std::int16_t rpt_0x6F01(const KORBPKT& rpt, cph1_msg_struct& msg);
std::int16_t rpt_0x82(const KORBPKT& rpt, std::uint8_t& diff_mode);
std::int16_t rpt_0x85(const KORBPKT& rpt, std::uint8_t& sv_prn, std::uint8_t& summary_status,
                      std::uint8_t& station_health, std::uint8_t& SV_UDRE_parm, std::uint8_t& iode1,
                      std::uint8_t& iode2, float& z_cnt_tow, float& range_corr,
                      float& range_rate_corr, float& delta_range_corr);

namespace detail {
int decode_0x45(const KORBPKT&, FieldSink&);
int decode_0x46(const KORBPKT&, FieldSink&);
int decode_0x47(const KORBPKT&, FieldSink&);
int decode_0x4B(const KORBPKT&, FieldSink&);
int decode_0x4D(const KORBPKT&, FieldSink&);
int decode_0x4E(const KORBPKT&, FieldSink&);
int decode_0x5A(const KORBPKT&, FieldSink&);
int decode_0x5B(const KORBPKT&, FieldSink&);
int decode_0x5C(const KORBPKT&, FieldSink&);
int decode_0x6D(const KORBPKT&, FieldSink&);
int decode_0x6F01(const KORBPKT&, FieldSink&);
int decode_0x82(const KORBPKT&, FieldSink&);
int decode_0x85(const KORBPKT&, FieldSink&);
} // namespace detail

inline constexpr std::array<ReportRow, 13> kStatusRows{{
    {0x45, kNoSubcode, LengthRule::exact(10), detail::decode_0x45, "rpt_0x45"},
    {0x46, kNoSubcode, LengthRule::exact(2), detail::decode_0x46, "rpt_0x46"},
    {0x47, kNoSubcode, LengthRule::range(1, 256), detail::decode_0x47, "rpt_0x47"},
    {0x4B, kNoSubcode, LengthRule::exact(3), detail::decode_0x4B, "rpt_0x4B"},
    {0x4D, kNoSubcode, LengthRule::exact(4), detail::decode_0x4D, "rpt_0x4D"},
    {0x4E, kNoSubcode, LengthRule::exact(1), detail::decode_0x4E, "rpt_0x4E"},
    {0x5A, kNoSubcode, LengthRule::exact(25), detail::decode_0x5A, "rpt_0x5A"},
    {0x5B, kNoSubcode, LengthRule::exact(16), detail::decode_0x5B, "rpt_0x5B"},
    {0x5C, kNoSubcode, LengthRule::exact(24), detail::decode_0x5C, "rpt_0x5C"},
    {0x6D, kNoSubcode, LengthRule::range(17, 29), detail::decode_0x6D, "rpt_0x6D"},
    {0x6F, 0x01, LengthRule::range(24, 256), detail::decode_0x6F01, "rpt_0x6F01"},
    {0x82, kNoSubcode, LengthRule::exact(1), detail::decode_0x82, "rpt_0x82"},
    {0x85, kNoSubcode, LengthRule::exact(22), detail::decode_0x85, "rpt_0x85"},
}};

} // namespace korb
