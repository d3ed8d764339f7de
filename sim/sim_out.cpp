// The receiver's output path: framing, the line, the faults and the bounded queue.
#include "sim_out.h"

#include "sim_faults.h"

#include "korb/k_frame.h"

namespace sim {

// The queue is a ring: its bytes start at head, and head + size, wrapped, is the next free slot.
// When it is full the new byte is lost and counted in dropped while the bytes already queued stay,
// so a frame can end up cut short.
void queue_bytes(Receiver& rx, std::span<const std::uint8_t> bytes) {
    OutQueue& q = rx.out;
    for (std::uint8_t b : bytes) {
        if (q.size == q.bytes.size()) {
            ++q.dropped;
            continue;
        }
        q.bytes[(q.head + q.size) % q.bytes.size()] = b;
        ++q.size;
    }
}

namespace {

// False when nothing may reach the line now; a mismatched line turns the bytes to garbage.
bool line_open(Receiver& rx, std::size_t n) {
    // Tested first, so a receiver that is gone adds nothing to frames_silenced or frames_garbled.
    if (fault_gone(rx))
        return false;
    if (fault_silent(rx)) {
        ++rx.counters.frames_silenced;
        return false;
    }
    if (!line_matches(rx)) {
        ++rx.counters.frames_garbled;
        if (rx.cfg.mismatch == MismatchOutput::Garbage)
            queue_garbage(rx, n);
        return false;
    }
    return true;
}

} // namespace

void send(Receiver& rx, const Pkt& pkt) {
    if ((rx.cur.port[0].protocols_out & kProtoKorb) == 0)
        return;
    std::array<std::uint8_t, korb::kMaxPacketBytes> raw{};
    raw[0] = pkt.code;
    for (std::size_t i = 0; i < pkt.len; ++i)
        raw[i + 1] = pkt.buf[i];
    korb::FrameBuffer frame;
    const std::size_t n = korb::frame_packet({raw.data(), pkt.len + 1}, frame);
    // With n at 0 line_open is not reached, so no counter moves and no garbage is queued.
    if (n == 0 || !line_open(rx, n))
        return;
    ++rx.frames_out;
    queue_bytes(rx, {frame.data(), fault_frame_length(rx, {frame.data(), n})});
    fault_after_frame(rx);
}

void send_text(Receiver& rx, std::span<const char> text) {
    // The line is tested once for the whole text, so several sentences sent together count as one
    // silenced or garbled frame.
    if (text.empty() || !line_open(rx, text.size()))
        return;
    for (char c : text) {
        const auto b = static_cast<std::uint8_t>(c);
        queue_bytes(rx, {&b, 1});
    }
}

} // namespace sim
