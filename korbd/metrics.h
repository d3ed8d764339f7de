// The service's Prometheus metrics: a snapshot of the ports, the servers and the time feed,
// rendered in the text exposition format. Built fresh for every scrape, so a value that went
// stale is absent rather than left at its last reading.
#pragma once

#include "rx/link_health.h"
#include "rx/receiver_state.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korbd {

class Service;

// One port as the metrics see it.
struct PortSnapshot {
    std::string name; // "COM1"
    bool open = false;
    const rx::ReceiverState* state = nullptr; // null: no receiver state to report
    rx::LinkCounters link;
};

struct ClientCount {
    std::string kind; // "gpsd", "relay", "http"
    std::size_t count = 0;
};

// The time feed of one port, when a time service runs.
struct TimeSnapshot {
    std::string port;
    std::uint64_t samples_sent = 0;
    std::vector<std::pair<std::string, std::uint64_t>> suppressed; // reason, count
    std::optional<double> offset_seconds;                          // absent when stale
};

struct MetricsSnapshot {
    std::vector<PortSnapshot> ports;
    std::vector<ClientCount> clients;
    std::optional<std::uint64_t> client_lines_dropped;
    std::vector<TimeSnapshot> time;
    std::string version;
    rx::MonoTime now{};
};

// The names of the minor alarm bits as the alarm label gives them, bit by bit.
struct AlarmName {
    std::uint16_t bit;
    const char* name; // the label value
    const char* text; // as the page's badge says it
};
extern const std::vector<AlarmName> kMinorAlarmNames;

// Text format 0.0.4, locale-independent.
std::string render_metrics(const MetricsSnapshot& snap);

// The snapshot of a running service (its ports, its gpsd server); the caller adds the rest.
MetricsSnapshot snapshot_service(Service& service);

inline constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

} // namespace korbd
