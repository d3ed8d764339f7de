// Link counters and their diagnosis.
#include "rx/link_health.h"

#include <algorithm>

namespace rx {

// Keeps counters and times for a port's traffic and turns them into at most one diagnosis. The
// counting functions only update the record, and diagnose() only reads it. It tests for silence,
// then for bytes without packets, then for dropped frames, so an earlier finding hides a later
// one. Opening the port again clears nothing; byte and packet times older than the open are
// replaced by the open time when they are judged, so all times must come from one clock.
void count_open(LinkCounters& c, std::int64_t now_ms) {
    if (c.opened_ms != kNever)
        ++c.reopens;
    c.opened_ms = now_ms;
}

void count_bytes_in(LinkCounters& c, std::uint64_t n, std::int64_t now_ms) {
    // An empty read must not refresh last_byte_ms, or a silent line would look alive.
    if (n == 0)
        return;
    c.bytes_in += n;
    c.last_byte_ms = now_ms;
}

void count_bytes_out(LinkCounters& c, std::uint64_t n) {
    c.bytes_out += n;
}

void count_packet(LinkCounters& c, std::int64_t now_ms) {
    ++c.packets;
    c.last_packet_ms = now_ms;
}

void count_garbage(LinkCounters& c, std::uint64_t n) {
    c.garbage_bytes += n;
}

void count_frame_cut(LinkCounters& c) {
    ++c.frames_cut;
}

void count_dropped_frame(LinkCounters& c, std::int64_t now_ms) {
    ++c.frames_dropped;
    c.last_drop_ms = now_ms;
}

// Holds the peak, not the current level: from zero, queues of 100, 250 and 40 leave 250.
void count_write_queue(LinkCounters& c, std::uint32_t queued_bytes) {
    c.write_queue_high = std::max(c.write_queue_high, queued_bytes);
}

namespace {

// Events before the last open belong to the previous session of the port.
std::int64_t since_open(std::int64_t t, std::int64_t opened) {
    // With the port opened at 5000, an event at 3000 or none at all counts as 5000, while one at
    // 6200 stays.
    return t == kNever || t < opened ? opened : t;
}

std::string prefix(std::string_view port_name) {
    std::string s(port_name);
    s += ": ";
    return s;
}

} // namespace

Diagnosis diagnose(std::string_view port_name, const LinkCounters& c, const LineSetting& line,
                   bool open, std::int64_t now_ms, const DiagnosisLimits& limits) {
    if (!open || c.opened_ms == kNever)
        return {};
    const std::int64_t byte_ref = since_open(c.last_byte_ms, c.opened_ms);
    const std::int64_t packet_ref = since_open(c.last_packet_ms, c.opened_ms);
    const bool bytes_since_open = c.last_byte_ms != kNever && c.last_byte_ms >= c.opened_ms;

    const std::int64_t silent = now_ms - byte_ref;
    if (silent >= limits.silent_ms)
        return {Diagnosis::Kind::Silent,
                prefix(port_name) + "silent for " + std::to_string(silent / 1000) + " s"};

    // Blames the line setting only if bytes came since the open, the latest is newer than the last
    // packet, packets are overdue and bytes are still recent. Without the last test, a line that
    // had just gone quiet would be reported as a wrong speed.
    const std::int64_t no_packet = now_ms - packet_ref;
    if (bytes_since_open && c.last_byte_ms > packet_ref && no_packet >= limits.no_packet_ms &&
        now_ms - c.last_byte_ms < limits.no_packet_ms)
        return {Diagnosis::Kind::WrongLine, prefix(port_name) + "bytes arrive but no packet for " +
                                                std::to_string(no_packet / 1000) +
                                                " s \u2014 check speed and parity (port at " +
                                                line_text(line) + ")"};

    // The latest drop decides whether this is reported, while the text gives the whole count in
    // the record.
    if (c.frames_dropped > 0 && c.last_drop_ms != kNever &&
        now_ms - c.last_drop_ms < limits.drop_window_ms)
        return {Diagnosis::Kind::NotReading, prefix(port_name) + std::to_string(c.frames_dropped) +
                                                 (c.frames_dropped == 1 ? " frame" : " frames") +
                                                 " dropped \u2014 the receiver is not reading"};
    return {};
}

} // namespace rx
