// DLE/ETX framing: the console's receive parser and frame writer, the monitor's frame
// collector and frame writer. The two receive parsers differ on purpose (see the tests).
#pragma once

#include "k_struct.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace korb {

// ---- Console side -------------------------------------------------------------------------

// Feeds one received byte into the parser state held in rpt. A value with a non-zero high
// byte (the serial layer's -1 for "no byte") changes nothing. The per-byte step is inline so
// that loops over a buffer compile into one tight state machine.
inline void korb_input_proc(KORBPKT& rpt, std::int16_t inbyte) {
    if (static_cast<std::uint16_t>(inbyte) & 0xFF00u)
        return;
    const auto b = static_cast<std::uint8_t>(inbyte);
    switch (rpt.status) {
    case ParseLeadDle:
        if (b == 0x00 || b == ETX) {
            rpt.len = 0;
            rpt.status = ParseIdle;
        } else if (b == DLE) {
            rpt.len = 0; // a doubled DLE outside a packet is not data
        } else {
            rpt.code = b;
            rpt.len = 0;
            rpt.status = ParseData;
        }
        return;
    case ParseData:
        if (b == DLE) {
            rpt.status = ParseDataDle;
            return;
        }
        break;
    case ParseDataDle:
        if (b == ETX) {
            rpt.status = ParseComplete;
            return;
        }
        if (b != DLE) {
            // The DLE starts a new packet; the unfinished one is dropped without notice.
            rpt.code = b;
            rpt.len = 0;
            rpt.status = ParseData;
            return;
        }
        rpt.status = ParseData;
        break;
    default: // ParseIdle, ParseComplete or anything else
        rpt.len = 0;
        rpt.status = (b == DLE) ? ParseLeadDle : ParseIdle;
        return;
    }
    // Store one data byte; a packet longer than buf is abandoned.
    if (rpt.len < 0 || static_cast<std::size_t>(rpt.len) >= kPacketBufSize) {
        rpt.len = 0;
        rpt.status = ParseIdle;
        return;
    }
    rpt.buf[static_cast<std::size_t>(rpt.len)] = b;
    ++rpt.len;
}

// Writes code, len and the first len bytes of buf as one frame, one sendb call per byte.
// The identifier is sent once, never doubled.
template <typename SendByte> void send_cmd(const KORBPKT& cmd, SendByte&& sendb) {
    sendb(DLE);
    sendb(cmd.code);
    const std::size_t n =
        cmd.len < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(cmd.len), kPacketBufSize);
    for (std::size_t i = 0; i < n; ++i) {
        if (cmd.buf[i] == DLE)
            sendb(DLE);
        sendb(cmd.buf[i]);
    }
    sendb(DLE);
    sendb(ETX);
}

// ---- Monitor side -------------------------------------------------------------------------

inline constexpr std::size_t kCollectBufSize = 512;

// Frame collector state; each monitor port record embeds one.
struct FrameCollector {
    std::uint8_t dle_pending = 0;
    std::int32_t length = 0;      // data bytes collected for the packet in progress
    std::int32_t code = 0;        // identifier of the packet in progress or last completed
    std::int32_t last_length = 0; // data length of the last completed packet
    std::array<std::uint8_t, kCollectBufSize> buf{};

    std::span<const std::uint8_t> packet() const {
        return {buf.data(), static_cast<std::size_t>(last_length)};
    }
};

// Feeds one byte; returns 1 when it completed a packet (code and packet() then hold it).
inline int collect_byte(FrameCollector& c, std::uint8_t b) {
    if (c.length >= static_cast<std::int32_t>(kCollectBufSize)) {
        // Oversized packet dropped; the byte is handled as usual below.
        c.length = 0;
        c.code = 0;
        c.dle_pending = 0;
    }
    if (!c.dle_pending) {
        if (b == DLE)
            c.dle_pending = 1;
        else
            c.buf[static_cast<std::size_t>(c.length++)] = b;
        return 0;
    }
    c.dle_pending = 0;
    if (b == DLE) {
        c.buf[static_cast<std::size_t>(c.length++)] = DLE;
        return 0;
    }
    if (b == ETX) {
        c.last_length = c.length;
        c.length = 0;
        return 1;
    }
    c.code = b; // start of a new packet
    c.length = 0;
    return 0;
}

// Largest unframed packet either program can build: the identifier and a full 256-byte buf.
inline constexpr std::size_t kMaxPacketBytes = 1 + kPacketBufSize;
// Its worst-case frame: every byte doubled, plus DLE at the start and DLE ETX at the end.
inline constexpr std::size_t kMaxFrameBytes = 2 * kMaxPacketBytes + 3;

using FrameBuffer = std::array<std::uint8_t, kMaxFrameBytes>;

// Frames identifier-plus-data into out. Returns the frame length, or 0 when bytes is empty
// or longer than any packet a builder can produce (then out is untouched).
std::size_t frame_packet(std::span<const std::uint8_t> bytes, FrameBuffer& out);

// Where the monitor's frames go: the serial device in the program, memory in tests.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Takes one whole frame in a single request.
    virtual void write_frame(std::span<const std::uint8_t> frame) = 0;
};

// Frames the bytes (identifier first) into one buffer and hands it to the sink in one
// request. Returns 0, or -1 when the bytes cannot form a packet (nothing is written).
int write_packet(std::span<const std::uint8_t> bytes, FrameSink& sink);

} // namespace korb
