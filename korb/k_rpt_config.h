// Parse operations of the receiver configuration reports, and their rows of the report table.
#pragma once

#include "k_record.h"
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

// ---- Records: the outputs of each parse operation, in output order -------------------------

KORB_FIELDS(KORB_POS_FILT_PARMS, flt1, chr1, chr2, chr3, chr4, flt2, flt3, flt4, flt5, chr5)
struct Rpt72 {
    // The empty braces zero the member, so a fresh record does not hold stray values when its
    // report is rejected.
    std::int16_t pf{};
    KORB_POS_FILT_PARMS params;
    // Compares pf, then params, so it is usable only while KORB_POS_FILT_PARMS has an equality of
    // its own.
    bool operator==(const Rpt72&) const = default;
};
KORB_FIELDS(Rpt72, pf, params)
inline std::int16_t rpt_0x72(const KORBPKT& rpt, Rpt72& r) {
    // Unpacks the record into the parse operation's separate outputs. The three arguments select
    // that overload, and its result passes through unchanged: after a 1, r is as it was.
    return rpt_0x72(rpt, r.pf, r.params);
}

KORB_FIELDS(KORB_RCVR_CFG, bSubcode, operating_mode, dgps_mode, dyn_code, trackmode, elev_mask,
            cno_mask, dop_mask, dop_switch, dgps_age_limit)
struct RptBB {
    // The parse operation fills one struct, so the record holds that struct whole instead of
    // repeating its ten fields.
    KORB_RCVR_CFG KorbxBB;
    bool operator==(const RptBB&) const = default;
};
KORB_FIELDS(RptBB, KorbxBB)
inline std::int16_t rpt_0xBB(const KORBPKT& rpt, RptBB& r) {
    // A 40-byte report with a subcode other than 0 or 3 returns 1 here yet leaves
    // r.KorbxBB.bSubcode changed. A table row's decode emits only on 0, so that byte reaches no
    // sink.
    return rpt_0xBB(rpt, r.KorbxBB);
}

// Zero is also a value that a report can carry, so a zeroed record does not show a rejection; only
// the result of the parse operation does.
struct Rpt4C {
    std::uint8_t dyn_code{};
    float el_mask{};
    float snr_mask{};
    float dop_mask{};
    float dop_switch{};
    // Singles compare by value, not by bits: a record holding a NaN differs even from itself, and
    // 0.0 equals -0.0.
    bool operator==(const Rpt4C&) const = default;
};
KORB_FIELDS(Rpt4C, dyn_code, el_mask, snr_mask, dop_mask, dop_switch)
inline std::int16_t rpt_0x4C(const KORBPKT& rpt, Rpt4C& r) {
    // The last four outputs are all float&, so two swapped arguments would still compile and file
    // one mask under the other's name. Keep them in the order of the parse operation's parameters.
    return rpt_0x4C(rpt, r.dyn_code, r.el_mask, r.snr_mask, r.dop_mask, r.dop_switch);
}

struct Rpt59 {
    std::uint8_t code_type{};
    // The size is part of the type that the parse operation takes by reference, so changing it
    // here alone does not compile.
    std::array<std::uint8_t, 32> status_code{};
    bool operator==(const Rpt59&) const = default;
};
KORB_FIELDS(Rpt59, code_type, status_code)
inline std::int16_t rpt_0x59(const KORBPKT& rpt, Rpt59& r) {
    return rpt_0x59(rpt, r.code_type, r.status_code);
}

struct Rpt6E {
    // An output like the others: the row below carries kNoSubcode and the parse operation tests
    // only the length, so whatever value byte 0 holds is passed on.
    std::uint8_t subcode{};
    std::uint8_t enable{};
    std::uint8_t interval{};
    bool operator==(const Rpt6E&) const = default;
};
KORB_FIELDS(Rpt6E, subcode, enable, interval)
inline std::int16_t rpt_0x6E(const KORBPKT& rpt, Rpt6E& r) {
    return rpt_0x6E(rpt, r.subcode, r.enable, r.interval);
}

