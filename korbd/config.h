// korbd's settings: the config file (`key = value`, `#` comments, global keys first, then one
// [COMn] section per port) and the switches, which win over the file.
#pragma once

#include "platform/serial/serial_line.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korbd {

inline constexpr int kMaxCom = 16;
inline constexpr std::uint16_t kGpsdPort = 2947;
inline constexpr int kDefaultMaxClients = 64;
inline constexpr std::uint16_t kHttpPort = 9947;

enum class LogLevel : std::uint8_t { Error, Warning, Info, Debug };

struct ListenAddress {
    std::string host; // numeric address, without brackets
    std::uint16_t port = 0;
    bool operator==(const ListenAddress&) const = default;
};

// Which ports to own: every mapped one, or the listed COM numbers.
struct PortSelection {
    bool all = true;
    std::array<bool, kMaxCom> com{}; // index = COM number - 1
    bool operator==(const PortSelection&) const = default;
};

// Per-receiver keys of a [COMn] section.
struct PortSection {
    std::optional<platform::LineSettings> line;
    // The time service: where samples go, which pulse a timing packet names, the line's fixed
    // delay in seconds, and a kernel PPS device to pair with.
    std::string chrony_sock;
    std::string chrony_pps_sock; // pulse samples, for a refclock SOCK with lock to chrony_sock's
    std::optional<int> shm_unit;
    bool packet_names_next = false; // false: previous_pps
    double delay = 0;
    std::string pps;
    // Sharing the receiver: raw TCP and COM-port-control servers, and whether their clients
    // may change the line.
    std::optional<ListenAddress> relay_tcp, relay_rfc2217;
    bool relay_control = false;
    bool operator==(const PortSection&) const = default;
};

struct Config {
    PortSelection ports;
    std::vector<ListenAddress> gpsd{{"127.0.0.1", kGpsdPort}, {"::1", kGpsdPort}};
    // The metrics and web page listener; empty with "http = off".
    std::vector<ListenAddress> http{{"127.0.0.1", kHttpPort}};
    int max_clients = kDefaultMaxClients;
    LogLevel log_level = LogLevel::Info;
    std::array<PortSection, kMaxCom> port{};
};

// Which keys a source set, so that switches can win key by key over the file.
struct KeysSet {
    bool ports = false, gpsd = false, max_clients = false, log_level = false, http = false;
};

// The value parsers, shared by the file and the switches. Each returns an empty string on
// success, or what is wrong with the value.
std::string parse_ports(std::string_view v, PortSelection& out);
std::string parse_listen(std::string_view v, std::vector<ListenAddress>& out);
std::string parse_max_clients(std::string_view v, int& out);
// Listen addresses as parse_listen, or "off" for none.
std::string parse_http(std::string_view v, std::vector<ListenAddress>& out);
std::string parse_log_level(std::string_view v, LogLevel& out);
// "9600 8-O-1", as the ports window shows a line.
std::string parse_line(std::string_view v, platform::LineSettings& out);

// A relay's address: "ADDR:PORT" (one), or a bare port for loopback.
std::string parse_relay(std::string_view v, std::optional<ListenAddress>& out);

const char* log_level_name(LogLevel l);
// "COM1,COM3", or "all".
std::string ports_text(const PortSelection& p);
// "127.0.0.1:2947", "[::1]:2947".
std::string listen_text(const ListenAddress& a);
bool is_loopback(const ListenAddress& a);

// Parses a whole file's text into cfg, recording the keys it set. Every malformed line and
// unknown key adds "FILE:LINE: what" to errors; returns true when there was none.
bool parse_config(std::string_view text, std::string_view file, Config& cfg, KeysSet& set,
                  std::vector<std::string>& errors);

// Reads and parses a file. A missing file is an error only when required (named with
// --config); errors are as above, or "FILE: cause" when it cannot be read.
bool load_config(const std::string& path, bool required, Config& cfg, KeysSet& set,
                 std::vector<std::string>& errors);

// The default file: $XDG_CONFIG_HOME/Corvane/korbd.conf, else ~/.config/Corvane/korbd.conf;
// empty when neither variable is set.
std::string default_config_path(const char* xdg_config_home, const char* home);

} // namespace korbd
