// The system-data block file as its readers must take it, worked out on the bytes alone: the
// loads an upload sends, in order, and why it stops. The fuzz targets of both programs' file
// readers hold what goes on the wire against this.
#pragma once

#include "korb/k_format.h"
#include "korb/k_frame.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fuzz {

enum class BlockKinds : std::uint8_t {
    Almanac,  // types 1 and 2 with a PRN, 3, 4 and 5 without
    Ephemeris // type 6 with a PRN
};

enum class Stop : std::uint8_t {
    End,     // no further block start, or the file ends inside a block
    BadType, // a type byte the reader does not take
    BadPrn,  // a PRN outside 1..32 (or the file ends where it belongs)
    BadEnd,  // the byte after the data is not the block end byte
    TooLong, // well formed but more data than a load command carries
};

struct Load {
    std::uint8_t type = 0, prn = 0;
    std::vector<std::uint8_t> data;
    std::size_t end = 0; // file offset just past the block's end byte
    bool operator==(const Load& o) const {
        return type == o.type && prn == o.prn && data == o.data;
    }
};

struct Plan {
    std::vector<Load> loads;
    Stop stop = Stop::End;
    bool in_body = false; // the stop came after a good type and PRN: that block's lamp was lit
    std::uint8_t stop_type = 0, stop_prn = 0; // the block the reader stopped in
};

inline Plan plan_upload(std::span<const std::uint8_t> file, BlockKinds kinds) {
    Plan plan;
    std::size_t at = 0;
    auto next = [&]() -> int { return at < file.size() ? file[at++] : -1; };
    for (;;) {
        int c = next();
        while (c != -1 && c != 0x82)
            c = next();
        if (c == -1)
            return plan;
        const int type = next();
        plan.stop_type = static_cast<std::uint8_t>(type);
        plan.stop_prn = 0;
        int prn = 0;
        const bool with_prn = kinds == BlockKinds::Ephemeris ? type == 6 : (type == 1 || type == 2);
        if (kinds == BlockKinds::Ephemeris && type != 6) {
            plan.stop = type == -1 ? Stop::End : Stop::BadType;
            return plan;
        }
        if (kinds == BlockKinds::Almanac && !with_prn && (type < 3 || type > 5)) {
            plan.stop = type == -1 ? Stop::End : Stop::BadType;
            return plan;
        }
        if (with_prn) {
            prn = next();
            if (prn < 1 || prn > 32) {
                plan.stop = Stop::BadPrn;
                return plan;
            }
            plan.stop_prn = static_cast<std::uint8_t>(prn);
        }
        plan.in_body = true;
        const int n = next();
        if (n == -1 || file.size() - at < static_cast<std::size_t>(n)) {
            plan.stop = Stop::End;
            return plan;
        }
        Load load{static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(prn),
                  std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(at),
                                            file.begin() + static_cast<std::ptrdiff_t>(at) + n),
                  0};
        at += static_cast<std::size_t>(n);
        if (next() != 0x83) {
            plan.stop = Stop::BadEnd;
            return plan;
        }
        if (load.data.size() > korb::kMaxLoadBlock) {
            plan.stop = Stop::TooLong;
            return plan;
        }
        load.end = at;
        plan.loads.push_back(std::move(load));
        plan.in_body = false;
    }
}

// A 0x38 load as it came off the wire (identifier first), or false for anything else,
// including a load whose count disagrees with its length or exceeds what the command holds.
inline bool parse_load(std::span<const std::uint8_t> packet, Load& out) {
    if (packet.size() < 5 || packet[0] != 0x38 || packet[1] != 2)
        return false;
    const std::size_t n = packet[4];
    if (n > korb::kMaxLoadBlock || packet.size() != 5 + n)
        return false;
    out.type = packet[2];
    out.prn = packet[3];
    out.data.assign(packet.begin() + 5, packet.end());
    return true;
}

// Collects whole packets (identifier first) from raw wire bytes.
class Unframer {
public:
    template <typename F> void feed(std::span<const std::uint8_t> bytes, F&& on_packet) {
        for (const std::uint8_t b : bytes) {
            korb::korb_input_proc(rpt_, b);
            if (rpt_.status != korb::ParseComplete)
                continue;
            std::vector<std::uint8_t> p{rpt_.code};
            p.insert(p.end(), rpt_.buf.begin(), rpt_.buf.begin() + rpt_.len);
            rpt_.status = korb::ParseIdle;
            on_packet(p);
        }
    }
    bool idle() const { return rpt_.status == korb::ParseIdle; }

private:
    korb::KORBPKT rpt_{};
};

} // namespace fuzz
