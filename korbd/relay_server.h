// Sharing receivers: per port a raw TCP server and a COM-port-control telnet server. Every
// client gets every byte the receiver sends; client bytes reach the receiver in whole frames,
// one client's frame never cut by another's; line settings change the real port only where
// the config allows it.
#pragma once

#include "korbd/config.h"
#include "korbd/log.h"
#include "korbd/observers.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace korbd {

class Service;

// What one client moved, for the log and the tests.
struct RelayClientCounts {
    std::uint64_t bytes_out = 0; // receiver bytes sent to the client
    std::uint64_t bytes_in = 0;  // bytes the client sent (telnet commands included)
    std::uint64_t frames = 0;    // whole frames handed to the receiver
    std::uint64_t line_refused = 0;
};

// Bytes a client may have waiting to be sent; a client that falls further behind is dropped
// so a stalled reader cannot grow memory or hold back the others.
inline constexpr std::size_t kRelayBacklogBytes = 1 << 20;
// COM-port requests a client may have waiting behind a line change in progress; a client that
// sends more is dropped.
inline constexpr std::size_t kRelayMaxWaitingAsks = 64;
// Clients one relay serves at once; the next is closed at once with a log line.
inline constexpr std::size_t kRelayMaxClients = 16;

class RelayServer final : public RawObserver, public PortObserver {
public:
    explicit RelayServer(Service& service);
    ~RelayServer() override;
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    // The port a relay really bound (for port 0), or 0 when it is off.
    std::uint16_t bound_port(int com, bool rfc2217) const;
    std::vector<RelayClientCounts> clients(int com, bool rfc2217) const;
    // Clients connected to every relay together, for the scrape.
    std::size_t client_count() const;

    void on_bytes(ReceiverPort& port, std::span<const std::uint8_t> bytes,
                  const timespec& arrival) override;
    void on_port_opened(ReceiverPort&) override {}
    void on_port_closed(ReceiverPort&) override {}

    struct Client;
    struct Relay;

private:
    void configure(const Config& cfg);
    std::unique_ptr<Relay> open_relay(int com, bool rfc2217, const ListenAddress& at);
    void accept(Relay& r);

    Service& service_;
    Log& log_;
    // index = (COM number - 1) * 2 + (rfc2217 ? 1 : 0)
    std::array<std::unique_ptr<Relay>, kMaxCom * 2> relays_;
};

} // namespace korbd
