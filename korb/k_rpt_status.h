// Parse operations of the receiver status, health and satellite reports, and their rows of the
// report table. Each returns 0 when it decoded the report and 1 when it rejected it; on 1 no
// output is written except where a declaration says so.
#pragma once

#include "k_record.h"
#include "k_report_row.h"

#include <array>
#include <cstdint>

namespace korb {

// Entries of 0x47 that fit in a 256-byte packet: 5 x 51 + 1.
inline constexpr std::size_t kMaxSnrEntries = 51;
// Satellites a 0x6D or 0x6F-01 can list.
inline constexpr std::size_t kMaxSelectedSvs = 12;

// One satellite's block of a 0x6F-01 report, with members in packet order. It is filled field by
// field, because the packed block has 27 bytes and no padding. The defaulted comparison includes
// reserved and compares the floating-point members by value, so a block holding a NaN does not
// equal even itself.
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

// Holds a decoded 0x6F-01 report with room for the maximum number of blocks; only the first numsvs
// entries of db belong to the current packet. The defaulted comparison still looks at all twelve,
// so two messages with the same live blocks differ if one object was reused and keeps older blocks
// behind them. Decode into a fresh object when results are to be compared.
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

// Expects exactly 10 bytes and hands them out one by one in parameter order.
std::int16_t rpt_0x45(const KORBPKT& rpt, std::uint8_t& major_nav_version,
                      std::uint8_t& minor_nav_version, std::uint8_t& nav_day,
                      std::uint8_t& nav_month, std::uint8_t& nav_year,
                      std::uint8_t& major_dsp_version, std::uint8_t& minor_dsp_version,
                      std::uint8_t& dsp_day, std::uint8_t& dsp_month, std::uint8_t& dsp_year);
// Expects exactly 2 bytes.
std::int16_t rpt_0x46(const KORBPKT& rpt, std::uint8_t& status_code, std::uint8_t& error_code);
// Rejects unless len = 5 x nsvs + 1; fills nsvs entries.
std::int16_t rpt_0x47(const KORBPKT& rpt, std::uint8_t& nsvs,
                      std::array<std::uint8_t, kMaxSnrEntries>& sv_prn,
                      std::array<float, kMaxSnrEntries>& snr);
// Expects exactly 3 bytes, delivered unchanged; the status bytes are not split into bits here.
std::int16_t rpt_0x4B(const KORBPKT& rpt, std::uint8_t& machine_id, std::uint8_t& status_1,
                      std::uint8_t& status_2);
// Expects exactly 4 bytes, read as one float.
std::int16_t rpt_0x4D(const KORBPKT& rpt, float& osc_offset);
// Expects exactly 1 byte and passes it on without checking its value.
std::int16_t rpt_0x4E(const KORBPKT& rpt, std::uint8_t& response);
// Expects exactly 25 bytes; the packet order is the parameter order.
std::int16_t rpt_0x5A(const KORBPKT& rpt, std::uint8_t& sv_prn, float& sample_length,
                      float& signal_level, float& code_phase, float& Doppler, double& time_of_fix);
// Expects exactly 16 bytes. The parameters group the byte fields before the floats, whereas the
// packet mixes them.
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
// Expects exactly 1 byte, passed on as received.
std::int16_t rpt_0x82(const KORBPKT& rpt, std::uint8_t& diff_mode);
// Expects exactly 22 bytes, with the fields in parameter order.
std::int16_t rpt_0x85(const KORBPKT& rpt, std::uint8_t& sv_prn, std::uint8_t& summary_status,
                      std::uint8_t& station_health, std::uint8_t& SV_UDRE_parm, std::uint8_t& iode1,
                      std::uint8_t& iode2, float& z_cnt_tow, float& range_corr,
                      float& range_rate_corr, float& delta_range_corr);

// ---- Records: the outputs of each parse operation, in output order -------------------------

struct Rpt47 {
    // Number of entries in use in both arrays below; the rest stay zero when a fresh record is
    // decoded.
    std::uint8_t nsvs{};
    std::array<std::uint8_t, kMaxSnrEntries> sv_prn{};
    std::array<float, kMaxSnrEntries> snr{};
    bool operator==(const Rpt47&) const = default;
};
// The unnamed pointer is never read; its type alone selects the overload for this record, so no
// Rpt47 object is needed to obtain the list.
constexpr auto korb_fields(const Rpt47*) {
    using R = Rpt47;
    // Both arrays are paired with nsvs, since their fixed size of 51 says nothing about how many
    // entries the packet carried.
    return std::make_tuple(KORB_FIELD(R, nsvs), record::counted("sv_prn", &R::sv_prn, &R::nsvs),
                           record::counted("snr", &R::snr, &R::nsvs));
}
// Passes the record's members to the overload with separate outputs. The two share a name but
// differ in parameter count, so this is not a recursive call.
inline std::int16_t rpt_0x47(const KORBPKT& rpt, Rpt47& r) {
    return rpt_0x47(rpt, r.nsvs, r.sv_prn, r.snr);
}

// Outputs of a 0x6D report. After a rejected packet nsvs may already hold the new count, even one
// of 13 to 15, while the other members keep their earlier values. Check the return code before
// using nsvs to index sv_prn.
struct Rpt6D {
    std::uint8_t manual_mode{};
    std::uint8_t nsvs{};
    std::uint8_t ndim{};
    std::array<std::int8_t, kMaxSelectedSvs> sv_prn{};
    float pdop{}, hdop{}, vdop{}, tdop{};
    bool operator==(const Rpt6D&) const = default;
};
constexpr auto korb_fields(const Rpt6D*) {
    using R = Rpt6D;
    // Only sv_prn depends on a count; the remaining members are listed as plain fields. The list
    // follows the parameter order of the parse operation, which puts the satellites before the
    // four floats although the packet has them last.
    return std::make_tuple(KORB_FIELD(R, manual_mode), KORB_FIELD(R, nsvs), KORB_FIELD(R, ndim),
                           record::counted("sv_prn", &R::sv_prn, &R::nsvs), KORB_FIELD(R, pdop),
                           KORB_FIELD(R, hdop), KORB_FIELD(R, vdop), KORB_FIELD(R, tdop));
}
// The four floats have the same type, so the compiler would not notice two of them swapped in this
// call.
inline std::int16_t rpt_0x6D(const KORBPKT& rpt, Rpt6D& r) {
    return rpt_0x6D(rpt, r.manual_mode, r.nsvs, r.ndim, r.sv_prn, r.pdop, r.hdop, r.vdop, r.tdop);
}

// A plain name list is enough for a block, since none of its members has a variable length. The
// enclosing message needs a written-out function because db must be tied to numsvs.
KORB_FIELDS(cph1_datablock_struct, prn, flagbyte, reserved, elev, azim, signal_strength,
            pseudorange, carrier_phase, Doppler)
constexpr auto korb_fields(const cph1_msg_struct*) {
    using R = cph1_msg_struct;
    // db is limited by numsvs, so leftover or default blocks behind the live ones are not part of
    // the described output. The trailer fields follow it, as in the packet.
    return std::make_tuple(KORB_FIELD(R, subcode), KORB_FIELD(R, preamble), KORB_FIELD(R, length),
                           KORB_FIELD(R, receive_time), KORB_FIELD(R, clock_offset),
                           KORB_FIELD(R, numsvs), record::counted("db", &R::db, &R::numsvs),
                           KORB_FIELD(R, checksum), KORB_FIELD(R, postamble));
}
// The output has no name of its own; it goes under its record's.
struct Rpt6F01 {
    // Needs no braces of its own: every member of cph1_msg_struct has a default initialiser.
    cph1_msg_struct msg;
    bool operator==(const Rpt6F01&) const = default;
};
// Describes one nested member, so the message's fields sit a level below the record instead of
// directly in it.
constexpr auto korb_fields(const Rpt6F01*) {
    return std::make_tuple(record::member("cph1_msg_struct", &Rpt6F01::msg));
}
// A packet rejected after the minimum-length test has already changed r.msg.length; the other
// members are still as they were.
inline std::int16_t rpt_0x6F01(const KORBPKT& rpt, Rpt6F01& r) {
    return rpt_0x6F01(rpt, r.msg);
}

// A new field here must be added in three places: the struct, the KORB_FIELDS list and the call in
// the adapter below. The defaulted comparison picks it up by itself.
struct Rpt45 {
    std::uint8_t major_nav_version{};
    std::uint8_t minor_nav_version{};
    std::uint8_t nav_day{};
    std::uint8_t nav_month{};
    std::uint8_t nav_year{};
    std::uint8_t major_dsp_version{};
    std::uint8_t minor_dsp_version{};
    std::uint8_t dsp_day{};
    std::uint8_t dsp_month{};
    std::uint8_t dsp_year{};
    bool operator==(const Rpt45&) const = default;
};
// The order of names here sets the output order, independently of how the struct declares its
// members.
KORB_FIELDS(Rpt45, major_nav_version, minor_nav_version, nav_day, nav_month, nav_year,
            major_dsp_version, minor_dsp_version, dsp_day, dsp_month, dsp_year)
inline std::int16_t rpt_0x45(const KORBPKT& rpt, Rpt45& r) {
    // All ten arguments are bytes, so a swapped pair would compile and silently exchange, for
    // example, a day and a month.
    return rpt_0x45(rpt, r.major_nav_version, r.minor_nav_version, r.nav_day, r.nav_month,
                    r.nav_year, r.major_dsp_version, r.minor_dsp_version, r.dsp_day, r.dsp_month,
                    r.dsp_year);
}

// Both bytes start at zero and are kept raw, so a zero record alone does not show whether a packet
// was decoded; the return code does.
struct Rpt46 {
    std::uint8_t status_code{};
    std::uint8_t error_code{};
    bool operator==(const Rpt46&) const = default;
};
KORB_FIELDS(Rpt46, status_code, error_code)
inline std::int16_t rpt_0x46(const KORBPKT& rpt, Rpt46& r) {
    return rpt_0x46(rpt, r.status_code, r.error_code);
}

// The two status bytes are stored whole, leaving their bits for the reader of the record to
// separate.
struct Rpt4B {
    std::uint8_t machine_id{};
    std::uint8_t status_1{};
    std::uint8_t status_2{};
    bool operator==(const Rpt4B&) const = default;
};
KORB_FIELDS(Rpt4B, machine_id, status_1, status_2)
inline std::int16_t rpt_0x4B(const KORBPKT& rpt, Rpt4B& r) {
    return rpt_0x4B(rpt, r.machine_id, r.status_1, r.status_2);
}

// A single-float record still gets its own type, because the table rows below name a record type
// for each report.
struct Rpt4D {
    float osc_offset{};
    bool operator==(const Rpt4D&) const = default;
};
KORB_FIELDS(Rpt4D, osc_offset)
inline std::int16_t rpt_0x4D(const KORBPKT& rpt, Rpt4D& r) {
    return rpt_0x4D(rpt, r.osc_offset);
}

struct Rpt4E {
    std::uint8_t response{};
    bool operator==(const Rpt4E&) const = default;
};
KORB_FIELDS(Rpt4E, response)
inline std::int16_t rpt_0x4E(const KORBPKT& rpt, Rpt4E& r) {
    return rpt_0x4E(rpt, r.response);
}

// time_of_fix is the only double; the other measurements arrive as 4-byte floats and are stored
// without widening.
struct Rpt5A {
    std::uint8_t sv_prn{};
    float sample_length{};
    float signal_level{};
    float code_phase{};
    float Doppler{};
    double time_of_fix{};
    bool operator==(const Rpt5A&) const = default;
};
KORB_FIELDS(Rpt5A, sv_prn, sample_length, signal_level, code_phase, Doppler, time_of_fix)
inline std::int16_t rpt_0x5A(const KORBPKT& rpt, Rpt5A& r) {
    return rpt_0x5A(rpt, r.sv_prn, r.sample_length, r.signal_level, r.code_phase, r.Doppler,
                    r.time_of_fix);
}

// Members follow the parameter list, not the packet, where time_of_collection comes second. Do not
// copy packet bytes straight into this struct.
struct Rpt5B {
    std::uint8_t sv_prn{};
    std::uint8_t sv_health{};
    std::uint8_t sv_iode{};
    std::uint8_t fit_interval_flag{};
    float time_of_collection{};
    float time_of_eph{};
    float sv_accy{};
    bool operator==(const Rpt5B&) const = default;
};
KORB_FIELDS(Rpt5B, sv_prn, sv_health, sv_iode, fit_interval_flag, time_of_collection, time_of_eph,
            sv_accy)
inline std::int16_t rpt_0x5B(const KORBPKT& rpt, Rpt5B& r) {
    return rpt_0x5B(rpt, r.sv_prn, r.sv_health, r.sv_iode, r.fit_interval_flag,
                    r.time_of_collection, r.time_of_eph, r.sv_accy);
}

// Outputs of a 0x5C report. A successful decode gives slot 1 to 8 and chan 1 to 32, so the initial
// zeros in those two members mean that no packet has been decoded into the record.
struct Rpt5C {
    std::uint8_t sv_prn{};
    std::uint8_t slot{};
    std::uint8_t chan{};
    std::uint8_t acq_flag{};
    std::uint8_t eph_flag{};
    float signal_level{};
    float time_of_last_msmt{};
    float elev{};
    float azim{};
    std::uint8_t old_msmt_flag{};
    std::uint8_t integer_msec_flag{};
    std::uint8_t bad_data_flag{};
    std::uint8_t data_collect_flag{};
    bool operator==(const Rpt5C&) const = default;
};
KORB_FIELDS(Rpt5C, sv_prn, slot, chan, acq_flag, eph_flag, signal_level, time_of_last_msmt, elev,
            azim, old_msmt_flag, integer_msec_flag, bad_data_flag, data_collect_flag)
inline std::int16_t rpt_0x5C(const KORBPKT& rpt, Rpt5C& r) {
    // The last four arguments are all byte flags, in packet order from offset 20 to 23; keep them
    // in step with the signature.
    return rpt_0x5C(rpt, r.sv_prn, r.slot, r.chan, r.acq_flag, r.eph_flag, r.signal_level,
                    r.time_of_last_msmt, r.elev, r.azim, r.old_msmt_flag, r.integer_msec_flag,
                    r.bad_data_flag, r.data_collect_flag);
}

// Holds the mode byte as received; values are not limited to a known set.
struct Rpt82 {
    std::uint8_t diff_mode{};
    bool operator==(const Rpt82&) const = default;
};
KORB_FIELDS(Rpt82, diff_mode)
inline std::int16_t rpt_0x82(const KORBPKT& rpt, Rpt82& r) {
    return rpt_0x82(rpt, r.diff_mode);
}

// The two iode bytes are kept separately and are not compared with each other during decoding.
struct Rpt85 {
    std::uint8_t sv_prn{};
    std::uint8_t summary_status{};
    std::uint8_t station_health{};
    std::uint8_t SV_UDRE_parm{};
    std::uint8_t iode1{};
    std::uint8_t iode2{};
    float z_cnt_tow{};
    float range_corr{};
    float range_rate_corr{};
    float delta_range_corr{};
    bool operator==(const Rpt85&) const = default;
};
KORB_FIELDS(Rpt85, sv_prn, summary_status, station_health, SV_UDRE_parm, iode1, iode2, z_cnt_tow,
            range_corr, range_rate_corr, delta_range_corr)
inline std::int16_t rpt_0x85(const KORBPKT& rpt, Rpt85& r) {
    return rpt_0x85(rpt, r.sv_prn, r.summary_status, r.station_health, r.SV_UDRE_parm, r.iode1,
                    r.iode2, r.z_cnt_tow, r.range_corr, r.range_rate_corr, r.delta_range_corr);
}

template <typename Sink>
inline constexpr std::array<BasicReportRow<Sink>, 13> kStatusRowsOf{{
    {0x45, kNoSubcode, LengthRule::exact(10), record::decode<Rpt45, rpt_0x45, Sink>, "rpt_0x45"},
    {0x46, kNoSubcode, LengthRule::exact(2), record::decode<Rpt46, rpt_0x46, Sink>, "rpt_0x46"},
    {0x47, kNoSubcode, LengthRule::range(1, 256), record::decode<Rpt47, rpt_0x47, Sink>,
     "rpt_0x47"},
    {0x4B, kNoSubcode, LengthRule::exact(3), record::decode<Rpt4B, rpt_0x4B, Sink>, "rpt_0x4B"},
    {0x4D, kNoSubcode, LengthRule::exact(4), record::decode<Rpt4D, rpt_0x4D, Sink>, "rpt_0x4D"},
    {0x4E, kNoSubcode, LengthRule::exact(1), record::decode<Rpt4E, rpt_0x4E, Sink>, "rpt_0x4E"},
    {0x5A, kNoSubcode, LengthRule::exact(25), record::decode<Rpt5A, rpt_0x5A, Sink>, "rpt_0x5A"},
    {0x5B, kNoSubcode, LengthRule::exact(16), record::decode<Rpt5B, rpt_0x5B, Sink>, "rpt_0x5B"},
    {0x5C, kNoSubcode, LengthRule::exact(24), record::decode<Rpt5C, rpt_0x5C, Sink>, "rpt_0x5C"},
    {0x6D, kNoSubcode, LengthRule::range(17, 29), record::decode<Rpt6D, rpt_0x6D, Sink>,
     "rpt_0x6D"},
    {0x6F, 0x01, LengthRule::range(24, 256), record::decode<Rpt6F01, rpt_0x6F01, Sink>,
     "rpt_0x6F01"},
    {0x82, kNoSubcode, LengthRule::exact(1), record::decode<Rpt82, rpt_0x82, Sink>, "rpt_0x82"},
    {0x85, kNoSubcode, LengthRule::exact(22), record::decode<Rpt85, rpt_0x85, Sink>, "rpt_0x85"},
}};
inline constexpr auto& kStatusRows = kStatusRowsOf<FieldSink>;

} // namespace korb
