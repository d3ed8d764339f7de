// The time service: for each port with chrony_sock or shm_unit set, one sample per timing
// packet to chronyd's SOCK socket and/or the SHM segment, gated on the receiver's state, with
// the leap flag, pulse samples from a paired PPS source, and the UTC parameters asked for at
// open and every hour. Counters per port for the metrics.
#pragma once

#include "korbd/chrony_sock.h"
#include "korbd/config.h"
#include "korbd/observers.h"
#include "korbd/pps_source.h"
#include "korbd/shm_refclock.h"
#include "korbd/time_sample.h"

#include <boost/asio/steady_timer.hpp>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korbd {

class Service;
class Log;

struct TimeCounters {
    std::uint64_t sent = 0;        // serial samples that reached at least one sink
    std::uint64_t pulses_sent = 0; // pulse samples sent
    std::uint64_t failed = 0;      // samples no sink took (chronyd gone, segment refused)
    std::uint64_t unpaired = 0;    // timing packets without a PPS edge to pair
    std::array<std::uint64_t, kSuppressReasons> suppressed{};
    std::optional<double> last_offset; // seconds, true - system, of the last serial sample
    std::uint64_t suppressed_total() const {
        std::uint64_t n = 0;
        for (const auto c : suppressed)
            n += c;
        return n;
    }
};

// Makes the PPS source of a `pps` key; tests put a fake edge source here.
using PpsFactory = std::function<std::unique_ptr<PpsSource>(const std::string& path)>;

class TimeService final : public PacketObserver, public PortObserver {
public:
    // Hooks into the service's packets, ports and config.
    TimeService(Service& service, PpsFactory pps = {});
    ~TimeService() override;

    // The counters of COM n (1..16).
    const TimeCounters& counters(int com) const;
    bool feeding(int com) const;

    void on_packet(const PacketEvent& e) override;
    void on_port_opened(ReceiverPort& port) override;
    void on_port_closed(ReceiverPort&) override {}

private:
    struct Feed;
    void configure(const Config& cfg);
    void request_utc(ReceiverPort& port);
    void schedule_hourly();
    void deliver(Feed& f, TimeCounters& c, const std::string& name, const Sample& s);

    Service& service_;
    Log& log_;
    PpsFactory pps_factory_;
    std::array<std::unique_ptr<Feed>, kMaxCom> feeds_;
    std::array<TimeCounters, kMaxCom> counters_{};
    boost::asio::steady_timer hourly_;
};

} // namespace korbd
