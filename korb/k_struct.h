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

inline constexpr std::uint8_t DLE = 0x10;
inline constexpr std::uint8_t ETX = 0x03;

} // namespace korb
