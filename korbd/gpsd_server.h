// The gpsd-compatible server: listens on the configured addresses, answers requests, and sends
// each watching client the TPV, SKY, TOFF and pseudo-NMEA reports of the receivers it watches.
#pragma once

#include "korbd/client_session.h"
#include "korbd/config.h"
#include "korbd/log.h"
#include "korbd/observers.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korbd {

// The receivers a server reports on, in COM order.
class PortDirectory {
public:
    virtual ~PortDirectory() = default;
    virtual std::vector<ReceiverPort*> receiver_ports() = 0;
};

gpsd::DeviceInfo device_info(const ReceiverPort& port);

class GpsdServer final : public PacketObserver,
                         public RawObserver,
                         public PortObserver,
                         public SessionHost {
public:
    GpsdServer(boost::asio::io_context& io, PortDirectory& ports, Log& log, std::string release);
    ~GpsdServer() override;

    // Binds every address in place of the ones bound before; connected clients stay. Returns
    // false with the reason logged (and nothing left bound) when one cannot be bound.
    bool listen(const std::vector<ListenAddress>& addresses);
    // Stops listening and closes every client.
    void close();
    void set_max_clients(int n) { max_clients_ = n; }
    // The addresses really bound (port 0 resolved), in the order given.
    std::vector<ListenAddress> bound() const;
    std::size_t clients() const;
    // Lines lost to clients that did not read, over the service's life.
    std::uint64_t lines_dropped() const;

    void on_packet(const PacketEvent& e) override;
    // Watchers with "raw":1 get each read as a line of hex, with "raw":2 the bytes as read.
    void on_bytes(ReceiverPort& port, std::span<const std::uint8_t> bytes,
                  const timespec& arrival) override;
    void on_port_opened(ReceiverPort& port) override;
    void on_port_closed(ReceiverPort& port) override;
    void handle(ClientSession& session, const Request& request) override;
    // A paired PPS edge, for the clients watching the port with "pps":true.
    void send_pps(ReceiverPort& port, const timespec& real, const timespec& clock,
                  std::optional<long long> qerr_ps);
    void session_closed(ClientSession& session) override;

private:
    struct Cycle {
        bool tpv_pending = false;
        timespec arrival{};
        // One TPV per fix: receivers that send two position reports a second (timing
        // receivers) would otherwise give two.
        std::optional<rx::UtcTime> last_fix_time;
        rx::MonoTime last_tpv{};
    };

    void accept(std::shared_ptr<boost::asio::ip::tcp::acceptor> acc);
    void close_acceptors();
    void cycle_tpv(ReceiverPort& port, Cycle& c, rx::MonoTime now);
    void emit_tpv(ReceiverPort& port, rx::MonoTime now, const timespec& arrival);
    void emit_sky(ReceiverPort& port, rx::MonoTime now);
    void answer_watch(ClientSession& s, const Request& r);
    void answer_device(ClientSession& s, const Request& r);
    std::string devices_line();
    std::vector<ClientSession*> watchers(const std::string& path);

    boost::asio::io_context& io_;
    PortDirectory& ports_;
    Log& log_;
    std::string release_;
    std::string greeting_;
    int max_clients_ = kDefaultMaxClients;
    std::vector<std::shared_ptr<boost::asio::ip::tcp::acceptor>> acceptors_;
    std::vector<std::shared_ptr<ClientSession>> sessions_;
    std::map<const ReceiverPort*, Cycle> cycles_;
    std::uint64_t closed_lines_dropped_ = 0; // by clients gone
    std::string json_, nmea_, toff_, raw_;   // scratch lines, kept to avoid allocations
};

} // namespace korbd
