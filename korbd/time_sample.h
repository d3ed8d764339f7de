// The time service's arithmetic, kept free of sockets and clocks so it can be tested in tables:
// which UTC second a timing packet names, whether the receiver's state lets it be sent, the
// leap flag, and the pairing of a PPS edge with the packet that names it.
#pragma once

#include "rx/receiver_state.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>

namespace korbd {

// Which pulse the timing packet names: the one just before it (the receivers' default), or
// the one that follows it.
enum class PacketNames : std::uint8_t { PreviousPps, NextPps };

// The fields of the primary timing packet that the time service reads.
struct TimingPacket {
    std::uint32_t tow = 0;  // GPS seconds of the week
    std::uint16_t week = 0; // 10-bit or full
    std::int16_t utc_offset = 0;
    std::uint8_t flag = 0; // bit 0: the date and time fields are UTC
    int second = 0, minute = 0, hour = 0, day = 0, month = 0, year = 0;
};

// UTC Unix second the packet names (before packet_names is applied): GPS week and time of
// week minus the UTC offset when the packet's fields are GPS time; the calendar fields as
// given when they are UTC. Empty when the fields are out of range (no offset yet, a bad date)
// or the second is a leap second itself (23:59:60), which has no Unix second of its own.
// week_pivot resolves 10-bit weeks as the receiver state does.
std::optional<std::int64_t> packet_utc_second(const TimingPacket& p, int week_pivot);

// Why a sample was not sent. Counted per reason; the log names each change.
enum class Suppress : std::uint8_t {
    NoTime,         // no valid GPS time
    NoUtcOffset,    // GPS - UTC not known
    NoTimingStatus, // no recent supplemental timing report
    NotDoingFixes,  // decoding status other than doing fixes (and not holding the clock)
    NoPps,          // the receiver says it generates no PPS
    NotTracking,    // minor alarm: not tracking satellites
    Antenna,        // minor alarm: antenna open or shorted
    LeapSecond,     // the named second is 23:59:60
    BadPacket,      // the timing packet's fields do not name a second
    Count
};
inline constexpr std::size_t kSuppressReasons = static_cast<std::size_t>(Suppress::Count);
const char* suppress_name(Suppress r); // "no_time" ... for counters and metrics
const char* suppress_text(Suppress r); // for the log

inline constexpr std::uint16_t kAlarmAntennaOpen = 1u << 1;
inline constexpr std::uint16_t kAlarmAntennaShort = 1u << 2;

// Whether the state lets a sample go out now; the first reason against it otherwise.
std::optional<Suppress> gate(const rx::ReceiverState& s, rx::MonoTime now);

// chrony's leap word for a sample of this UTC second: 1 (insert) or 2 (delete) during the UTC
// day that a scheduled leap second ends, else 0. The leap-pending alarm alone gives none.
int leap_flag(const rx::ReceiverState& s, std::int64_t utc_second);

// Whether a GPS-form packet names the inserted leap second (23:59:60), which has no Unix
// second of its own: the UTC form says so with its second 60.
bool is_inserted_second(const rx::ReceiverState& s, const TimingPacket& p, std::int64_t named);

struct Sample {
    timespec system{}; // system time of the measurement
    double offset = 0; // true - system, seconds (pulse: system - true, wrapped to +-0.5 s)
    bool pulse = false;
    int leap = 0;
};

// The serial sample of a packet: its first byte arrived at `arrival`; delay_s of that is the
// line's fixed delay, so the named moment was at arrival - delay_s on the system clock.
Sample serial_sample(std::int64_t named_utc, PacketNames names, const timespec& arrival,
                     double delay_s, int leap);

// A pulse edge as a PPS source gives it.
struct Edge {
    timespec time{};            // system time of the assert edge
    std::uint32_t sequence = 0; // counts every edge; a repeat is no new edge
};

// Pairs edges with packets: a packet that arrives names the pulse of the edge seen since the
// previous packet (the second before it with next_pps); no edge, a repeated one, or one more
// than a second before the packet pairs with nothing.
class PulsePairer {
public:
    std::optional<Sample> pair(std::int64_t named_utc, PacketNames names, const timespec& arrival,
                               std::optional<Edge> edge, int leap);
    std::uint64_t unpaired() const { return unpaired_; }

private:
    std::optional<std::uint32_t> last_sequence_;
    std::uint64_t unpaired_ = 0;
};

// (a - b) in seconds.
double seconds_between(const timespec& a, const timespec& b);

} // namespace korbd
