// The receiver's stored settings and their factory values for each personality.
#pragma once

#include "korb/k_struct.h"

#include <array>
#include <cstdint>

namespace sim {

enum class Personality : std::uint8_t { Nav, Timing };

// One serial port in the codes of the receiver's port command.
struct PortConfig {
    std::uint8_t in_baud = 7;
    std::uint8_t out_baud = 7;
    std::uint8_t data_bits = 3;
    std::uint8_t parity = 1;
    std::uint8_t stop_bits = 0;
    std::uint8_t flow_control = 0;
    std::uint8_t protocols_in = 0x02;  // KORB
    std::uint8_t protocols_out = 0x02; // KORB
    std::uint8_t reserved = 0;
    bool operator==(const PortConfig&) const = default;
};

inline constexpr std::uint8_t kProtoLexo = 0x01;
inline constexpr std::uint8_t kProtoKorb = 0x02;
inline constexpr std::uint8_t kProtoNmea = 0x04;
inline constexpr std::uint8_t kProtoRtcm = 0x08;

struct Settings {
    // I/O options
    std::uint8_t pos_code = 0x02, vel_code = 0x02, time_code = 0x00, aux_code = 0x00;
    std::array<PortConfig, 2> port{};

    // Navigation
    std::uint8_t operating_mode = 0, dgps_mode = 2, dyn_code = 1, trackmode = 0;
    float elev_mask = 0.0872665f, cno_mask = 2.0f, dop_mask = 12.0f, dop_switch = 5.0f;
    std::int16_t dgps_max_age = 30;

    // Filters
    std::uint8_t dyn_filter = 1, static_filter = 1, alt_filter = 1, filter_extra = 0;
    std::uint8_t pos_filter = 1;
    korb::KORB_POS_FILT_PARMS pos_filt{0.5f, 1, 2, 3, 4, 1.0f, 2.0f, 3.0f, 4.0f, 255};
    float alt_filter_parm = 0.0f;
    float ref_alt = 0.0f;
    std::uint8_t ref_alt_on = 0;

    // Full measurement packet 0x6F-01
    std::uint8_t meas_enable = 0, meas_interval = 1;

    std::uint8_t sens_mode = 0, sens_after_reset = 0;

    // NMEA and LEXO output
    std::uint8_t nmea_interval = 1;
    std::uint32_t nmea_mask = 0x0000001Fu; // GGA GLL VTG GSV GSA
    std::uint8_t lexo_flags = 0x12;        // checksum, carriage return
    std::uint16_t toh_offset = 0;
    std::array<std::uint16_t, 8> lexo_periods{0, 0, 0, 0, 1, 0, 0, 0}; // AL CP ID LN PV ST TM VR
    std::array<std::uint8_t, 4> vehicle_id{'Z', 'V', '0', '1'};
    std::uint8_t heartbeat = 11; // PV
    std::int16_t heartbeat_freq = 1;

    // Datum and optional superpackets
    std::int16_t datum_index = 0;
    std::array<double, 5> datum_coeffs{0, 0, 0, 6378137.0, 0.00669437999014};
    bool utm = false;
    bool sp20 = false;
    bool sp23 = false;

    // Low power
    std::int16_t shutdown_in = 0, shutdown_len = 0;
    std::uint16_t lp_mode_mask = 0;
    std::uint32_t st_period = 0;
    std::int16_t st_awake = 0;

    // PPS
    std::uint8_t pps_enabled = 1, pps_timebase = 0, pps_polarity = 0;
    double pps_offset = 0.0;
    float bias_unc_threshold = 300.0f;
    std::int32_t pps_frequency = 1;
    std::uint8_t pps_output = 3;

    // Broadcast masks: bit 5 automatic outputs, bit 6 0x8F-AB, bit 7 0x8F-AC
    std::uint16_t bcast_mask1 = 0x0020, bcast_mask2 = 0;

    // Self-survey
    std::uint8_t survey_enable = 0, survey_save = 0;
    std::uint32_t survey_limit = 600;

    // Satellite lists of 0x39: bit k-1 for PRN k
    std::uint32_t disabled = 0, health_ignored = 0;

    bool operator==(const Settings&) const = default;
};

Settings factory_settings(Personality p);

} // namespace sim
