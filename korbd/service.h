// The receiver service: one event loop owning the ports of the port map (one receiver state
// each), the gpsd server, and the observer lists that further units (time feeder, metrics,
// relays) hook into. Signals: SIGTERM/SIGINT stop, SIGHUP rereads the config and the map.
#pragma once

#include "korbd/config.h"
#include "korbd/gpsd_server.h"
#include "korbd/log.h"
#include "korbd/observers.h"
#include "korbd/options.h"
#include "korbd/receiver_port.h"

#include "platform/ports/port_map.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korbd {

class Service final : public PortEvents, public PortDirectory {
public:
    // sources: where the port map comes from (the real system, or a test's tree).
    Service(Options options, platform::PortSources sources, Log& log);
    ~Service() override;

    // Reads the config, binds the gpsd addresses and opens the ports. Returns false, with
    // the reasons logged, on a config error or an address that cannot be bound.
    bool start();
    // Runs the loop until stop() or SIGTERM/SIGINT.
    void run();
    void stop();
    // SIGHUP: the config file and the port map again. A config with errors is refused whole
    // and the running one kept.
    void reload();

    boost::asio::io_context& io() { return io_; }
    Log& log() { return log_; }
    const Config& config() const { return config_; }
    GpsdServer& gpsd() { return *gpsd_; }

    std::vector<ReceiverPort*> receiver_ports() override;
    ReceiverPort* port(int com);

    // Observers stay registered for the service's life; they are called in the order added,
    // after the gpsd server.
    void add_packet_observer(PacketObserver& o) { packet_observers_.push_back(&o); }
    void add_raw_observer(RawObserver& o) { raw_observers_.push_back(&o); }
    void add_port_observer(PortObserver& o) { port_observers_.push_back(&o); }

    // Called after every (re)load with the new config, so a unit can take its own keys.
    void on_config(std::function<void(const Config&)> f) { config_hooks_.push_back(std::move(f)); }

    // PortEvents
    void packet(const PacketEvent& e) override;
    void bytes(ReceiverPort& port, std::span<const std::uint8_t> b, const timespec& t) override;
    void opened(ReceiverPort& port) override;
    void closed(ReceiverPort& port) override;

private:
    bool load_config(Config& cfg);
    void apply_ports(const Config& cfg, bool first);
    void wait_signal();

    Options options_;
    platform::PortSources sources_;
    Log& log_;
    Config config_;
    boost::asio::io_context io_;
    boost::asio::signal_set signals_;
    std::unique_ptr<GpsdServer> gpsd_;
    std::vector<std::unique_ptr<ReceiverPort>> ports_; // COM order
    std::vector<PacketObserver*> packet_observers_;
    std::vector<RawObserver*> raw_observers_;
    std::vector<PortObserver*> port_observers_;
    std::vector<std::function<void(const Config&)>> config_hooks_;
};

} // namespace korbd
