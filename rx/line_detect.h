// Auto-baud: which line setting to try next and when a receiver has been found. A pure state
// machine fed with the bytes read and the time; the monitor and the console drive a real port
// with it and never reconfigure the receiver.
#pragma once

#include "rx/line_setting.h"

#include "korb/k_struct.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rx {

// 9600, 4800, 19200, 38400, 57600, 115200, each with 8-O-1, 8-N-1 and 8-E-1, in that order.
inline constexpr std::size_t kDetectCandidates = 18;
const std::array<LineSetting, kDetectCandidates>& detect_candidates();

struct DetectLimits {
    std::int64_t listen_ms = 2500; // per setting; a receiver broadcasts every second
    int packets_needed = 2;        // complete, decodable packets at one setting
    // This many bytes at one setting without a single decodable packet is enough to move on.
    std::uint32_t garbage_limit = 1024;
};

class LineDetector {
public:
    enum class Action : std::uint8_t {
        Listen, // keep reading at setting()
        Switch, // set the port to setting(), drop what it has queued, then keep reading
        Found,  // the receiver talks at setting()
        Failed, // every setting was tried without a receiver
    };

    explicit LineDetector(DetectLimits limits = {}) : limits_(limits) {}

    // The health request 0x26, framed: a receiver answers it with 0x46 and 0x4B, two
    // decodable packets, even while it broadcasts nothing (before its first fix). Drivers send
    // it after start() and after each Switch; it asks, it sets nothing in the receiver.
    static std::span<const std::uint8_t> probe_bytes();

    // Begins at the first candidate; the driver sets the port to setting() first.
    void start(std::int64_t now_ms);
    // Bytes read at the current setting.
    void feed(std::span<const std::uint8_t> bytes, std::int64_t now_ms);
    // What the driver does now; moves to the next setting when the listen time is up.
    Action poll(std::int64_t now_ms);

    const LineSetting& setting() const { return detect_candidates()[index_]; }
    std::size_t index() const { return index_; }
    int packets() const { return packets_; }    // decodable packets at the current setting
    bool heard_bytes() const { return heard_; } // any byte at any setting
    bool done() const { return state_ == Action::Found || state_ == Action::Failed; }

private:
    void next(std::int64_t now_ms);

    DetectLimits limits_;
    std::size_t index_ = 0;
    std::int64_t since_ms_ = 0;
    int packets_ = 0;
    std::uint32_t bytes_ = 0;
    bool heard_ = false;
    bool switched_ = false;
    Action state_ = Action::Failed;
    korb::KORBPKT parser_{};
};

// A packet the report table can decode: the test a detector applies to each frame.
bool decodable(const korb::KORBPKT& pkt);

// "COM4: receiver found at 4800 8-O-1" and "COM4: no receiver found at any line setting".
std::string found_text(std::string_view port_name, const LineSetting& line);
std::string not_found_text(std::string_view port_name);

} // namespace rx
