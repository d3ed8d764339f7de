// DLE/ETX framing: the console's receive parser and frame writer, the monitor's frame
// collector and frame writer. The two receive parsers differ on purpose (see the tests).
#pragma once

#include "k_struct.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Feeds bytes into the parser as korb_input_proc would one by one, copying the runs between
// DLEs whole. Stops after the byte that completes a packet (rpt.status is then ParseComplete
// and rpt holds it) or at the end; returns the bytes used. The bytes after which the parser
// stands idle (outside any packet) go to outside() in runs, in order.
template <typename Outside>
std::size_t korb_input_span(KORBPKT& rpt, std::span<const std::uint8_t> bytes, Outside&& outside) {
    const std::uint8_t* const p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        if (rpt.status == ParseData) {
            // The run up to the next DLE is data, as far as the buffer has room.
            const auto* dle = static_cast<const std::uint8_t*>(std::memchr(p + i, DLE, n - i));
            const std::size_t run = (dle ? static_cast<std::size_t>(dle - p) : n) - i;
            const std::size_t len =
                rpt.len < 0 ? kPacketBufSize : static_cast<std::size_t>(rpt.len);
            const std::size_t room = len < kPacketBufSize ? kPacketBufSize - len : 0;
            const std::size_t take = run < room ? run : room;
            if (take > 0) {
                std::memcpy(rpt.buf.data() + len, p + i, take);
                rpt.len = static_cast<std::int16_t>(len + take);
                i += take;
            }
            if (take < run) { // the byte that finds the buffer full abandons the packet
                korb_input_proc(rpt, p[i]);
                outside(std::span<const std::uint8_t>(p + i, 1));
                ++i;
                continue;
            }
            if (dle) {
                rpt.status = ParseDataDle;
                ++i;
            }
            continue;
        }
        if (rpt.status != ParseLeadDle && rpt.status != ParseDataDle) {
            // Idle or just completed: everything up to the next DLE lies outside any packet.
            const auto* dle = static_cast<const std::uint8_t*>(std::memchr(p + i, DLE, n - i));
            const std::size_t end = dle ? static_cast<std::size_t>(dle - p) : n;
            if (end > i) {
                rpt.len = 0;
                rpt.status = ParseIdle;
                outside(std::span<const std::uint8_t>(p + i, end - i));
                i = end;
                continue;
            }
        }
        // A DLE or the byte after one: the per-byte step decides.
        korb_input_proc(rpt, p[i]);
        ++i;
        if (rpt.status == ParseComplete)
            return i;
        if (rpt.status == ParseIdle)
            outside(std::span<const std::uint8_t>(p + i - 1, 1));
    }
    return i;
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

// Feeds bytes as collect_byte would one by one, copying the runs between DLEs whole. Stops
// after the byte that completes a packet (`completed` is then set, and code and packet() hold
// it) or at the end; returns the bytes used.
inline std::size_t collect_span(FrameCollector& c, std::span<const std::uint8_t> bytes,
                                bool& completed) {
    completed = false;
    const std::uint8_t* const p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        if (c.length >= static_cast<std::int32_t>(kCollectBufSize) || c.dle_pending) {
            if (collect_byte(c, p[i++])) {
                completed = true;
                return i;
            }
            continue;
        }
        const auto* dle = static_cast<const std::uint8_t*>(std::memchr(p + i, DLE, n - i));
        const std::size_t run = (dle ? static_cast<std::size_t>(dle - p) : n) - i;
        const std::size_t room = kCollectBufSize - static_cast<std::size_t>(c.length);
        const std::size_t take = run < room ? run : room;
        std::memcpy(c.buf.data() + c.length, p + i, take);
        c.length += static_cast<std::int32_t>(take);
        i += take;
        // A DLE that finds the buffer full is left to the per-byte step, which drops the packet.
        if (take == run && dle && c.length < static_cast<std::int32_t>(kCollectBufSize)) {
            c.dle_pending = 1;
            ++i;
        }
    }
    return i;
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
