// What the service tells the units hooked into it (the gpsd server, and later the time feeder,
// the metrics and the relays): completed packets with their arrival time, raw bytes, and port
// changes. Observers run on the service's event loop and must not block.
#pragma once

#include "korb/k_struct.h"

#include <cstdint>
#include <ctime>
#include <span>

#include "rx/receiver_state.h"

namespace korbd {

class ReceiverPort;

struct PacketEvent {
    ReceiverPort& port;
    const korb::KORBPKT& packet;
    std::uint32_t changes;     // rx::Change bits the packet set in the port's state
    timespec arrival;          // CLOCK_REALTIME when the packet's first byte was read
    rx::MonoTime arrival_mono; // the same moment on the monotonic clock
};

class PacketObserver {
public:
    virtual ~PacketObserver() = default;
    virtual void on_packet(const PacketEvent& e) = 0;
};

// Every byte read from a port, before framing, in the order read.
class RawObserver {
public:
    virtual ~RawObserver() = default;
    virtual void on_bytes(ReceiverPort& port, std::span<const std::uint8_t> bytes,
                          const timespec& arrival) = 0;
};

// A port was opened, or closed (gone, stopped); and before a port leaves the service (SIGHUP
// took it from the map or changed its device), after which no pointer to it may be used.
class PortObserver {
public:
    virtual ~PortObserver() = default;
    virtual void on_port_opened(ReceiverPort& port) = 0;
    virtual void on_port_closed(ReceiverPort& port) = 0;
    virtual void on_port_removed(ReceiverPort&) {}
};

} // namespace korbd
