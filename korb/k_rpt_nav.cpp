// Navigation and time reports: length test, field reads, and the table adapters.
#include "k_rpt_nav.h"

#include "k_rpt_fields.h"

namespace korb {
namespace {

using field::get_dbl;
using field::get_i16;
using field::get_i32;
using field::get_sgl;
using field::get_u16;
using field::get_u32;

// Scales a 32-bit angle in which 2^31 is half a turn: 2^30 gives about 1.5708 rad, a quarter turn.
// It rests on the same pi as the two constants below, so change the three together.
constexpr double kSemicircle = 1.462918079267163e-09; // 3.1415926535898 / 2^31
constexpr double kHalfTurn = 3.1415926535898;
constexpr double kFullTurn = 6.2831853071796;

// Reads 12 bytes from off and tests no length itself, so call it only after the report's own
// length test.
void get_vec3(const KORBPKT& rpt, std::size_t off, std::array<float, 3>& v) {
    for (std::size_t i = 0; i < 3; ++i)
        v[i] = get_sgl(rpt, off + 4 * i);
}

} // namespace

std::int16_t rpt_0x41(const KORBPKT& rpt, float& time_of_week, float& UTC_offset,
                      std::int16_t& week_num) {
    // The exact match rejects longer reports as well as shorter ones, and it comes before the
    // first write so that a return of 1 leaves the outputs untouched. It also keeps the fixed
    // offsets below inside the report. The other parse operations keep this order, directly or
    // through the one they call.
    if (rpt.len != 10)
        return 1;
    time_of_week = get_sgl(rpt, 0);
    // The week lies between the two singles in the report, although it is the last parameter.
    week_num = get_i16(rpt, 4);
    UTC_offset = get_sgl(rpt, 6);
    return 0;
}

std::int16_t rpt_0x42(const KORBPKT& rpt, std::array<float, 3>& pos_ECEF, float& time_of_fix) {
    if (rpt.len != 16)
        return 1;
    get_vec3(rpt, 0, pos_ECEF);
    time_of_fix = get_sgl(rpt, 12);
    return 0;
}

std::int16_t rpt_0x43(const KORBPKT& rpt, std::array<float, 3>& ECEF_vel, float& freq_offset,
                      float& time_of_fix) {
    if (rpt.len != 20)
        return 1;
    get_vec3(rpt, 0, ECEF_vel);
    freq_offset = get_sgl(rpt, 12);
    time_of_fix = get_sgl(rpt, 16);
    return 0;
}

std::int16_t rpt_0x4A(const KORBPKT& rpt, float& lat, float& lon, float& alt, float& clock_bias,
                      float& time_of_fix) {
    if (rpt.len != 20)
        return 1;
    lat = get_sgl(rpt, 0);
    lon = get_sgl(rpt, 4);
    alt = get_sgl(rpt, 8);
    clock_bias = get_sgl(rpt, 12);
    time_of_fix = get_sgl(rpt, 16);
    return 0;
}

std::int16_t rpt_0x4A_2(const KORBPKT& rpt, float& alt, float& dummy, std::uint8_t& alt_flag) {
    if (rpt.len != 9)
        return 1;
    alt = get_sgl(rpt, 0);
    dummy = get_sgl(rpt, 4);
    alt_flag = rpt.buf[8];
    return 0;
}

std::int16_t rpt_0x54(const KORBPKT& rpt, float& clock_bias, float& freq_offset,
                      float& time_of_fix) {
    if (rpt.len != 12)
        return 1;
    clock_bias = get_sgl(rpt, 0);
    freq_offset = get_sgl(rpt, 4);
    time_of_fix = get_sgl(rpt, 8);
    return 0;
}

// The 20-byte length test is the one in rpt_0x43, and a layout change there changes this report
// too.
std::int16_t rpt_0x56(const KORBPKT& rpt, std::array<float, 3>& vel_ENU, float& freq_offset,
                      float& time_of_fix) {
    return rpt_0x43(rpt, vel_ENU, freq_offset, time_of_fix); // the same layout
}

std::int16_t rpt_0x57(const KORBPKT& rpt, std::uint8_t& source_code, std::uint8_t& diag_code,
                      std::int16_t& week_num, float& time_of_fix) {
    if (rpt.len != 8)
        return 1;
    source_code = rpt.buf[0];
    diag_code = rpt.buf[1];
    // The time precedes the week in the report, the reverse of the parameter order.
    time_of_fix = get_sgl(rpt, 2);
    week_num = get_i16(rpt, 6);
    return 0;
}

std::int16_t rpt_0x83(const KORBPKT& rpt, std::array<double, 3>& ECEF_pos, double& clock_bias,
                      float& time_of_fix) {
    if (rpt.len != 36)
        return 1;
    // Three doubles fill bytes 0 to 23, the bias 24 to 31 and the single-precision time 32 to 35,
    // which makes 36.
    for (std::size_t i = 0; i < 3; ++i)
        ECEF_pos[i] = get_dbl(rpt, 8 * i);
    clock_bias = get_dbl(rpt, 24);
    time_of_fix = get_sgl(rpt, 32);
    return 0;
}

std::int16_t rpt_0x84(const KORBPKT& rpt, double& lat, double& lon, double& alt, double& clock_bias,
                      float& time_of_fix) {
    // It needs no initial value, since it is read only after rpt_0x83 returned 0 and filled all
    // three elements. On a rejection clock_bias and time_of_fix are unchanged as well, because
    // rpt_0x83 tests the length first.
    std::array<double, 3> lla; // the layout of 0x83
    if (rpt_0x83(rpt, lla, clock_bias, time_of_fix))
        return 1;
    lat = lla[0];
    lon = lla[1];
    alt = lla[2];
    return 0;
}

namespace {

// 0x8F-17 and 0x8F-18: the same fields, four of them single or double; 24 or 40 bytes.
template <typename Real>
std::int16_t read_utm(const KORBPKT& rpt, std::uint8_t& letter, std::int16_t& number,
                      Real& northing, Real& easting, Real& altitude, Real& clock_bias,
                      float& time_of_fix) {
    // The width sets both length and offsets. With w = 4 the report has 24 bytes, reals at 4, 8,
    // 12 and 16, and the time at 20; with w = 8 it has 40 bytes, reals at 4, 12, 20 and 28, and
    // the time at 36.
    constexpr std::size_t w = sizeof(Real);
    if (rpt.len != static_cast<int>(8 + 4 * w))
        return 1;
    const auto real = [&](std::size_t off) -> Real {
        if constexpr (w == 4)
            return get_sgl(rpt, off);
        else
            return get_dbl(rpt, off);
    };
    // Reading starts at byte 1 because byte 0 holds the subcode.
    letter = rpt.buf[1];
    number = get_i16(rpt, 2);
    northing = real(4);
    easting = real(4 + w);
    altitude = real(4 + 2 * w);
    clock_bias = real(4 + 3 * w);
    time_of_fix = get_sgl(rpt, 4 + 4 * w);
    return 0;
}

} // namespace

std::int16_t rpt_0x8F17(const KORBPKT& rpt, std::uint8_t& UTM_grid_letter,
                        std::int16_t& UTM_grid_number, float& UTM_northing_value,
                        float& UTM_easting_value, float& UTM_altitude, float& clock_bias,
                        float& time_of_fix) {
    // Real is deduced from the four value references, so their type alone selects the 24-byte form
    // here and the 40-byte form in rpt_0x8F18.
    return read_utm(rpt, UTM_grid_letter, UTM_grid_number, UTM_northing_value, UTM_easting_value,
                    UTM_altitude, clock_bias, time_of_fix);
}

std::int16_t rpt_0x8F18(const KORBPKT& rpt, std::uint8_t& UTM_grid_letter,
                        std::int16_t& UTM_grid_number, double& UTM_northing_value,
                        double& UTM_easting_value, double& UTM_altitude, double& clock_bias,
                        float& time_of_fix) {
    return read_utm(rpt, UTM_grid_letter, UTM_grid_number, UTM_northing_value, UTM_easting_value,
                    UTM_altitude, clock_bias, time_of_fix);
}

std::int16_t rpt_0x8F20(const KORBPKT& rpt, std::uint8_t& subpacket_id, std::uint8_t& info,
                        double& lat, double& lon, double& alt, std::array<double, 3>& vel_enu,
                        double& time_of_fix, std::int16_t& week_num, std::uint8_t& nsvs,
                        std::array<std::uint8_t, 8>& sv_prn, std::array<std::uint16_t, 8>& sv_IODC,
                        std::int16_t& datum_index) {
    // The highest byte read below is 47, so one set of offsets serves both lengths and the tail is
    // ignored.
    if (rpt.len != 56 && rpt.len != 64)
        return 1;
    subpacket_id = rpt.buf[0];
    // Bit 0 of byte 24 sets the unit for all three velocities: a raw 100 is 2 m/s with the bit set
    // and 0.5 m/s without it.
    const double scale = (rpt.buf[24] & 0x01) ? 0.02 : 0.005;
    for (std::size_t i = 0; i < 3; ++i)
        vel_enu[i] = get_i16(rpt, 2 + 2 * i) * scale;
    time_of_fix = get_u32(rpt, 8) * 0.001;
    lat = get_i32(rpt, 12) * kSemicircle;
    // Read unsigned, unlike the latitude, so the second half of the circle arrives above pi:
    // 0xC0000000 gives about 4.712, and taking off a full turn leaves about -1.571 rad.
    lon = get_u32(rpt, 16) * kSemicircle;
    if (lon > kHalfTurn)
        lon -= kFullTurn;
    alt = get_i32(rpt, 20) * 0.001;
    // A byte of 0 becomes -1, which is why the output is signed.
    datum_index = static_cast<std::int16_t>(rpt.buf[26] - 1);
    info = rpt.buf[27];
    nsvs = rpt.buf[28];
    week_num = get_i16(rpt, 30);
    // All eight slots are filled, from bytes 32 to 47, whatever nsvs says. nsvs is passed on as
    // received, so a reader that counts up to it has to stop at 8.
    for (std::size_t k = 0; k < 8; ++k) {
        const std::uint8_t b1 = rpt.buf[32 + 2 * k];
        const std::uint8_t b2 = rpt.buf[33 + 2 * k];
        sv_prn[k] = b1 & 0x3F;
        // The factor 4 moves bits 6 and 7 of the first byte to bits 8 and 9, above the second
        // byte. For b1 = 0xC5 and b2 = 0x12, sv_prn is 5 and the IODC is 0x300 + 0x12 = 786.
        sv_IODC[k] = static_cast<std::uint16_t>((b1 & 0xC0) * 4 + b2);
    }
    return 0;
}

std::int16_t rpt_0x8F23(const KORBPKT& rpt, std::uint8_t& subpacket_id, std::uint32_t& TOW,
                        std::uint16_t& week, std::uint8_t& UTC_Offset, std::uint8_t& fix_type,
                        std::int32_t& lat, std::uint32_t& lon, std::int32_t& alt,
                        std::int16_t& east, std::int16_t& north, std::int16_t& up) {
    if (rpt.len != 29)
        return 1;
    subpacket_id = rpt.buf[0];
    // The cast drops the fraction and does not round: 1999 ms becomes 1 s.
    TOW = static_cast<std::uint32_t>(get_u32(rpt, 1) * 0.001);
    week = get_u16(rpt, 5);
    UTC_Offset = rpt.buf[7];
    fix_type = rpt.buf[8];
    lat = get_i32(rpt, 9);
    lon = get_u32(rpt, 13);
    alt = get_i32(rpt, 17);
    east = get_i16(rpt, 21);
    north = get_i16(rpt, 23);
    up = get_i16(rpt, 25);
    return 0;
}

std::int16_t rpt_0x8FAB(const KORBPKT& rpt, std::uint32_t& time_of_week, std::uint16_t& week_num,
                        std::int16_t& UTC_offset, std::uint8_t& timing_flag, std::uint8_t& seconds,
                        std::uint8_t& minutes, std::uint8_t& hours, std::uint8_t& day,
                        std::uint8_t& month, std::uint16_t& year) {
    if (rpt.len != 17)
        return 1;
    // Stored without the factor 0.001 that 0x8F-20 and 0x8F-23 apply to their times.
    time_of_week = get_u32(rpt, 1);
    week_num = get_u16(rpt, 5);
    UTC_offset = get_i16(rpt, 7);
    timing_flag = rpt.buf[9];
    seconds = rpt.buf[10];
    minutes = rpt.buf[11];
    hours = rpt.buf[12];
    day = rpt.buf[13];
    month = rpt.buf[14];
    year = get_u16(rpt, 15);
    return 0;
}

std::int16_t rpt_0x8FAC(const KORBPKT& rpt, std::uint8_t& receiver_mode,
                        std::uint8_t& survey_progress, std::uint16_t& minor_alarms,
                        std::uint8_t& decoding_status, float& bias, float& bias_rate, double& lat,
                        double& lon, double& alt, float& quantization_error,
                        std::uint8_t& pps_generated) {
    if (rpt.len != 68)
        return 1;
    // The report is read with gaps, such as bytes 4 to 9 and 24 to 35, so an offset here cannot be
    // found by adding up the sizes of the fields before it.
    receiver_mode = rpt.buf[1];
    survey_progress = rpt.buf[3];
    minor_alarms = get_u16(rpt, 10);
    decoding_status = rpt.buf[12];
    bias = get_sgl(rpt, 16);
    bias_rate = get_sgl(rpt, 20);
    lat = get_dbl(rpt, 36);
    lon = get_dbl(rpt, 44);
    alt = get_dbl(rpt, 52);
    quantization_error = get_sgl(rpt, 60);
    pps_generated = rpt.buf[64];
    return 0;
}

} // namespace korb
