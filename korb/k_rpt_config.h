// Parse operations of the receiver configuration reports, and their rows of the report table.
#pragma once

#include "k_report_row.h"
#include "k_struct.h"

#include <array>
#include <cstdint>

namespace korb {

// Each operation returns 0 when the report was decoded, 1 when it was rejected; a rejected
// report writes no output unless its comment says otherwise.

// 0x4C operating parameters, 17 bytes.
std::int16_t rpt_0x4C(const KORBPKT& rpt, std::uint8_t& dyn_code, float& el_mask, float& snr_mask,
                      float& dop_mask, float& dop_switch);
// 0x59 satellites disabled (code_type 3) or with health ignored (6), 33 bytes.
std::int16_t rpt_0x59(const KORBPKT& rpt, std::uint8_t& code_type,
                      std::array<std::uint8_t, 32>& status_code);
// 0x6E full-measurement packet controls, 3 bytes.
std::int16_t rpt_0x6E(const KORBPKT& rpt, std::uint8_t& subcode, std::uint8_t& enable,
                      std::uint8_t& interval);
// 0x70 filter switches, 4 bytes.
std::int16_t rpt_0x70(const KORBPKT& rpt, std::uint8_t& dyn_switch, std::uint8_t& static_switch,
                      std::uint8_t& alt_switch, std::uint8_t& extra);
// 0x72 position filter parameters, 32 bytes; the byte members are the low halves of 16-bit
// fields.
std::int16_t rpt_0x72(const KORBPKT& rpt, std::int16_t& pf, KORB_POS_FILT_PARMS& params);
// 0x74 altitude filter parameter, 4 bytes.
std::int16_t rpt_0x74(const KORBPKT& rpt, float& alt_filter_parm);
// 0x78 DGPS maximum age, 2 bytes.
std::int16_t rpt_0x78(const KORBPKT& rpt, std::int16_t& maxage);
// 0x89 enhanced sensitivity mode, 2 bytes.
std::int16_t rpt_0x89(const KORBPKT& rpt, std::uint8_t& current_mode,
                      std::uint8_t& mode_after_reset);
// 0xBB receiver configuration, 40 bytes, subcode 0 or 3 layout. With the right length and
// another subcode only KorbxBB.bSubcode is written.
std::int16_t rpt_0xBB(const KORBPKT& rpt, KORB_RCVR_CFG& KorbxBB);
// 0x8F-15 datum, 43 bytes: index and dx, dy, dz, a-axis, e-squared.
std::int16_t rpt_0x8F15(const KORBPKT& rpt, std::int16_t& datum_idx,
                        std::array<double, 5>& datum_coeffs);
// 0x8F-19 UTM output switch, 3 bytes: 1 when byte 2 is 'E'.
std::int16_t rpt_0x8F19(const KORBPKT& rpt, std::uint8_t& UTM_enabled);
// 0x8F-24 low-power shutdown times, 5 bytes.
std::int16_t rpt_0x8F24(const KORBPKT& rpt, std::int16_t& shutdown_in, std::int16_t& shutdown_len);
// 0x8F-25 low-power modes, 3 bytes.
std::int16_t rpt_0x8F25(const KORBPKT& rpt, std::int16_t& mode_mask);
// 0x8F-26 result of a write to flash, 5 bytes.
std::int16_t rpt_0x8F26(const KORBPKT& rpt, std::int32_t& flash_write);
// 0x8F-27 low-power schedule, 14 bytes.
std::int16_t rpt_0x8F27(const KORBPKT& rpt, std::uint32_t& ST_period, std::int16_t& ST_awake_time);
// 0x8F-A9 self-survey parameters, 11 bytes.
std::int16_t rpt_0x8FA9(const KORBPKT& rpt, std::uint8_t& survey_enable, std::uint8_t& save_flag,
                        std::int32_t& survey_limit);

namespace rows {
int decode_0x4C(const KORBPKT&, FieldSink&);
int decode_0x59(const KORBPKT&, FieldSink&);
int decode_0x6E(const KORBPKT&, FieldSink&);
int decode_0x70(const KORBPKT&, FieldSink&);
int decode_0x72(const KORBPKT&, FieldSink&);
int decode_0x74(const KORBPKT&, FieldSink&);
int decode_0x78(const KORBPKT&, FieldSink&);
int decode_0x89(const KORBPKT&, FieldSink&);
int decode_0xBB(const KORBPKT&, FieldSink&);
int decode_0x8F15(const KORBPKT&, FieldSink&);
int decode_0x8F19(const KORBPKT&, FieldSink&);
int decode_0x8F24(const KORBPKT&, FieldSink&);
int decode_0x8F25(const KORBPKT&, FieldSink&);
int decode_0x8F26(const KORBPKT&, FieldSink&);
int decode_0x8F27(const KORBPKT&, FieldSink&);
int decode_0x8FA9(const KORBPKT&, FieldSink&);
} // namespace rows

inline constexpr std::array<ReportRow, 16> kConfigRows{{
    {0x4C, kNoSubcode, LengthRule::exact(17), rows::decode_0x4C, "rpt_0x4C"},
    {0x59, kNoSubcode, LengthRule::exact(33), rows::decode_0x59, "rpt_0x59"},
    {0x6E, kNoSubcode, LengthRule::exact(3), rows::decode_0x6E, "rpt_0x6E"},
    {0x70, kNoSubcode, LengthRule::exact(4), rows::decode_0x70, "rpt_0x70"},
    {0x72, kNoSubcode, LengthRule::exact(32), rows::decode_0x72, "rpt_0x72"},
    {0x74, kNoSubcode, LengthRule::exact(4), rows::decode_0x74, "rpt_0x74"},
    {0x78, kNoSubcode, LengthRule::exact(2), rows::decode_0x78, "rpt_0x78"},
    {0x89, kNoSubcode, LengthRule::exact(2), rows::decode_0x89, "rpt_0x89"},
    {0xBB, kNoSubcode, LengthRule::exact(40), rows::decode_0xBB, "rpt_0xBB"},
    {0x8F, 0x15, LengthRule::exact(43), rows::decode_0x8F15, "rpt_0x8F15"},
    {0x8F, 0x19, LengthRule::exact(3), rows::decode_0x8F19, "rpt_0x8F19"},
    {0x8F, 0x24, LengthRule::exact(5), rows::decode_0x8F24, "rpt_0x8F24"},
    {0x8F, 0x25, LengthRule::exact(3), rows::decode_0x8F25, "rpt_0x8F25"},
    {0x8F, 0x26, LengthRule::exact(5), rows::decode_0x8F26, "rpt_0x8F26"},
    {0x8F, 0x27, LengthRule::exact(14), rows::decode_0x8F27, "rpt_0x8F27"},
    {0x8F, 0xA9, LengthRule::exact(11), rows::decode_0x8FA9, "rpt_0x8FA9", true},
}};

} // namespace korb
