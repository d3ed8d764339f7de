// COM numbers to device paths: the KORB_PORTS variable, the user's ports.conf, and automatic
// numbering of the system's serial ports. Listing never opens a port.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

inline constexpr int kMaxComNumber = 16;
inline constexpr std::size_t kPortPathBytes = 256;
inline constexpr std::size_t kPortDescriptionBytes = 96;
inline constexpr std::size_t kPortMessageBytes = 200;
inline constexpr std::size_t kPortMessages = 16;

// Where the map comes from. Null members mean "absent"; system_port_sources() fills them from
// the environment and the real /sys and /dev, tests point them at a temporary tree.
struct PortSources {
    const char* ports_env = nullptr;   // value of KORB_PORTS; when set it replaces the map
    const char* config_home = nullptr; // $XDG_CONFIG_HOME
    const char* home = nullptr;        // $HOME, for ~/.config when config_home is unset
    const char* sys_class_tty = "/sys/class/tty";
    const char* dev = "/dev";
};

PortSources system_port_sources();

enum class PortOrigin : std::uint8_t { None, Env, File, Uart, Usb };

struct PortEntry {
    PortOrigin origin = PortOrigin::None;
    std::array<char, kPortPathBytes> path{};
    std::array<char, kPortDescriptionBytes> description{};
};

struct PortMap {
    std::array<PortEntry, kMaxComNumber> com{}; // index = COM number - 1
    bool from_env = false;
    // One line per malformed entry or unreadable source; entries past the room are counted.
    std::array<std::array<char, kPortMessageBytes>, kPortMessages> messages{};
    int message_count = 0;
    int messages_lost = 0;
};

// Builds the map: KORB_PORTS alone when set (even empty), otherwise ports.conf and, for the
// numbers it leaves free, the system's UARTs and USB/ACM adapters. Malformed entries are
// skipped with a message; the rest still loads.
void load_port_map(const PortSources& sources, PortMap& map);

// The path of ports.conf for these sources into out; returns out.data(), or nullptr when
// neither config_home nor home is set or the path does not fit.
const char* port_config_path(const PortSources& sources, std::span<char> out);

// The device path for COM com (1..16), or nullptr when the number is out of range or no device
// is assigned to it.
const char* port_device(const PortMap& map, int com);

// The text for a failed port_device(): "COM5: no device ...". Returns out.data().
const char* port_no_device_message(const PortMap& map, int com, std::span<char> out);

struct PortInfo {
    int com = 0;
    const char* path = nullptr;        // points into the map
    const char* description = nullptr; // points into the map
};

// The assigned ports in ascending COM order into out; returns how many were stored.
std::size_t list_ports(const PortMap& map, std::span<PortInfo> out);

} // namespace platform
