// A capture replayed as a live receiver: the file cut into frames and the text between them,
// each piece given the time it is due, paced by the receiver times the capture carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct ReplayPiece {
    std::size_t begin = 0, end = 0; // byte range of the capture
    double t = 0;                   // seconds after the capture's start it is due
};

struct ReplayPlan {
    std::vector<std::uint8_t> bytes;
    std::vector<ReplayPiece> pieces;         // in file order, t not decreasing
    double period = 0;                       // from the first piece to a loop's restart
    std::optional<std::size_t> first_damage; // offset of the first frame abandoned or cut
    std::size_t frames = 0, timed = 0;       // frames, and those that marked a second
};

// Cuts the capture and times its pieces. The reports that carry a receiver time (of the one
// kind the capture has most of, so GPS and UTC tags never mix) mark the seconds; pieces
// between two marks are spread evenly; a jump back or beyond ten minutes counts one second.
ReplayPlan plan_replay(std::vector<std::uint8_t> bytes);

// Receiver time of week, in seconds, that a report carries; nothing for other reports.
std::optional<double> report_time(std::uint8_t code, const std::uint8_t* data, std::size_t len);

} // namespace sim