struct Rpt70 {
    std::uint8_t dyn_switch{};
    std::uint8_t static_switch{};
    std::uint8_t alt_switch{};
    std::uint8_t extra{};
    bool operator==(const Rpt70&) const = default;
};
KORB_FIELDS(Rpt70, dyn_switch, static_switch, alt_switch, extra)
inline std::int16_t rpt_0x70(const KORBPKT& rpt, Rpt70& r) {
    // All four are uint8_t&, so only their order ties bytes 0 to 3 to the names.
    return rpt_0x70(rpt, r.dyn_switch, r.static_switch, r.alt_switch, r.extra);
}

struct Rpt74 {
    float alt_filter_parm{};
    bool operator==(const Rpt74&) const = default;
};
KORB_FIELDS(Rpt74, alt_filter_parm)
inline std::int16_t rpt_0x74(const KORBPKT& rpt, Rpt74& r) {
    // Both overloads take two arguments here, so the type of the second decides: a float goes to
    // the parse operation, an Rpt74 comes back to this one. Passing r itself would recurse without
    // end.
    return rpt_0x74(rpt, r.alt_filter_parm);
}

struct Rpt78 {
    std::int16_t maxage{};
    bool operator==(const Rpt78&) const = default;
};
KORB_FIELDS(Rpt78, maxage)
inline std::int16_t rpt_0x78(const KORBPKT& rpt, Rpt78& r) {
    // As with 0x74, the member's type, int16_t, is what selects the parse operation over this
    // overload.
    return rpt_0x78(rpt, r.maxage);
}

struct Rpt89 {
    std::uint8_t current_mode{};
    std::uint8_t mode_after_reset{};
    bool operator==(const Rpt89&) const = default;
};
KORB_FIELDS(Rpt89, current_mode, mode_after_reset)
inline std::int16_t rpt_0x89(const KORBPKT& rpt, Rpt89& r) {
    return rpt_0x89(rpt, r.current_mode, r.mode_after_reset);
}

struct Rpt8F15 {
    std::int16_t datum_idx{};
    // Entry k comes from byte 3 + 8 * k, so entry 4 starts at byte 35 and ends with the report at
    // byte 42.
    std::array<double, 5> datum_coeffs{};
    bool operator==(const Rpt8F15&) const = default;
};
KORB_FIELDS(Rpt8F15, datum_idx, datum_coeffs)
inline std::int16_t rpt_0x8F15(const KORBPKT& rpt, Rpt8F15& r) {
    return rpt_0x8F15(rpt, r.datum_idx, r.datum_coeffs);
}

struct Rpt8F19 {
    // Holds 1 or 0, not the byte received.
    std::uint8_t UTM_enabled{};
    bool operator==(const Rpt8F19&) const = default;
};
KORB_FIELDS(Rpt8F19, UTM_enabled)
inline std::int16_t rpt_0x8F19(const KORBPKT& rpt, Rpt8F19& r) {
    return rpt_0x8F19(rpt, r.UTM_enabled);
}

struct Rpt8F24 {
    std::int16_t shutdown_in{};
    std::int16_t shutdown_len{};
    bool operator==(const Rpt8F24&) const = default;
};
KORB_FIELDS(Rpt8F24, shutdown_in, shutdown_len)
inline std::int16_t rpt_0x8F24(const KORBPKT& rpt, Rpt8F24& r) {
    // Both are int16_t&, so a swap would compile: shutdown_in is read from bytes 1 and 2,
    // shutdown_len from bytes 3 and 4.
    return rpt_0x8F24(rpt, r.shutdown_in, r.shutdown_len);
}

struct Rpt8F25 {
    // Signed, so a mask with its top bit set reads as negative; test single bits with & rather
    // than comparing the whole with zero.
    std::int16_t mode_mask{};
    bool operator==(const Rpt8F25&) const = default;
};
KORB_FIELDS(Rpt8F25, mode_mask)
inline std::int16_t rpt_0x8F25(const KORBPKT& rpt, Rpt8F25& r) {
    return rpt_0x8F25(rpt, r.mode_mask);
}

struct Rpt8F26 {
    // Passed on as received. A parse result of 0 says only that the length was right, so the
    // outcome of the write has to be read from this member.
    std::int32_t flash_write{};
    bool operator==(const Rpt8F26&) const = default;
};
KORB_FIELDS(Rpt8F26, flash_write)
inline std::int16_t rpt_0x8F26(const KORBPKT& rpt, Rpt8F26& r) {
    return rpt_0x8F26(rpt, r.flash_write);
}

