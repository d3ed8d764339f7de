// Per-port link counters and the diagnosis a user reads from them: wrong line settings, a
// silent receiver, or a receiver that does not read what is sent to it.
#pragma once

#include "rx/line_setting.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace rx {

inline constexpr std::int64_t kNever = -1;

// Plain integers owned by the port record: the I/O path writes them, the UI thread reads them
// without locks (a torn read shows one refresh late, nothing worse). Times are host monotonic
// milliseconds, kNever before the first event.
struct LinkCounters {
    std::uint64_t bytes_in = 0;
    std::uint64_t bytes_out = 0;
    std::uint64_t packets = 0;          // completed frames
    std::uint64_t garbage_bytes = 0;    // received outside any frame
    std::uint64_t frames_cut = 0;       // abandoned at the size limit
    std::uint64_t frames_dropped = 0;   // outgoing frames not written
    std::uint32_t write_queue_high = 0; // most bytes ever waiting to be written
    std::uint32_t reopens = 0;
    std::int64_t opened_ms = kNever; // last (re)open
    std::int64_t last_byte_ms = kNever;
    std::int64_t last_packet_ms = kNever;
    std::int64_t last_drop_ms = kNever;
};

// The events the link reports; each keeps the counters consistent.
void count_open(LinkCounters& c, std::int64_t now_ms); // a second open counts as a reopen
void count_bytes_in(LinkCounters& c, std::uint64_t n, std::int64_t now_ms);
void count_bytes_out(LinkCounters& c, std::uint64_t n);
void count_packet(LinkCounters& c, std::int64_t now_ms);
void count_garbage(LinkCounters& c, std::uint64_t n);
void count_frame_cut(LinkCounters& c);
void count_dropped_frame(LinkCounters& c, std::int64_t now_ms);
void count_write_queue(LinkCounters& c, std::uint32_t queued_bytes);

struct DiagnosisLimits {
    std::int64_t no_packet_ms = 5000;    // bytes but no packet for this long: line settings
    std::int64_t silent_ms = 30000;      // no byte for this long
    std::int64_t drop_window_ms = 30000; // drops this recent still count
};

struct Diagnosis {
    enum class Kind : std::uint8_t { Healthy, WrongLine, Silent, NotReading } kind = Kind::Healthy;
    std::string text; // empty when healthy
};

// The diagnosis of an open port named port_name ("COM4") at line; a closed port has none (its
// state says why).
Diagnosis diagnose(std::string_view port_name, const LinkCounters& c, const LineSetting& line,
                   bool open, std::int64_t now_ms, const DiagnosisLimits& limits = {});

} // namespace rx
