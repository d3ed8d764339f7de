// Remote port entries: tcp://HOST:PORT (raw bytes) and rfc2217://HOST:PORT (telnet COM-port
// control), as a port map holds them in place of a device path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class PortScheme : std::uint8_t { Device, Tcp, Rfc2217 };

struct PortUrl {
    PortScheme scheme = PortScheme::Device;
    std::string host; // without the brackets of an IPv6 address
    std::uint16_t port = 0;
};

// The scheme of an entry: Device unless it starts with tcp:// or rfc2217:// (any case).
PortScheme port_scheme(std::string_view entry);

// Parses a remote entry. Returns nullptr and fills out, or what is wrong ("no port after the
// host", "port out of range (1..65535)", ...). A device path is not an error: out.scheme is
// Device and nothing else is set.
const char* parse_port_url(std::string_view entry, PortUrl& out);

} // namespace platform
