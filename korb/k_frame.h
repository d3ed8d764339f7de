// DLE/ETX framing: the console's receive parser and frame writer, the monitor's frame
// collector and frame writer. The two receive parsers differ on purpose (see the tests).
#pragma once

#include "k_dle_scan.h"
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

// Feeds bytes into the parser as korb_input_proc would one by one. Stops after the byte that
// completes a packet (rpt.status is then ParseComplete and rpt holds it) or at the end;
// returns the bytes used. The bytes after which the parser stands idle (outside any packet)
// go to outside() in runs, in order; rpt then stands as after the run's last byte.
// The state lives in locals and is written back once: this is the loop every capture and
// every live line runs through.
template <typename Outside>
std::size_t korb_input_span(KORBPKT& rpt, std::span<const std::uint8_t> bytes, Outside&& outside) {
    const std::uint8_t* const p = bytes.data();
    const std::size_t n = bytes.size();
    std::uint8_t status = rpt.status;
    std::uint8_t code = rpt.code;
    int len = rpt.len;
    std::size_t i = 0;
    std::size_t out_from = n; // start of the outside run in progress, n when none
    const auto store = [&] {
        rpt.status = status;
        rpt.code = code;
        rpt.len = static_cast<std::int16_t>(len);
    };
    const auto flush_outside = [&] {
        if (out_from < i) {
            store();
            outside(std::span<const std::uint8_t>(p + out_from, i - out_from));
        }
        out_from = n;
    };
    while (i < n) {
        if (status == ParseData) {
            // The run up to the next DLE is data, as far as the buffer has room.
            // (A length outside the buffer, which no byte makes, leaves no room either.)
            const auto at = static_cast<std::size_t>(static_cast<unsigned>(len));
            const std::size_t room = at < kPacketBufSize ? kPacketBufSize - at : 0;
            const std::size_t window = std::min(n - i, room);
            const std::size_t k =
                dle_scan::copy_to_dle(rpt.buf.data() + (room > 0 ? at : 0), p + i, window);
            len += static_cast<int>(k);
            i += k;
            if (k == window) { // the end of the bytes, or a full buffer
                if (i == n)
                    break;
                if (p[i] == DLE) {
                    status = ParseDataDle;
                } else { // a data byte that finds the buffer full abandons the packet
                    len = 0;
                    status = ParseIdle;
                    out_from = i;
                }
                ++i;
                continue;
            }
            // Stopped at a DLE with room left; the byte after it is looked at here when present.
            if (++i == n) {
                status = ParseDataDle;
                break;
            }
            const std::uint8_t b = p[i++];
            if (b == ETX) {
                status = ParseComplete;
                store();
                return i;
            }
            if (b == DLE) {
                rpt.buf[static_cast<std::size_t>(len++)] = DLE;
            } else { // the DLE starts a new packet; the unfinished one is dropped
                code = b;
                len = 0;
            }
            continue;
        }
        if (status == ParseDataDle) {
            const std::uint8_t b = p[i++];
            status = ParseData;
            if (b == ETX) {
                status = ParseComplete;
                store();
                return i;
            }
            if (b != DLE) { // the DLE starts a new packet; the unfinished one is dropped
                code = b;
                len = 0;
            } else if (len >= 0 && static_cast<std::size_t>(len) < kPacketBufSize) {
                rpt.buf[static_cast<std::size_t>(len++)] = DLE;
            } else { // a doubled DLE that finds the buffer full abandons it as well
                len = 0;
                status = ParseIdle;
                out_from = i - 1;
            }
            continue;
        }
        if (status != ParseLeadDle) {
            // ParseIdle, ParseComplete or anything else: everything up to the next DLE lies
            // outside any packet. Mostly the next packet's DLE comes first: nothing to scan.
            const std::size_t k = p[i] == DLE ? 0 : dle_scan::find_dle(p + i, n - i);
            if (k > 0) {
                if (out_from == n)
                    out_from = i;
                len = 0;
                status = ParseIdle;
                i += k;
                if (i == n)
                    break;
            }
            flush_outside();
            len = 0;
            status = ParseLeadDle;
            if (++i == n)
                break;
        }
        // The byte after a DLE outside a packet.
        const std::uint8_t b = p[i++];
        len = 0;
        if (b == 0x00 || b == ETX) {
            status = ParseIdle;
            out_from = i - 1;
        } else if (b != DLE) { // a doubled DLE outside a packet is not data
            code = b;
            status = ParseData;
        }
    }
    flush_outside();
    store();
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
    if (static_cast<std::uint32_t>(c.length) >= kCollectBufSize) {
        // Oversized packet dropped (a length below zero, which no byte makes, as well); the
        // byte is handled as usual below.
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
// it) or at the end; returns the bytes used. `started` is the index in bytes of the last
// identifier that started a packet (the byte after its DLE), bytes.size() when none did.
inline std::size_t collect_span(FrameCollector& c, std::span<const std::uint8_t> bytes,
                                bool& completed, std::size_t& started) {
    completed = false;
    started = bytes.size();
    const std::uint8_t* const p = bytes.data();
    const std::size_t n = bytes.size();
    std::uint8_t pending = c.dle_pending;
    std::int32_t length = c.length;
    std::int32_t code = c.code;
    std::size_t i = 0;
    // Between packets the bytes mostly start with the next one's DLE: no run to copy.
    if (n > 0 && !pending && p[0] == DLE && static_cast<std::uint32_t>(length) < kCollectBufSize) {
        pending = 1;
        i = 1;
    }
    while (i < n) {
        if (static_cast<std::uint32_t>(length) >= kCollectBufSize) {
            length = 0; // oversized packet dropped, as collect_byte does
            code = 0;
            pending = 0;
        }
        if (!pending) {
            // Data up to the next DLE, as far as the buffer has room; a full buffer drops the
            // packet at the next byte, above.
            const std::size_t window =
                std::min(n - i, kCollectBufSize - static_cast<std::size_t>(length));
            const std::size_t k = dle_scan::copy_to_dle(
                c.buf.data() + static_cast<std::size_t>(length), p + i, window);
            length += static_cast<std::int32_t>(k);
            i += k;
            if (k == window)
                continue;
            if (++i == n) { // the DLE ends the bytes: its partner comes with the next ones
                pending = 1;
                break;
            }
        }
        // The byte after a DLE, which always finds room (the buffer is never full here).
        pending = 0;
        const std::uint8_t b = p[i++];
        if (b == ETX) {
            c.last_length = length;
            length = 0;
            completed = true;
            break;
        }
        // A doubled DLE is one data byte, anything else starts a new packet; chosen without
        // a branch, as the two come in no order a predictor could learn.
        const bool doubled = b == DLE;
        std::uint8_t& slot = c.buf[static_cast<std::size_t>(length)];
        slot = doubled ? DLE : slot;
        code = doubled ? code : b;
        length = doubled ? length + 1 : 0;
        started = doubled ? started : i - 1;
    }
    c.dle_pending = pending;
    c.length = length;
    c.code = code;
    return i;
}

inline std::size_t collect_span(FrameCollector& c, std::span<const std::uint8_t> bytes,
                                bool& completed) {
    std::size_t started = 0;
    return collect_span(c, bytes, completed, started);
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
