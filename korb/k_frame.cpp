// Frame writer of the monitor.
#include "k_frame.h"

namespace korb {

// Turns packet bytes into one delimited frame and hands it on whole; the size check up front keeps
// the unchecked writes to out in bounds.
std::size_t frame_packet(std::span<const std::uint8_t> bytes, FrameBuffer& out) {
    if (bytes.empty() || bytes.size() > kMaxPacketBytes)
        return 0;
    std::size_t n = 0;
    out[n++] = DLE;
    for (std::uint8_t b : bytes) {
        // The identifier is doubled too, unlike in send_cmd.
        if (b == DLE)
            out[n++] = DLE;
        out[n++] = b;
    }
    out[n++] = DLE;
    out[n++] = ETX;
    return n;
}

int write_packet(std::span<const std::uint8_t> bytes, FrameSink& sink) {
    FrameBuffer frame;
    const std::size_t n = frame_packet(bytes, frame);
    if (n == 0)
        return -1;
    sink.write_frame({frame.data(), n});
    return 0;
}

} // namespace korb
