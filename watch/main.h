// M3_Watch's start-up: the command line, the enabled ports and the displayed port.
#pragma once

#include "platform/ports/port_map.h"
#include "ui/services.h"
#include "watch/Comm.h"

#include <span>

namespace watch {

struct StartupOptions {
    bool enable_all = false;  // e
    bool diagnostics = false; // d
    bool multiport = false;   // m
    int displayed_port = 0;   // c<n>; 0 when no parameter names a port from 1 to 16

    bool operator==(const StartupOptions&) const = default;
};

// Reads each parameter's second character (lower case only); the first 'c' parameter counts.
StartupOptions parse_command_line(std::span<const char* const> args);

// The enabled list: 1..16 with 'e', else the system's ports (count -1 when none), with the
// command line's port added.
void startup_enabled_ports(const StartupOptions& opt, const platform::PortMap& map,
                           EnabledPorts& enabled);

// The displayed port from the command line or the port prompt; 0 ends the program.
int startup_displayed_port(const StartupOptions& opt, const EnabledPorts& enabled,
                           ui::ModalFormService& modal);

} // namespace watch
