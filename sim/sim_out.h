// Report packets as the receiver writes them: fields placed at their table offsets, then
// framed into the output queue through the line and the active faults.
#pragma once

#include "sim_model.h"

#include "korb/k_codec.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace sim {

// One report under construction. Every put names the offset of the layout table; the length
// is the highest byte written unless size() fixes it.
struct Pkt {
    std::uint8_t code = 0;
    std::size_t len = 0;
    std::array<std::uint8_t, 256> buf{};

    explicit Pkt(std::uint8_t c) : code(c) {}
    Pkt& size(std::size_t n) {
        len = n;
        return *this;
    }
    Pkt& u8(std::size_t off, unsigned v) {
        buf[off] = static_cast<std::uint8_t>(v);
        grow(off + 1);
        return *this;
    }
    Pkt& u16(std::size_t off, unsigned v) {
        korb::monitor::bPutShort(static_cast<std::uint16_t>(v), &buf[off]);
        grow(off + 2);
        return *this;
    }
    Pkt& i16(std::size_t off, int v) { return u16(off, static_cast<std::uint16_t>(v)); }
    Pkt& u32(std::size_t off, std::uint32_t v) {
        korb::monitor::bPutULong(v, &buf[off]);
        grow(off + 4);
        return *this;
    }
    Pkt& i32(std::size_t off, std::int32_t v) { return u32(off, static_cast<std::uint32_t>(v)); }
    Pkt& f32(std::size_t off, double v) {
        korb::monitor::bPutFloat(static_cast<float>(v), &buf[off]);
        grow(off + 4);
        return *this;
    }
    Pkt& f64(std::size_t off, double v) {
        korb::monitor::bPutDouble(v, &buf[off]);
        grow(off + 8);
        return *this;
    }
    Pkt& bytes(std::size_t off, std::span<const std::uint8_t> b) {
        for (std::size_t i = 0; i < b.size() && off + i < buf.size(); ++i)
            buf[off + i] = b[i];
        grow(off + b.size());
        return *this;
    }

private:
    void grow(std::size_t end) {
        if (end > len)
            len = end > buf.size() ? buf.size() : end;
    }
};

// Frames pkt and queues it, unless the receiver is silent, gone or sends no KORB.
void send(Receiver& rx, const Pkt& pkt);

// Queues text output (NMEA, LEXO) between packets.
void send_text(Receiver& rx, std::span<const char> text);

// Raw bytes into the queue, past the line and the faults.
void queue_bytes(Receiver& rx, std::span<const std::uint8_t> bytes);

} // namespace sim