struct Rpt8F27 {
    std::uint32_t ST_period{};
    std::int16_t ST_awake_time{};
    bool operator==(const Rpt8F27&) const = default;
};
KORB_FIELDS(Rpt8F27, ST_period, ST_awake_time)
inline std::int16_t rpt_0x8F27(const KORBPKT& rpt, Rpt8F27& r) {
    // The outputs differ in type and a non-const reference does not convert, so swapping these two
    // fails to compile.
    return rpt_0x8F27(rpt, r.ST_period, r.ST_awake_time);
}

struct Rpt8FA9 {
    std::uint8_t survey_enable{};
    std::uint8_t save_flag{};
    std::int32_t survey_limit{};
    bool operator==(const Rpt8FA9&) const = default;
};
KORB_FIELDS(Rpt8FA9, survey_enable, save_flag, survey_limit)
inline std::int16_t rpt_0x8FA9(const KORBPKT& rpt, Rpt8FA9& r) {
    // survey_enable (byte 1) and save_flag (byte 2) share a type, so their order here matters;
    // survey_limit follows in bytes 3 to 6.
    return rpt_0x8FA9(rpt, r.survey_enable, r.save_flag, r.survey_limit);
}

template <typename Sink>
inline constexpr std::array<BasicReportRow<Sink>, 16> kConfigRowsOf{{
    {0x4C, kNoSubcode, LengthRule::exact(17), record::decode<Rpt4C, rpt_0x4C, Sink>, "rpt_0x4C"},
    {0x59, kNoSubcode, LengthRule::exact(33), record::decode<Rpt59, rpt_0x59, Sink>, "rpt_0x59"},
    {0x6E, kNoSubcode, LengthRule::exact(3), record::decode<Rpt6E, rpt_0x6E, Sink>, "rpt_0x6E"},
    {0x70, kNoSubcode, LengthRule::exact(4), record::decode<Rpt70, rpt_0x70, Sink>, "rpt_0x70"},
    {0x72, kNoSubcode, LengthRule::exact(32), record::decode<Rpt72, rpt_0x72, Sink>, "rpt_0x72"},
    {0x74, kNoSubcode, LengthRule::exact(4), record::decode<Rpt74, rpt_0x74, Sink>, "rpt_0x74"},
    {0x78, kNoSubcode, LengthRule::exact(2), record::decode<Rpt78, rpt_0x78, Sink>, "rpt_0x78"},
    {0x89, kNoSubcode, LengthRule::exact(2), record::decode<Rpt89, rpt_0x89, Sink>, "rpt_0x89"},
    {0xBB, kNoSubcode, LengthRule::exact(40), record::decode<RptBB, rpt_0xBB, Sink>, "rpt_0xBB"},
    {0x8F, 0x15, LengthRule::exact(43), record::decode<Rpt8F15, rpt_0x8F15, Sink>, "rpt_0x8F15"},
    {0x8F, 0x19, LengthRule::exact(3), record::decode<Rpt8F19, rpt_0x8F19, Sink>, "rpt_0x8F19"},
    {0x8F, 0x24, LengthRule::exact(5), record::decode<Rpt8F24, rpt_0x8F24, Sink>, "rpt_0x8F24"},
    {0x8F, 0x25, LengthRule::exact(3), record::decode<Rpt8F25, rpt_0x8F25, Sink>, "rpt_0x8F25"},
    {0x8F, 0x26, LengthRule::exact(5), record::decode<Rpt8F26, rpt_0x8F26, Sink>, "rpt_0x8F26"},
    {0x8F, 0x27, LengthRule::exact(14), record::decode<Rpt8F27, rpt_0x8F27, Sink>, "rpt_0x8F27"},
    {0x8F, 0xA9, LengthRule::exact(11), record::decode<Rpt8FA9, rpt_0x8FA9, Sink>, "rpt_0x8FA9",
     true},
}};
inline constexpr auto& kConfigRows = kConfigRowsOf<FieldSink>;

} // namespace korb
