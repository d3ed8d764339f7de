// The packet record shared by the receive parsers, the report decoders and the builders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace korb {

// Receive parser states; the numbers are significant: callers test `status` against them.
enum ParseState : std::uint8_t {
    ParseIdle = 0,
    ParseComplete = 1,
    ParseLeadDle = 2,
    ParseData = 3,
    ParseDataDle = 4,
};

inline constexpr std::size_t kPacketBufSize = 256;

struct KORBPKT {
    std::int16_t counter = 0; // not used by the framing operations
    std::int16_t len = 0;     // number of data bytes in buf
    std::uint8_t status = ParseIdle;
    std::uint8_t code = 0; // packet identifier
    std::array<std::uint8_t, kPacketBufSize> buf{};
};

// Receiver configuration: argument of the 0xBB set builder and output of the 0xBB report.
struct KORB_RCVR_CFG {
    std::uint8_t bSubcode = 0; // 0 or 3: which 0xBB layout
    std::uint8_t operating_mode = 0;
    std::uint8_t dgps_mode = 0;
    std::uint8_t dyn_code = 0;
    std::uint8_t trackmode = 0; // subcode 3 layout only
    float elev_mask = 0;        // radians
    float cno_mask = 0;         // AMU
    float dop_mask = 0;
    float dop_switch = 0;
    std::uint8_t dgps_age_limit = 0; // seconds
    bool operator==(const KORB_RCVR_CFG&) const = default;
};

// Position filter parameters of 0x71 / 0x72; their meanings are the receiver's.
struct KORB_POS_FILT_PARMS {
    float flt1 = 0;
    std::uint8_t chr1 = 0, chr2 = 0, chr3 = 0, chr4 = 0;
    float flt2 = 0, flt3 = 0, flt4 = 0, flt5 = 0;
    std::uint8_t chr5 = 0;
    bool operator==(const KORB_POS_FILT_PARMS&) const = default;
};

inline constexpr std::uint8_t DLE = 0x10;
inline constexpr std::uint8_t ETX = 0x03;

} // namespace korb
