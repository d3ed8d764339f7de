// Receiver state to the gpsd client protocol's JSON reports (VERSION, DEVICE(S), WATCH, TPV,
// SKY, TOFF, POLL, ERROR): one line each, CR LF ended, unknown fields left out, never null.
#pragma once

#include "rx/receiver_state.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace gpsd {

inline constexpr int kProtoMajor = 3;
inline constexpr int kProtoMinor = 14;
// Clients have crashed on longer lines; every report is kept below this, line end included.
inline constexpr std::size_t kMaxLineBytes = 4096;
// The driver name every device reports.
inline constexpr std::string_view kDriver = "KORB";

// What a report says about the device it comes from.
struct DeviceInfo {
    std::string path;      // the device path clients filter on
    std::uint32_t bps = 0; // 0: not open
    char parity = 'N';     // 'N', 'O' or 'E'
    int stopbits = 1;
    std::optional<rx::UtcTime> activated; // when the port was opened; absent while closed
    std::string subtype;                  // firmware version, when the receiver named it
};

// The watcher policy of one client, as ?WATCH sets it and WATCH echoes it.
struct WatchPolicy {
    bool enable = false;
    bool json = false;
    bool nmea = false;
    int raw = 0;
    bool scaled = false;
    bool split24 = false;
    bool pps = false;
    std::string device; // empty: every device
};

// ISO 8601 UTC with milliseconds: "2026-12-24T18:00:00.123Z".
void append_iso_time(std::string& out, rx::UtcTime t);

void write_version(std::string& out, std::string_view release);
void write_error(std::string& out, std::string_view message);
void write_device(std::string& out, const DeviceInfo& dev);
void write_devices(std::string& out, std::span<const DeviceInfo> devs);
void write_watch(std::string& out, const WatchPolicy& policy);

// UTC time of the last fix: the fix's time of week in the week of the last valid GPS time,
// minus the UTC offset. Empty while the receiver's time is not valid or its offset unknown.
std::optional<rx::UtcTime> fix_time(const rx::ReceiverState& s, rx::MonoTime now);

// gpsd fix mode: 1 no fix, 2 two-dimensional, 3 three-dimensional.
int fix_mode(const rx::ReceiverState& s, rx::MonoTime now);

void write_tpv(std::string& out, const rx::ReceiverState& s, const DeviceInfo& dev,
               rx::MonoTime now);
void write_sky(std::string& out, const rx::ReceiverState& s, const DeviceInfo& dev,
               rx::MonoTime now);
// TOFF: the fix's UTC second against the system time the cycle's first byte arrived. Nothing
// is written while the time is not valid.
void write_toff(std::string& out, const rx::ReceiverState& s, const DeviceInfo& dev,
                rx::MonoTime now, const timespec& clock);

// PPS: a pulse's true second against the system time of its edge; qErr (picoseconds) is the
// receiver's quantization error of that pulse, left out when unknown.
void write_pps(std::string& out, const DeviceInfo& dev, const timespec& real, const timespec& clock,
               int precision, std::optional<long long> qerr_ps);

// One receiver's part of a POLL answer.
struct PollEntry {
    const rx::ReceiverState* state = nullptr;
    const DeviceInfo* device = nullptr;
};
void write_poll(std::string& out, std::span<const PollEntry> entries, rx::UtcTime system_now,
                rx::MonoTime now);

} // namespace gpsd
