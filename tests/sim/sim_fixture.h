// A simulated receiver on a test bench: commands in as frames, reports out as packets.
#pragma once

#include "sim/sim_model.h"

#include "korb/k_codec.h"
#include "korb/k_frame.h"
#include "korb/k_struct.h"
#include "tests/common/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <vector>

namespace simtest {

struct Packet {
    std::uint8_t code = 0;
    std::vector<std::uint8_t> data;
    bool operator==(const Packet&) const = default;
    // Superpacket subcode, or -1.
    int sub() const { return (code == 0x8F || code == 0x8E) && !data.empty() ? data[0] : -1; }
    korb::KORBPKT record() const {
        korb::KORBPKT p;
        p.code = code;
        p.len = static_cast<std::int16_t>(data.size());
        for (std::size_t i = 0; i < data.size() && i < p.buf.size(); ++i)
            p.buf[i] = data[i];
        p.status = korb::ParseComplete;
        return p;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Packet& p) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", p.code);
    os << b << " [" << p.data.size() << "]";
    for (std::uint8_t v : p.data) {
        std::snprintf(b, sizeof b, " %02X", v);
        os << b;
    }
    return os;
}

class Bench {
public:
    explicit Bench(const sim::Config& cfg = {}) : rx_(std::make_unique<sim::Receiver>()) {
        sim::init(*rx_, cfg);
    }
    sim::Receiver& rx() { return *rx_; }

    // Sends one command (identifier first) and returns what the receiver answers at once.
    std::vector<Packet> cmd(std::initializer_list<std::uint8_t> bytes) {
        return cmd(std::vector<std::uint8_t>(bytes));
    }
    std::vector<Packet> cmd(const std::vector<std::uint8_t>& bytes) {
        korb::FrameBuffer f;
        const std::size_t n = korb::frame_packet(bytes, f);
        sim::feed(*rx_, {f.data(), n});
        return packets();
    }
    // The one answer expected from a command.
    Packet ask(std::initializer_list<std::uint8_t> bytes) {
        auto r = cmd(bytes);
        EXPECT_EQ(r.size(), 1u) << "command 0x" << std::hex << int(*bytes.begin());
        return r.empty() ? Packet{} : r.front();
    }
    // Advances receiver time and returns the complete reports sent meanwhile.
    std::vector<Packet> run(std::uint32_t ms) {
        sim::advance(*rx_, ms);
        return packets();
    }
    // Advances receiver time, leaving the output queued.
    void wait(std::uint32_t ms) { sim::advance(*rx_, ms); }
    // Raw bytes sent since the last call.
    std::vector<std::uint8_t> bytes() {
        std::vector<std::uint8_t> out;
        std::array<std::uint8_t, 4096> b{};
        while (std::size_t n = sim::take_output(*rx_, b))
            out.insert(out.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
        return out;
    }
    // Complete frames in the bytes sent since the last call.
    std::vector<Packet> packets() { return frames(bytes()); }

    static std::vector<Packet> frames(const std::vector<std::uint8_t>& bytes) {
        std::vector<Packet> out;
        korb::FrameCollector c;
        for (std::uint8_t b : bytes)
            if (korb::collect_byte(c, b)) {
                const auto pk = c.packet();
                out.push_back({static_cast<std::uint8_t>(c.code), {pk.begin(), pk.end()}});
            }
        return out;
    }

private:
    std::unique_ptr<sim::Receiver> rx_;
};

// Field readers for expectations written against the layout tables.
inline float f32(const Packet& p, std::size_t off) {
    return korb::monitor::bGetSingle(&p.data.at(off + 3) - 3);
}
inline double f64(const Packet& p, std::size_t off) {
    return korb::monitor::bGetDouble(&p.data.at(off + 7) - 7);
}
inline std::uint32_t u32(const Packet& p, std::size_t off) {
    return korb::monitor::bGetULong(&p.data.at(off + 3) - 3);
}
inline int i16(const Packet& p, std::size_t off) {
    return korb::monitor::bGetShort(&p.data.at(off + 1) - 1);
}
inline std::vector<std::uint8_t> be_float(float f) {
    return test_bytes::Bytes{}.f32(f).v;
}

} // namespace simtest
