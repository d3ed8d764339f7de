// Parse operations of the navigation and time reports, and their rows of the report table.
// Each returns 0 when it decoded the report and 1 when the length does not fit; on 1 no output
// is written.
#pragma once

#include "k_record.h"
#include "k_report_row.h"

#include <array>
#include <cstdint>

namespace korb {

// The parameters are not in wire order: the week comes last here but lies between the two singles
// in the report. Both float outputs have the same type, so exchanging them still compiles.
std::int16_t rpt_0x41(const KORBPKT& rpt, float& time_of_week, float& UTC_offset,
                      std::int16_t& week_num);
std::int16_t rpt_0x42(const KORBPKT& rpt, std::array<float, 3>& pos_ECEF, float& time_of_fix);
// The signature has the same types as rpt_0x56, so only the name tells an ECEF velocity from an
// ENU one when the outputs are passed separately.
std::int16_t rpt_0x43(const KORBPKT& rpt, std::array<float, 3>& ECEF_vel, float& freq_offset,
                      float& time_of_fix);
// Takes the 20-byte form of 0x4A and returns 1 for the 9-byte form, which belongs to rpt_0x4A_2.
// As each tests for its own length, at most one of the two accepts a given packet.
std::int16_t rpt_0x4A(const KORBPKT& rpt, float& lat, float& lon, float& alt, float& clock_bias,
                      float& time_of_fix);
// Length 9 is two singles and one byte. dummy is decoded from bytes 4 to 7 and handed on like the
// other outputs, so the caller has to supply a variable for it.
std::int16_t rpt_0x4A_2(const KORBPKT& rpt, float& alt, float& dummy, std::uint8_t& alt_flag);
std::int16_t rpt_0x54(const KORBPKT& rpt, float& clock_bias, float& freq_offset,
                      float& time_of_fix);
std::int16_t rpt_0x56(const KORBPKT& rpt, std::array<float, 3>& vel_ENU, float& freq_offset,
                      float& time_of_fix);
// week_num comes before time_of_fix here but after it in the report; the different types keep a
// swapped call with plain variables from compiling.
std::int16_t rpt_0x57(const KORBPKT& rpt, std::uint8_t& source_code, std::uint8_t& diag_code,
                      std::int16_t& week_num, float& time_of_fix);
std::int16_t rpt_0x83(const KORBPKT& rpt, std::array<double, 3>& ECEF_pos, double& clock_bias,
                      float& time_of_fix);
// Shares length and layout with 0x83, so a packet of one would also decode as the other: the
// caller has to choose by the report code. The three coordinates are passed on without any
// conversion.
std::int16_t rpt_0x84(const KORBPKT& rpt, double& lat, double& lon, double& alt, double& clock_bias,
                      float& time_of_fix);
// The single-precision form, 24 bytes. The 40-byte form has its own operation with double outputs,
// and each rejects the length of the other.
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
// The UTC offset is a signed 16-bit integer here, a float in 0x41 and an unsigned byte in 0x8F-23,
// so code shared between these reports has to convert it.
std::int16_t rpt_0x8FAB(const KORBPKT& rpt, std::uint32_t& time_of_week, std::uint16_t& week_num,
                        std::int16_t& UTC_offset, std::uint8_t& timing_flag, std::uint8_t& seconds,
                        std::uint8_t& minutes, std::uint8_t& hours, std::uint8_t& day,
                        std::uint8_t& month, std::uint16_t& year);
// A selection from a 68-byte report, passed on as received: position in double precision, bias,
// bias rate and quantization error in single precision.
std::int16_t rpt_0x8FAC(const KORBPKT& rpt, std::uint8_t& receiver_mode,
                        std::uint8_t& survey_progress, std::uint16_t& minor_alarms,
                        std::uint8_t& decoding_status, float& bias, float& bias_rate, double& lat,
                        double& lon, double& alt, float& quantization_error,
                        std::uint8_t& pps_generated);

// ---- Records: the outputs of each parse operation, in output order -------------------------

struct Rpt41 {
    // The zeros are what a fresh record shows after a rejected report, since nothing is written
    // then. A reused record shows the previous report instead, so the return value decides whether
    // the members count.
    float time_of_week{};
    float UTC_offset{};
    std::int16_t week_num{};
    // The comparison is exact, without a tolerance, and a NaN in either float makes the record
    // unequal even to itself. The same holds for the other records with floating-point members.
    bool operator==(const Rpt41&) const = default;
};
// A new member has to be added to this list, to the struct and to both overloads of the parse
// operation. The list follows the output order, not the order of the bytes in the report.
KORB_FIELDS(Rpt41, time_of_week, UTC_offset, week_num)
inline std::int16_t rpt_0x41(const KORBPKT& rpt, Rpt41& r) {
    // The separate outputs select the field overload, so the function does not call itself. Equal
    // types next to each other hide a wrong order from the compiler, so follow the declaration.
    return rpt_0x41(rpt, r.time_of_week, r.UTC_offset, r.week_num);
}

struct Rpt42 {
    std::array<float, 3> pos_ECEF{};
    float time_of_fix{};
    bool operator==(const Rpt42&) const = default;
};
KORB_FIELDS(Rpt42, pos_ECEF, time_of_fix)
inline std::int16_t rpt_0x42(const KORBPKT& rpt, Rpt42& r) {
    return rpt_0x42(rpt, r.pos_ECEF, r.time_of_fix);
}

// It has the same shape as Rpt56 but is a type of its own, so a record with an ECEF velocity
// cannot be passed where an ENU one is expected.
struct Rpt43 {
    std::array<float, 3> ECEF_vel{};
    float freq_offset{};
    float time_of_fix{};
    bool operator==(const Rpt43&) const = default;
};
KORB_FIELDS(Rpt43, ECEF_vel, freq_offset, time_of_fix)
inline std::int16_t rpt_0x43(const KORBPKT& rpt, Rpt43& r) {
    return rpt_0x43(rpt, r.ECEF_vel, r.freq_offset, r.time_of_fix);
}

// Five floats in the order of the report. The 9-byte form of 0x4A has only alt in common with them
// and therefore gets its own record.
struct Rpt4A {
    float lat{};
    float lon{};
    float alt{};
    float clock_bias{};
    float time_of_fix{};
    bool operator==(const Rpt4A&) const = default;
};
KORB_FIELDS(Rpt4A, lat, lon, alt, clock_bias, time_of_fix)
inline std::int16_t rpt_0x4A(const KORBPKT& rpt, Rpt4A& r) {
    return rpt_0x4A(rpt, r.lat, r.lon, r.alt, r.clock_bias, r.time_of_fix);
}

struct Rpt4A_2 {
    float alt{};
    // Kept so that the record holds each output of the operation; it also takes part in
    // operator==, so records that differ only here are unequal.
    float dummy{};
    std::uint8_t alt_flag{};
    bool operator==(const Rpt4A_2&) const = default;
};
KORB_FIELDS(Rpt4A_2, alt, dummy, alt_flag)
inline std::int16_t rpt_0x4A_2(const KORBPKT& rpt, Rpt4A_2& r) {
    return rpt_0x4A_2(rpt, r.alt, r.dummy, r.alt_flag);
}

struct Rpt54 {
    float clock_bias{};
    float freq_offset{};
    float time_of_fix{};
    bool operator==(const Rpt54&) const = default;
};
KORB_FIELDS(Rpt54, clock_bias, freq_offset, time_of_fix)
inline std::int16_t rpt_0x54(const KORBPKT& rpt, Rpt54& r) {
    return rpt_0x54(rpt, r.clock_bias, r.freq_offset, r.time_of_fix);
}

// Filled through rpt_0x43, which does the reading for rpt_0x56, so both records always follow the
// same layout.
struct Rpt56 {
    std::array<float, 3> vel_ENU{};
    float freq_offset{};
    float time_of_fix{};
    bool operator==(const Rpt56&) const = default;
};
KORB_FIELDS(Rpt56, vel_ENU, freq_offset, time_of_fix)
inline std::int16_t rpt_0x56(const KORBPKT& rpt, Rpt56& r) {
    return rpt_0x56(rpt, r.vel_ENU, r.freq_offset, r.time_of_fix);
}

struct Rpt57 {
    std::uint8_t source_code{};
    std::uint8_t diag_code{};
    // Declared ahead of time_of_fix to match the output order, although the report sends the time
    // first.
    std::int16_t week_num{};
    float time_of_fix{};
    bool operator==(const Rpt57&) const = default;
};
KORB_FIELDS(Rpt57, source_code, diag_code, week_num, time_of_fix)
inline std::int16_t rpt_0x57(const KORBPKT& rpt, Rpt57& r) {
    return rpt_0x57(rpt, r.source_code, r.diag_code, r.week_num, r.time_of_fix);
}

struct Rpt83 {
    std::array<double, 3> ECEF_pos{};
    double clock_bias{};
    // A single even here, where position and bias are doubles: 4 x 8 + 4 gives the 36 bytes.
    float time_of_fix{};
    bool operator==(const Rpt83&) const = default;
};
KORB_FIELDS(Rpt83, ECEF_pos, clock_bias, time_of_fix)
inline std::int16_t rpt_0x83(const KORBPKT& rpt, Rpt83& r) {
    return rpt_0x83(rpt, r.ECEF_pos, r.clock_bias, r.time_of_fix);
}

// The values of Rpt83 with the three coordinates as named members in place of an array; lat is
// element 0, lon element 1 and alt element 2.
struct Rpt84 {
    double lat{};
    double lon{};
    double alt{};
    double clock_bias{};
    float time_of_fix{};
    bool operator==(const Rpt84&) const = default;
};
KORB_FIELDS(Rpt84, lat, lon, alt, clock_bias, time_of_fix)
inline std::int16_t rpt_0x84(const KORBPKT& rpt, Rpt84& r) {
    return rpt_0x84(rpt, r.lat, r.lon, r.alt, r.clock_bias, r.time_of_fix);
}

// One template serves both precisions, so a member added here reaches both reports. The two
// instances are unrelated types, and a record of one cannot be handed to the decoder of the other.
template <typename Real> struct RptUtm {
    std::uint8_t UTM_grid_letter{};
    std::int16_t UTM_grid_number{};
    Real UTM_northing_value{};
    Real UTM_easting_value{};
    Real UTM_altitude{};
    Real clock_bias{};
    float time_of_fix{};
    bool operator==(const RptUtm&) const = default;
};
// The parameter is unnamed and never read: its type alone selects the field list. Being a
// template, the function covers both precisions with one list, which has to be kept in step with
// the members above.
template <typename Real> constexpr auto korb_fields(const RptUtm<Real>*) {
    using R = RptUtm<Real>;
    // The grid letter is one byte in a std::uint8_t and is described through record::letter, apart
    // from the numeric members, which use KORB_FIELD.
    return std::make_tuple(record::letter("UTM_grid_letter", &R::UTM_grid_letter),
                           KORB_FIELD(R, UTM_grid_number), KORB_FIELD(R, UTM_northing_value),
                           KORB_FIELD(R, UTM_easting_value), KORB_FIELD(R, UTM_altitude),
                           KORB_FIELD(R, clock_bias), KORB_FIELD(R, time_of_fix));
}
// 0x8F-17 and 0x8F-18: the same outputs, four of them single or double.
using Rpt8F17 = RptUtm<float>;
using Rpt8F18 = RptUtm<double>;
// Rpt8F17 holds floats, so the call matches only the single-precision operation and expects 24
// bytes.
inline std::int16_t rpt_0x8F17(const KORBPKT& rpt, Rpt8F17& r) {
    return rpt_0x8F17(rpt, r.UTM_grid_letter, r.UTM_grid_number, r.UTM_northing_value,
                      r.UTM_easting_value, r.UTM_altitude, r.clock_bias, r.time_of_fix);
}
// The double members lead to the 40-byte operation; time_of_fix stays a float in both forms.
inline std::int16_t rpt_0x8F18(const KORBPKT& rpt, Rpt8F18& r) {
    return rpt_0x8F18(rpt, r.UTM_grid_letter, r.UTM_grid_number, r.UTM_northing_value,
                      r.UTM_easting_value, r.UTM_altitude, r.clock_bias, r.time_of_fix);
}

// Holds converted values, unlike Rpt8F23, whose position and velocity are raw integers. The two
// records therefore cannot be compared member by member.
struct Rpt8F20 {
    std::uint8_t subpacket_id{};
    std::uint8_t info{};
    double lat{};
    double lon{};
    double alt{};
    std::array<double, 3> vel_enu{};
    double time_of_fix{};
    std::int16_t week_num{};
    // The count as received. The arrays below always hold eight entries from the report, so the
    // ones past the count are filled too and are not zero by rule.
    std::uint8_t nsvs{};
    // Entry k belongs with entry k of sv_IODC, as both come from the same two bytes. Values run
    // from 0 to 63, those of sv_IODC from 0 to 1023.
    std::array<std::uint8_t, 8> sv_prn{};
    std::array<std::uint16_t, 8> sv_IODC{};
    // One less than the byte in the report, so -1 is a regular value and must not be used as an
    // index unchecked.
    std::int16_t datum_index{};
    bool operator==(const Rpt8F20&) const = default;
};
KORB_FIELDS(Rpt8F20, subpacket_id, info, lat, lon, alt, vel_enu, time_of_fix, week_num, nsvs,
            sv_prn, sv_IODC, datum_index)
inline std::int16_t rpt_0x8F20(const KORBPKT& rpt, Rpt8F20& r) {
    // lat, lon, alt and time_of_fix are all doubles, so only the order of the arguments keeps them
    // apart.
    return rpt_0x8F20(rpt, r.subpacket_id, r.info, r.lat, r.lon, r.alt, r.vel_enu, r.time_of_fix,
                      r.week_num, r.nsvs, r.sv_prn, r.sv_IODC, r.datum_index);
}

struct Rpt8F23 {
    std::uint8_t subpacket_id{};
    // Whole seconds: the milliseconds of the report are lost here, whereas Rpt8F20 keeps them in a
    // double.
    std::uint32_t TOW{};
    std::uint16_t week{};
    std::uint8_t UTC_Offset{};
    std::uint8_t fix_type{};
    std::int32_t lat{};
    // Unsigned and not wrapped, unlike lat and unlike lon in Rpt8F20. Values from 2^31 on do not
    // fit a signed 32-bit integer, so widen before doing signed arithmetic.
    std::uint32_t lon{};
    std::int32_t alt{};
    std::int16_t east{};
    std::int16_t north{};
    std::int16_t up{};
    bool operator==(const Rpt8F23&) const = default;
};
KORB_FIELDS(Rpt8F23, subpacket_id, TOW, week, UTC_Offset, fix_type, lat, lon, alt, east, north, up)
inline std::int16_t rpt_0x8F23(const KORBPKT& rpt, Rpt8F23& r) {
    // east, north and up are three references of one type and have to stay in this order, which is
    // also that of the report.
    return rpt_0x8F23(rpt, r.subpacket_id, r.TOW, r.week, r.UTC_Offset, r.fix_type, r.lat, r.lon,
                      r.alt, r.east, r.north, r.up);
}

struct Rpt8FAB {
    // The integer of the report without scaling, while 0x41 delivers its time of week as a float.
    std::uint32_t time_of_week{};
    std::uint16_t week_num{};
    std::int16_t UTC_offset{};
    std::uint8_t timing_flag{};
    std::uint8_t seconds{};
    std::uint8_t minutes{};
    std::uint8_t hours{};
    std::uint8_t day{};
    std::uint8_t month{};
    std::uint16_t year{};
    bool operator==(const Rpt8FAB&) const = default;
};
KORB_FIELDS(Rpt8FAB, time_of_week, week_num, UTC_offset, timing_flag, seconds, minutes, hours, day,
            month, year)
inline std::int16_t rpt_0x8FAB(const KORBPKT& rpt, Rpt8FAB& r) {
    // Six single bytes follow each other from timing_flag to month, with seconds before minutes
    // and hours; a call in the usual clock order would compile and mix them up.
    return rpt_0x8FAB(rpt, r.time_of_week, r.week_num, r.UTC_offset, r.timing_flag, r.seconds,
                      r.minutes, r.hours, r.day, r.month, r.year);
}

// Covers only part of the 68 bytes, so a report cannot be rebuilt from the record, and two reports
// that differ only in the skipped bytes give equal records.
struct Rpt8FAC {
    std::uint8_t receiver_mode{};
    std::uint8_t survey_progress{};
    std::uint16_t minor_alarms{};
    std::uint8_t decoding_status{};
    float bias{};
    float bias_rate{};
    double lat{};
    double lon{};
    double alt{};
    float quantization_error{};
    std::uint8_t pps_generated{};
    bool operator==(const Rpt8FAC&) const = default;
};
KORB_FIELDS(Rpt8FAC, receiver_mode, survey_progress, minor_alarms, decoding_status, bias, bias_rate,
            lat, lon, alt, quantization_error, pps_generated)
inline std::int16_t rpt_0x8FAC(const KORBPKT& rpt, Rpt8FAC& r) {
    // bias, bias_rate and quantization_error are all floats and the three coordinates all doubles,
    // so an exchange within either group goes unnoticed by the compiler.
    return rpt_0x8FAC(rpt, r.receiver_mode, r.survey_progress, r.minor_alarms, r.decoding_status,
                      r.bias, r.bias_rate, r.lat, r.lon, r.alt, r.quantization_error,
                      r.pps_generated);
}

// The two forms of 0x4A are told apart by length; the 20-byte form comes first so that any
// other length is rejected by it.
template <typename Sink>
inline constexpr std::array<BasicReportRow<Sink>, 16> kNavRowsOf{{
    {0x41, kNoSubcode, LengthRule::exact(10), record::decode<Rpt41, rpt_0x41, Sink>, "rpt_0x41"},
    {0x42, kNoSubcode, LengthRule::exact(16), record::decode<Rpt42, rpt_0x42, Sink>, "rpt_0x42"},
    {0x43, kNoSubcode, LengthRule::exact(20), record::decode<Rpt43, rpt_0x43, Sink>, "rpt_0x43"},
    {0x4A, kNoSubcode, LengthRule::exact(20), record::decode<Rpt4A, rpt_0x4A, Sink>, "rpt_0x4A"},
    {0x4A, kNoSubcode, LengthRule::exact(9), record::decode<Rpt4A_2, rpt_0x4A_2, Sink>,
     "rpt_0x4A_2"},
    {0x54, kNoSubcode, LengthRule::exact(12), record::decode<Rpt54, rpt_0x54, Sink>, "rpt_0x54"},
    {0x56, kNoSubcode, LengthRule::exact(20), record::decode<Rpt56, rpt_0x56, Sink>, "rpt_0x56"},
    {0x57, kNoSubcode, LengthRule::exact(8), record::decode<Rpt57, rpt_0x57, Sink>, "rpt_0x57"},
    {0x83, kNoSubcode, LengthRule::exact(36), record::decode<Rpt83, rpt_0x83, Sink>, "rpt_0x83"},
    {0x84, kNoSubcode, LengthRule::exact(36), record::decode<Rpt84, rpt_0x84, Sink>, "rpt_0x84"},
    {0x8F, 0x17, LengthRule::exact(24), record::decode<Rpt8F17, rpt_0x8F17, Sink>, "rpt_0x8F17"},
    {0x8F, 0x18, LengthRule::exact(40), record::decode<Rpt8F18, rpt_0x8F18, Sink>, "rpt_0x8F18"},
    {0x8F, 0x20, LengthRule::either(56, 64), record::decode<Rpt8F20, rpt_0x8F20, Sink>,
     "rpt_0x8F20"},
    {0x8F, 0x23, LengthRule::exact(29), record::decode<Rpt8F23, rpt_0x8F23, Sink>, "rpt_0x8F23"},
    {0x8F, 0xAB, LengthRule::exact(17), record::decode<Rpt8FAB, rpt_0x8FAB, Sink>, "rpt_0x8FAB"},
    {0x8F, 0xAC, LengthRule::exact(68), record::decode<Rpt8FAC, rpt_0x8FAC, Sink>, "rpt_0x8FAC"},
}};
inline constexpr auto& kNavRows = kNavRowsOf<FieldSink>;

} // namespace korb
