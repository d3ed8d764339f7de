// Automatic numbering of the system's serial ports (internal to the port map).
#pragma once

#include "platform/ports/port_map.h"

namespace platform {

// Fills the COM numbers still free in map: ttyS<k> with a real UART as COM k+1, then USB/ACM
// adapters in the sorted order of their /dev/serial names. Devices already in the map are not
// numbered twice.
void number_system_ports(const PortSources& sources, PortMap& map);

// Appends one message line to the map (counted as lost when there is no room).
void add_port_message(PortMap& map, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

} // namespace platform
