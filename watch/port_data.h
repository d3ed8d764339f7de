// Values the report handlers keep for every port; the data log writes them out.
#pragma once

#include "korb/k_struct.h"
#include "watch/link.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace watch {

struct PortFix {
    float time_of_fix = 0;
    double x = 0, y = 0, z = 0;       // metres
    double lat = 0, lon = 0, alt = 0; // degrees, degrees, metres
    double clock_bias = 0;            // nanoseconds
};

struct PortVelocity {
    float bias_rate = 0; // ppb
    float x = 0, y = 0, z = 0;
    float east = 0, north = 0, up = 0;
};

struct PortStatus {
    std::uint8_t mode = 0;        // 0x6D mode byte
    std::uint8_t status_code = 0; // 0x46
    std::uint8_t health = 0;      // 0x46
    std::uint8_t status_1 = 0;    // 0x4B
    std::uint8_t dgps_mode = 0;   // 0x82
};

struct PortDops {
    float pdop = 0, hdop = 0, vdop = 0, tdop = 0;
};

inline constexpr int kChannels = 12;
using PortSvList = std::array<std::int32_t, kChannels>;

// The channel a tracking report (0x5C) names; kChannels and above are none.
inline std::size_t tracking_channel(const korb::KORBPKT& pkt) {
    return pkt.buf[1] >> 3;
}

// Signal levels per channel for the data log: the last one and the lowest since its last line.
struct ChannelLevel {
    std::uint8_t fresh = 0;
    std::uint8_t prn = 0;
    std::uint8_t held_prn = 0;
    float level = 0;
    float held_level = 0;
};
using PortLevels = std::array<ChannelLevel, kChannels>;

struct PortData {
    std::array<PortFix, kPortCount> fix{};
    std::array<PortVelocity, kPortCount> velocity{};
    std::array<PortStatus, kPortCount> status{};
    std::array<PortDops, kPortCount> dops{};
    std::array<PortSvList, kPortCount> sv_list{};
    std::array<PortLevels, kPortCount> levels{};
};

} // namespace watch
